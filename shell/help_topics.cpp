/*
 * Turns a help topic number, an anchor or a keyword into a page address and hands it to a browser.
 * Lookups go through the table that RegisterHelp stored in reg; the row found passes to
 * OpenInWebBrowser, where HelpUrlFor builds the address from folder, language and anchor. A
 * configured browser command is split into words and started as a process, while a blank one
 * leaves the address to the desktop opener. Starter, opener and failure notice are replaceable
 * functions.
 */
#include "shell/help_topics.h"

#include "platform/safe_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <thread>

#include "shell/tool_settings.h"
#include "terminal/core/log_call.h"

extern char** environ;

std::string LastBrowserCommand;
std::string HelpBrowserStatus = "not initialized";

namespace {
struct Registration {
  void* owner = nullptr;
  std::string folder;
  const HelpTopicEntry* table = nullptr;
  int language = 1;
} reg;

// Counts lookups, not pages shown: a topic without a row adds one too, and a single keyword adds
// up to three.
int requested;
std::function<int(const std::string&)> desktopOpener;
std::function<void(const std::string&)> failureNotice;

// Returns 1 once the process is started, without waiting for its end. args needs at least one
// word, the program, which posix_spawnp looks up in PATH when it holds no slash. The pointers in
// argv borrow from args, so args must stay unchanged until the call returns.
int SpawnDetached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns its error code, while OpenInWebBrowser takes the reason from errno.
  if (err != 0) {
    errno = err;
    return 0;
  }
  // The browser lives on its own; a thread collects its exit so that it leaves no zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return 1;
}

std::function<int(const std::vector<std::string>&)> programStarter = SpawnDetached;

// The scheme of an address ("" for a plain path; a drive letter is no scheme).
std::string SchemeOf(const char* target) {
  const char* p = target;
  while (std::isalpha(static_cast<unsigned char>(*p)) || (p > target && (std::isdigit(static_cast<unsigned char>(*p)) ||
                                                                          *p == '+' || *p == '-' || *p == '.')))
    ++p;
  // At least two characters must stand before the colon: "http:" gives "http", while "C:\help" has
  // a single letter there and counts as a path.
  if (*p != ':' || p - target < 2) return "";
  std::string scheme(target, p - target);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

std::string QuotedCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) line += ' ';
    // The last argument, the address when OpenInWebBrowser calls, is quoted even without a blank.
    // The line is a record only; the program is started from the separate words.
    bool quote = i + 1 == argv.size() || argv[i].find(' ') != std::string::npos;
    line += quote ? "\"" + argv[i] + "\"" : argv[i];
  }
  return line;
}
}  // namespace

// Keeps the table pointer without copying the rows, so they must outlive the registration. The
// folder is cut to 500 bytes and given a closing separator, because HelpUrlFor appends the page
// name directly. A null table returns 0, though folder and language are stored all the same.
int RegisterHelp(void* owner, const char* helpFolder, const HelpTopicEntry* table, int language) {
  reg.owner = owner;
  reg.folder = helpFolder ? std::string(helpFolder, strnlen(helpFolder, 500)) : std::string();
  if (!reg.folder.empty() && reg.folder.back() != '/' && reg.folder.back() != '\\') reg.folder += '/';
  reg.table = table;
  reg.language = language;
  return table ? 1 : 0;
}

void UnregisterHelp() { reg = Registration(); }
bool HelpRegistered() { return reg.table != nullptr; }
const std::string& HelpFolder() { return reg.folder; }

const HelpTopicEntry* FindHelpTopic(const HelpTopicEntry* table, int topic) {
  // A row whose topic is zero or less ends the table; a null table finds nothing.
  for (const HelpTopicEntry* e = table; e && e->topic > 0; ++e)
    if (e->topic == topic) return e;
  return nullptr;
}

// Ignores case. Each row before the end needs a non-null anchor, since strcasecmp reads it.
const HelpTopicEntry* FindHelpAnchor(const HelpTopicEntry* table, const char* anchor) {
  if (!anchor) return nullptr;
  for (const HelpTopicEntry* e = table; e && e->topic > 0; ++e)
    if (strcasecmp(e->anchor, anchor) == 0) return e;
  return nullptr;
}

namespace {
// Opens a row's page; when no browser could be started the user is told so, with the address.
int OpenHelpEntry(const HelpTopicEntry* e) {
  if (OpenInWebBrowser(e->file, e->anchor)) return 1;
  std::string url = HelpUrlFor(e->file, e->anchor);
  LogMessage(LOG_WARNING, "No web browser could be started for the help page %s (%s).", url.c_str(),
             HelpBrowserStatus.c_str());
  if (failureNotice && !url.empty()) failureNotice(url);
  return 0;
}
}  // namespace

int OpenHelpTopic(int topic) {
  ++requested;
  const HelpTopicEntry* e = FindHelpTopic(reg.table, topic);
  if (!e) {
    LogMessage(LOG_INFO, "No help page for topic %d.", topic);
    return 0;
  }
  return OpenHelpEntry(e);
}

int OpenHelpByAnchor(const char* anchor) {
  ++requested;
  const HelpTopicEntry* e = FindHelpAnchor(reg.table, anchor);
  return e ? OpenHelpEntry(e) : 0;
}

// Tries the bare word first, then the two prefixed forms: "print" is looked up as "print",
// "icmd_print" and "ifunc_print" until one opens.
int OpenHelpKeyword(const char* keyword) {
  std::string k = std::string(keyword ? keyword : "").substr(0, 79);
  if (OpenHelpByAnchor(k.c_str())) return 1;
  if (OpenHelpByAnchor(("icmd_" + k.substr(0, 70)).c_str())) return 1;
  return OpenHelpByAnchor(("ifunc_" + k.substr(0, 70)).c_str());
}

int HelpTopicsRequested() { return requested; }

// Replaces an "NN" right before the last dot with two language digits: "helpNN.htm" with language
// 3 becomes "help03.htm". A name without that mark is copied as it is. Language zero or below
// writes "01" but returns 0, so the return value tells whether the given language was used, not
// whether the name changed.
int InsertHelpLanguage(const char* file, int language, char result[256]) {
  std::snprintf(result, 256, "%s", file ? file : "");
  char* dot = std::strrchr(result, '.');
  if (!dot || dot - result < 4 || dot[-2] != 'N' || dot[-1] != 'N') return 0;
  if (language <= 0) {
    dot[-2] = '0';
    dot[-1] = '1';
    return 0;
  }
  dot[-2] = static_cast<char>('0' + language / 10 % 10);
  dot[-1] = static_cast<char>('0' + language % 10);
  return 1;
}

int MakeFileUrl(const char* path, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  if (!path) path = "";
  if (std::strlen(path) < 4) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", path);
    return 0;
  }
  std::string out = "file://";
  const char* p = path;
  // The drive colon is copied here with its letter, and an extra slash takes the place of the
  // empty host's end.
  if (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    out += '/';
    out.append(p, 2);
    p += 2;
  }
  // '/' and '\' are separators; reserved characters, blanks, control characters and the bytes of
  // non-ASCII letters are escaped.
  static const char kEscaped[] = "!#$%&'()*+,;=?@[]";
  for (; *p; ++p) {
    char piece[4];
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\') std::snprintf(piece, sizeof piece, "/");
    else if (c <= ' ' || c >= 0x7F || std::strchr(kEscaped, c)) std::snprintf(piece, sizeof piece, "%%%02X", c);
    else std::snprintf(piece, sizeof piece, "%c", c);
    // A piece goes in whole or not at all, so a long path never ends in half an escape; the >=
    // keeps one byte for the terminator.
    if (out.size() + std::strlen(piece) >= static_cast<size_t>(size)) break;
    out += piece;
  }
  if (out.size() >= static_cast<size_t>(size)) out.resize(static_cast<size_t>(size) - 1);
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return 1;
}

std::string HelpUrlFor(const char* target, const char* anchor) {
  if (!target || !*target) return "";
  std::string url;
  std::string scheme = SchemeOf(target);
  if (scheme == "http" || scheme == "https" || scheme == "file") {
    url.assign(target, strnlen(target, 1023));
  } else if (!scheme.empty()) {
    // Another scheme, such as "mailto", gives an empty address, which OpenInWebBrowser takes as a
    // refusal.
    return "";
  } else {
    char page[256];
    InsertHelpLanguage(target, reg.language, page);
    // The folder is ours; a page name never climbs out of it.
    std::string path = reg.folder + page;
    char buffer[800];
    MakeFileUrl(path.c_str(), buffer, sizeof buffer);
    url = buffer;
  }
  if (anchor && static_cast<unsigned char>(anchor[0]) > ' ') url += std::string("#") + anchor;
  return url;
}

// Splits at blanks and tabs outside quotes. A backslash escapes only a quote or backslash, and
// only inside quotes, so unquoted ones stay literal. Quoted text joins its neighbours: a"b c"d is
// the one word ab cd.
bool SplitBrowserCommand(const std::string& command, std::vector<std::string>* argv) {
  argv->clear();
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < command.size() && (command[i + 1] == '"' || command[i + 1] == '\\')) word += command[++i];
      else word += c;
    } else if (c == '"') {
      // Setting inWord at the quote itself lets "" count as an empty word.
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) argv->push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) {
    argv->clear();
    return false;
  }
  if (inWord) argv->push_back(word);
  return !argv->empty();
}

int OpenInWebBrowser(const char* target, const char* anchor) {
  HelpBrowserStatus.clear();
  std::string url = HelpUrlFor(target, anchor);
  if (url.empty()) {
    HelpBrowserStatus = "Refused to open \"" + std::string(target ? target : "") + "\"";
    LogMessage(LOG_WARNING, "%s: only file, http and https addresses are opened.", HelpBrowserStatus.c_str());
    return 0;
  }
  const std::string& command = ToolSettings.Browser;
  if (command.find_first_not_of(" \t") == std::string::npos) {
    LastBrowserCommand = url;
    HelpBrowserStatus = "desktop default browser";
    if (desktopOpener && desktopOpener(url)) return 1;
    HelpBrowserStatus = "The desktop's default browser could not be started.";
    return 0;
  }
  std::vector<std::string> argv;
  if (!SplitBrowserCommand(command, &argv)) {
    HelpBrowserStatus = "The browser command has an unclosed quote.";
    return 0;
  }
  argv.push_back(url);
  LastBrowserCommand = QuotedCommandLine(argv);
  // Cleared so that an old error is not reported as the starter's; a starter that sets none gives
  // "failed".
  errno = 0;
  if (programStarter && programStarter(argv)) return 1;
  HelpBrowserStatus = std::string("CreateProcess:") + (errno ? std::strerror(errno) : "failed");
  // The desktop opener is a second chance only while a registration with an owner stands.
  if (reg.owner && desktopOpener) return desktopOpener(url);
  return 0;
}

// Characters outside the listed set become percent escapes, so a quote or angle bracket in the
// address cannot end the attribute or script string it is put in. The percent sign stays, which
// keeps escapes already made from being escaped twice.
std::string HelpRedirectPage(const std::string& url) {
  std::string safe;
  for (unsigned char c : url) {
    if (std::isalnum(c) || std::strchr("-._~:/%#", c)) {
      safe += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      safe += hex;
    }
  }
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0; url=" + safe +
         "\">\n<script>location.replace(\"" + safe + "\");</script>\n</head><body><a href=\"" + safe + "\">" + safe +
         "</a></body></html>\n";
}

// For a file address with an anchor, writes a small page that leads on to it and returns that
// page's address, so the anchor travels inside the page. Other addresses, an empty folder or a
// failed write give back the original.
std::string HelpAddressForDesktop(const std::string& url, const std::string& folder) {
  if (url.compare(0, 7, "file://") != 0 || url.find('#') == std::string::npos || folder.empty()) return url;
  const std::string path = folder + "/help-redirect.htm";
  const std::string page = HelpRedirectPage(url);
  if (!Plat_ReplaceFile(path, [&](FILE* f) { return std::fwrite(page.data(), 1, page.size(), f) == page.size(); }))
    return url;
  char address[1024];
  MakeFileUrl(path.c_str(), address, sizeof address);
  return address;
}

void Help_SetDesktopOpener(std::function<int(const std::string&)> opener) { desktopOpener = std::move(opener); }

void Help_SetFailureNotice(std::function<void(const std::string& url)> notice) { failureNotice = std::move(notice); }

void Help_ReportBrowserFailure(const std::string& url) {
  HelpBrowserStatus = "The desktop's default browser could not show the page.";
  LogMessage(LOG_WARNING, "No web browser could be started for %s.", url.c_str());
  if (failureNotice) failureNotice(url);
}

// An empty starter brings back SpawnDetached.
void Help_SetProgramStarter(std::function<int(const std::vector<std::string>&)> starter) {
  programStarter = starter ? std::move(starter) : SpawnDetached;
}

// Finds the word at the cursor in the first 255 characters; a position outside the text counts as
// 0. From a letter, underscore, blank or closing bracket it walks back to the word's start: in
// "foo()" position 4 steps over both brackets to "foo". Digits and punctuation are then skipped
// forward. If no letter or underscore follows, the rest of the text is the keyword, so "+" can be
// looked up as well.
std::string HelpKeywordAt(const std::string& input, int position) {
  std::string t = input.substr(0, 255);
  if (t.empty()) return "";
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  size_t i = position >= 0 && static_cast<size_t>(position) < t.size() ? static_cast<size_t>(position) : 0;
  if (letter(t[i]) || t[i] == ')' || t[i] == '_' || t[i] == ' ') {
    while (i > 0 && (letter(t[i - 1]) || t[i - 1] == '_' || t[i - 1] == '.' || t[i] == ')' || t[i] == ' ')) --i;
  }
  // Noted before the skip below moves i: "\alpha" gives "bslash_alpha".
  bool afterBackslash = i > 0 && t[i - 1] == '\\';
  while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || std::strchr("() &|=,.:!", t[i]))) ++i;
  std::string word;
  if (i < t.size() && (letter(t[i]) || t[i] == '_')) {
    while (i < t.size() && (letter(t[i]) || t[i] == '_')) word += t[i++];
  } else {
    word = t.substr(i);
  }
  if (word.empty()) return "";
  return afterBackslash ? "bslash_" + word : word;
}

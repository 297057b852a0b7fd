/*
 * Links an extension to the program by writing two per-user files, a MIME package and a desktop
 * entry that names the same MIME type. The small helpers build the folder, clean each text for the
 * format it goes into and write the files, while RegisterFileType checks its input first and then
 * runs them in order. The path functions compute their result afresh from the environment and the
 * type name, so they give the same paths as the registration while both stay the same. The
 * desktop's cache tools run last, once both files exist.
 */
#include "shell/file_types.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/safe_file.h"

extern char** environ;

namespace {
// A relative XDG_DATA_HOME is ignored, as the base directory standard demands. An unset or empty
// HOME falls back to /tmp, so the result is an absolute path whenever HOME is one.
std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share";
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A name made only of letters, digits, '-', '_' and '.' (it becomes part of file names).
bool SafeName(const std::string& s) {
  // Refusing a leading dot keeps out hidden names and "..", and the loop below keeps out '/', so a
  // name cannot lead to another folder.
  if (s.empty() || s[0] == '.') return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// Quotes are escaped too, so the result fits an attribute value as well as element text.
std::string XmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// A value of a desktop entry: no line breaks; the argument of Exec quoted by its own rules.
std::string EntryValue(const std::string& s) {
  // A line break would end the value and let the rest be read as a further key. Each one becomes a
  // blank of its own, so "a\r\nb" gets two blanks.
  std::string out;
  for (char c : s) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

// The quotes keep a path with blanks together as one argument. A '$' gets two backslashes because
// the entry is unescaped twice, first as a string value and then as a quoted argument: /opt/a$b is
// written as "/opt/a\\$b". A '%' is doubled, since a single one would start a field code.
std::string ExecArgument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out + "\"";
}

// The callback reports a short write as false, so a partly written text counts as a failure.
bool WriteWhole(const std::string& path, const std::string& text) {
  return Plat_ReplaceFile(path, [&](FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); });
}

// Creates each missing level from the top down, because mkdir makes only the last one. Starting at
// 1 skips the leading '/': for "/a/b" the parts are "/a" and then "/a/b". An empty path creates
// nothing and gives true.
bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (access(part.c_str(), F_OK) != 0 && mkdir(part.c_str(), 0755) != 0) return false;
    }
  }
  return true;
}

// Looks the program up in PATH and waits for it to end, with its output discarded. A program that
// cannot be started is passed over silently, and its exit status is not looked at.
void RunIfPresent(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which outlive the spawn, and the list must end with
  // a null pointer.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
}
}  // namespace

std::string FileTypes_MimeType(const char* typeName) { return "application/x-" + Lower(typeName ? typeName : ""); }

std::string FileTypes_DesktopEntryPath(const char* typeName) {
  return DataHome() + "/applications/vistrel-" + Lower(typeName ? typeName : "") + ".desktop";
}

std::string FileTypes_MimePackagePath(const char* typeName) {
  return DataHome() + "/mime/packages/vistrel-" + Lower(typeName ? typeName : "") + ".xml";
}

int RegisterFileType(const char* extension, const char* typeName, const char* description, int iconIndex,
                     const char* executablePath) {
  std::string ext = extension ? extension : "", type = typeName ? typeName : "";
  std::string exe = executablePath ? executablePath : "";
  // The extension and the type go into the XML and the file names without escaping, so their
  // characters are checked here, before anything is written. ".rxb" and ".tar.gz" pass; "." and
  // "..x" do not.
  if (ext.size() < 2 || ext[0] != '.' || !SafeName(ext.substr(1)) || !SafeName(type) || exe.empty()) return 0;
  std::string mime = FileTypes_MimeType(typeName);
  std::string desc = description ? description : "";

  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                    "  <mime-type type=\"" + mime + "\">\n"
                    "    <comment>" + XmlEscaped(desc) + "</comment>\n"
                    "    <glob pattern=\"*" + Lower(ext) + "\"/>\n"
                    "  </mime-type>\n"
                    "</mime-info>\n";
  // The executable itself serves as the icon; an index of 0 or below leaves the plain path.
  std::string icon = EntryValue(exe);
  if (iconIndex > 0) {
    icon += ',';
    icon += std::to_string(iconIndex);
  }
  // The %f stays outside the quoted path and with a single '%', because the desktop must see it as
  // the field code for the opened file.
  std::string entry = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=CAN Vistrel\n"
                      "Comment=" + EntryValue(desc) + "\n"
                      "Exec=" + ExecArgument(exe) + " %f\n"
                      "Icon=" + icon + "\n"
                      "MimeType=" + mime + ";\n"
                      "Terminal=false\n";

  std::string mimePath = FileTypes_MimePackagePath(typeName), entryPath = FileTypes_DesktopEntryPath(typeName);
  // Both paths contain a '/' from their fixed middle part, so the search cannot fail.
  std::string mimeDir = mimePath.substr(0, mimePath.find_last_of('/'));
  std::string appDir = entryPath.substr(0, entryPath.find_last_of('/'));
  // The steps stop at the first failure. When only the desktop entry fails, the MIME package stays
  // on disk, the result is 0 and no cache is refreshed.
  if (!MakeFolders(mimeDir) || !WriteWhole(mimePath, xml)) return 0;
  if (!MakeFolders(appDir) || !WriteWhole(entryPath, entry)) return 0;
  // The outcome of the cache tools does not change the result, which speaks only of the two files.
  RunIfPresent({"update-mime-database", DataHome() + "/mime"});
  RunIfPresent({"update-desktop-database", appDir});
  return 1;
}

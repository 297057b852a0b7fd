// help_topics.h — the tool's help: the help-topic table, the registration of the help folder and
// language, the URL of a page and the start of the web browser.
// A help request names a topic number or an anchor; the first row of the table that matches gives
// the page and the anchor. Pages live in the help folder; "NN" before a page's extension stands for
// the two-digit language number. The browser is the command of the setting Browser (a program and
// its arguments, started without a shell, the URL as one more argument) or, when that is empty,
// the desktop's default browser.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HelpTopicEntry {
  int32_t topic;      // 0 or less ends the table
  char file[81];      // the page; "NN" just before the extension: the language number
  char anchor[83];    // "" for the page's top
};
static_assert(sizeof(HelpTopicEntry) == 168, "the table's row layout is fixed");

const HelpTopicEntry* HelpTopicTable();   // the tool's own table

// Registers folder, table and language; 1 when a table was given. Called when the main window is
// made, after a language change and when the help folder changes. The owner is only a marker that
// a window exists (it allows falling back to the desktop's default browser).
int RegisterHelp(void* owner, const char* helpFolder, const HelpTopicEntry* table, int language);
void UnregisterHelp();
bool HelpRegistered();
const std::string& HelpFolder();   // ends with '/' when not empty

// First row of the table with that number / with that anchor (case ignored); null: none.
const HelpTopicEntry* FindHelpTopic(const HelpTopicEntry* table, int topic);
const HelpTopicEntry* FindHelpAnchor(const HelpTopicEntry* table, const char* anchor);

int OpenHelpTopic(int topic);             // 1 when a browser was started
int OpenHelpByAnchor(const char* anchor); // 1 when a browser was started
// A keyword: the anchor itself, then "icmd_" and "ifunc_" before it; 1 when one opened.
int OpenHelpKeyword(const char* keyword);
int HelpTopicsRequested();                // how many topic or anchor requests were made

// "NN" just before the extension becomes the language number's last two digits (language 0 or
// less: "01" and the result 0). 1 when the number was inserted.
int InsertHelpLanguage(const char* file, int language, char result[256]);
// "file://" plus the path with '\' as '/' ('/' stays a separator) and blanks, reserved characters and
// non-ASCII bytes escaped as %XX; paths shorter than 4 characters are copied unchanged (result 0).
int MakeFileUrl(const char* path, char* buffer, int size);

// The URL for a target (a page of the help folder, or an http/https/file address) and an anchor;
// "" when the target's scheme is not one of those three.
std::string HelpUrlFor(const char* target, const char* anchor);
// The desktop's opener drops the "#anchor" of a file address: a page at `path` that sends the
// browser on to `url` keeps it. The page's text; every character of the address outside letters,
// digits and "-._~:/%#" is written as %XX, so the address is safe inside the page.
std::string HelpRedirectPage(const std::string& url);
// Writes that page for a "file://" address with an anchor and gives the page's own address;
// any other address, or a page that cannot be written, comes back unchanged.
std::string HelpAddressForDesktop(const std::string& url, const std::string& folder);
// Splits a browser command into program and arguments: blanks separate, double quotes group,
// a backslash keeps the next character inside quotes. false: empty or an unclosed quote.
bool SplitBrowserCommand(const std::string& command, std::vector<std::string>* argv);
// Opens a page of the help folder or a web address; 1 on success.
int OpenInWebBrowser(const char* target, const char* anchor);

extern std::string LastBrowserCommand;   // the last command given to the browser
extern std::string HelpBrowserStatus;    // "not initialized" until the first request

// The desktop's default browser (installed by the window side); null: none.
void Help_SetDesktopOpener(std::function<int(const std::string& url)> opener);
// Told the address of a help page that no browser could show (the main window shows a message).
void Help_SetFailureNotice(std::function<void(const std::string& url)> notice);
// The desktop's opener said afterwards that it could not show the address (called on the GUI
// thread): the status says so and the notice gets the address.
void Help_ReportBrowserFailure(const std::string& url);
// Starts a program from its argument vector; the default spawns it. Tests put a recorder here.
void Help_SetProgramStarter(std::function<int(const std::vector<std::string>& argv)> starter);

// The word under a character position of a text as the keyword help takes it: a word just behind
// a backslash gets the prefix "bslash_"; "" when there is none.
std::string HelpKeywordAt(const std::string& text, int position);

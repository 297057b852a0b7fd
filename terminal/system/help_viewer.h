// help_viewer.h — the terminal's built-in help: pages in a small HTML subset (headings, colours,
// emphasis, lists, rules, links and $XXX$ macros) from the flash drives, the file system or texts of
// its own, laid out into a list of characters to draw and a table of the page's links.
// The layout is headless; the help window paints the list and routes keys and pointer events here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int HELP_MAX_LINKS = 10;
constexpr int HELP_ID_PREV = 10, HELP_ID_NEXT = 11, HELP_ID_EXIT = 12;

struct HelpLink {
  int left = 0, top = 0, right = 0, bottom = 0;
  int target = -1;
  char name[41] = {};
  int flag = 0;
};

// One character (or rule/bullet) placed by the layout.
struct HelpGlyph {
  int x, y;
  uint32_t code;     // 0 for a horizontal rule (width in w), 1 for a list bullet
  int font;
  uint16_t fg, bg;
  int style;         // 2 underline, 4 emphasis
  int w;
  int line;
};

struct HelpLayout {
  std::vector<HelpGlyph> glyphs;
  int lines = 0;       // total lines of the page
  int links = 0;       // links on the page (all of them, even beyond the table)
  HelpLink link[HELP_MAX_LINKS];
};

struct HelpState {
  int shown = 0;
  int created = 0;
  int page = 0;
  int selectedLink = -1;
  int linkCount = 0;
  int firstLine = 0;
  int totalLines = -1;
  int encoding = 2;    // 1 DOS, 2 ANSI, 3 UTF-8
  int x = 0, y = 0, width = 0, height = 0;
  int normalFont = 8;
  int buttonHeight = 22;
  std::string text;    // the page shown
  char name[41] = {};
  HelpLayout layout;
};
extern HelpState HelpWnd;

void Help_Init();       // the same as HelpWnd_Init
void HelpWnd_Init();
int  HelpWnd_ShowPage(int number, const char* name);   // 0 for page 0, else 1
void HelpWnd_Hide();
// The text of a page: see the page table in help_pages.cpp.
std::string HelpWnd_GetPageText(int number, const char* name);
// The text of a flash file (areas 0..3 in turn), or false.
bool HelpWnd_FindFlashFile(const char* name, std::string* text);
// A page file through the file system, at most 2047 bytes from offset; false when it cannot be read.
bool HelpWnd_LoadFile(const char* name, int offset, std::string* text);
int  HelpWnd_LinkTarget(const char* name);   // -1 for an unknown name
const char* HelpWnd_BuiltinPage(int number); // null for a number without a built-in page

// Expands "$XXX$" at text (which starts with '$'); returns the characters consumed (0 when it is no
// macro form) and the text to draw in out.
int  HelpWnd_ExpandMacro(const char* text, std::string* out);

// Lays out text into a area of width x height pixels, lines from firstLine on (all lines when
// measure is set).
void HelpWnd_Layout(const std::string& text, int width, int height, int firstLine, int normalFont, bool measure,
                    HelpLayout* out);

// Window events.
void HelpWnd_Command(int id);
void HelpWnd_FollowLink(int index);
int  HelpWnd_FocusStep(int direction);   // 0 not handled
int  HelpWnd_PointerDown(int x, int y);  // 1 when over a link
int  HelpWnd_PointerUp(int x, int y);

// What link actions ask of the system menu (installed by it; null: nothing happens).
extern void (*HelpWnd_SystemMenuRequest)(int request);

// Geometry of the help window on a screen of sw x sh pixels (size, centred place, normal font and
// button height); the page is laid out anew when the width of its text changed.
void HelpWnd_Place(int sw, int sh);
// The window has a one-pixel frame and a scroll bar of 20 pixels on the right; its client area
// holds the text area (from (2, 2), HelpWnd_TextArea) above the three buttons (HelpWnd_ButtonPlace,
// i = 0 Prev, 1 Next, 2 Exit).
constexpr int HELP_WINDOW_STYLE = 0x00800000 | 0x00200000;
void HelpWnd_ClientSize(int* width, int* height);
void HelpWnd_TextArea(int* width, int* height);
void HelpWnd_ButtonPlace(int i, int* x, int* y, int* w, int* h);
// Paints the text area into the window's client context; returns the number of lines shown.
struct GFX_Context;
int  HelpWnd_Paint(GFX_Context* client);

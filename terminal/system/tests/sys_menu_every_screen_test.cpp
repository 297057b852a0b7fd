// Every screen of the system menu and every question its screens ask, opened from the menu's entry
// points as a user does: while each is shown the terminal's main task keeps its passes, so the
// simulated time goes on at the main timer's pace (50 ms and five 10 ms ticks a pass) and the screen
// or question stays. A screen that held the main task in a loop of its own would be seen by the
// yield hook, which counts the waits inside one pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_yield.h"
#include "terminal/system/can_log_menu.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/message_box.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/tests/flowed_rows.h"
#include "tests/support/terminal_harness.h"

namespace {

constexpr int ENTER = 13, ESC = 27, F3 = 0x3D;

// What the row opens: a screen, a question in a message box, the dialog row's question, or a screen
// that runs a loop of its own (the audio test: the time goes on inside it, a key ends it).
enum Kind { kScreen, kBoxQuestion, kDialogQuestion, kOwnLoop };

struct Step {
  const char* label;   // a menu row to choose (its label's start), or null
  int key = 0;         // else a key to press
  int row = -1;        // else the table row to choose by its index
};

struct Row {
  const char* name;
  int entry;                 // the system menu's entry point
  std::vector<Step> path;
  Kind kind;
  int screen;                // the active system screen while it is shown
  const char* text;          // shown on the screen (console capture), "" not checked
};

int yields;
bool stuck;
int64_t msAtFirstYield, stuckSpanMs;

// Counts the waits of one main-timer pass; a pass that waits on and on is stuck in a loop: keys end
// it (ESC, then ENTER for a box's CANCEL), and the row is told.
void CountYield() {
  if (yields == 0) msAtFirstYield = Harness_ElapsedMs();
  if (++yields > 2000 && (yields % 200) == 0) {
    stuck = true;
    if (Harness_ElapsedMs() - msAtFirstYield > stuckSpanMs) stuckSpanMs = Harness_ElapsedMs() - msAtFirstYield;
    KBD_PutKey(yields % 400 ? ESC : ENTER);
  }
}

void OnePass() {
  yields = 0;
  Harness_Tick(1);
}

// Selects the first selectable row whose label starts with the text and presses ENTER on it.
bool Choose(const char* label) {
  const Menu_Item* t = Menu_GetTable();
  if (!t) return false;
  for (int i = 0; t[i].flags; ++i) {
    if ((t[i].flags & MENU_TITLE) || !t[i].text) continue;
    if (std::strncmp(t[i].text, label, std::strlen(label)) != 0) continue;
    Menu_Select(i);
    OnePass();
    KBD_PutKey(ENTER);
    OnePass();
    OnePass();
    return true;
  }
  return false;
}

bool Shown(const Row& r) {
  switch (r.kind) {
    case kBoxQuestion: return MessageBoxModalActive();
    case kDialogQuestion: return GetDialogButton(1) && GetDialogButton(1)->visible;
    default:
      return (r.screen < 0 || SysMenuState() == r.screen) &&
             (!r.text[0] || Menu_CaptureScreen().find(r.text) != std::string::npos);
  }
}

// Every screen and question of the system menu, by the way a user opens it.
const std::vector<Row>& AllRows() {
  static const std::vector<Row> rows = {
      {"main menu", 1, {}, kScreen, 1, "Main system menu"},
      {"program transfer", 1, {{"Other transfers"}}, kScreen, 38, "Program Transfer"},
      {"transfer help", 1, {{"Other transfers"}, {"Help"}}, kScreen, 38, ""},
      {"shutdown menu", 1, {{"Shutdown/Reboot"}}, kScreen, 44, "Shutdown/Reboot/Update"},
      {"audio recorder", 1, {{"Audio Recorder"}}, kScreen, 59, ""},
      {"snooper", 1, {{"CAN snooper mode"}}, kScreen, 28, ""},
      {"snooper menu", 40, {{nullptr, ENTER}}, kScreen, 28, "CAN Snooper Menu"},
      {"snooper id menu", 40, {{nullptr, ENTER}, {"For id="}}, kScreen, 28, ""},
      {"snooper CAN menu", 40, {{nullptr, ENTER}, {"CAN BUS parameters"}}, kScreen, 28, "CAN Parameters"},
      {"snooper display menu", 40, {{nullptr, ENTER}, {"Display options"}}, kScreen, 28, "Display Options"},
      {"snooper decoders", 40, {{nullptr, ENTER}, {"Signal decoders"}}, kScreen, 28, "CAN Signal Decoders"},
      {"snooper record menu", 40, {{nullptr, ENTER}, {"Record / Replay"}}, kScreen, 28, "Record/Replay Msgs"},
      {"snooper record options", 40, {{nullptr, ENTER}, {"Record / Replay"}, {"Record/Replay options"}}, kScreen, 28,
       "Record/Replay Options"},
      {"snooper other menu", 40, {{nullptr, ENTER}, {"Other functions"}}, kScreen, 28, "Other functions"},
      {"snooper: record all?", 40, {{nullptr, ENTER}, {"Record / Replay"}, {"Start recording ALL"}}, kBoxQuestion, 28, ""},
      {"snooper: record marked?", 40, {{nullptr, ENTER}, {"Record / Replay"}, {"Start recording MARKED"}}, kBoxQuestion,
       28, ""},
      {"snooper: dump?", 40, {{nullptr, ENTER}, {"Other functions"}, {"Dump buffer"}}, kBoxQuestion, 28, ""},
      {"logger menu", 1, {{"CAN logger config"}}, kScreen, 27, "CAN Logger Configuration"},
      {"logger file menu", 30, {{"File operations"}}, kScreen, 27, "CAN Logger File Menu"},
      {"logger buffer menu", 30, {{"Buffer/mode settings"}}, kScreen, 27, "Logger Buffer/Mode Settings"},
      {"logger signals", 30, {{"Signals & identifiers"}}, kScreen, 27, "List of CAN signals"},
      {"logger signal editor", 30, {{"Signals & identifiers"}, {nullptr, 0, 3}}, kScreen, 27, "Edit CAN signal"},
      {"logger messages", 30, {{"Messages & identifiers"}}, kScreen, 27, "List of CAN messages"},
      {"logger trigger menu", 30, {{"Trigger settings"}}, kScreen, 27, "CAN Logger Trigger Menu"},
      {"logger trigger diagnose", 30, {{"Trigger settings"}, {"Trigger diagnostics"}}, kScreen, 27,
       "CAN Logger Trigger Diagnose"},
      {"logger trigger conditions", 30, {{"Trigger settings"}, {"Show trigger conditions"}}, kScreen, 27,
       "Current Trigger Conditions"},
      {"logger other menu", 30, {{"Other logger settings"}}, kScreen, 27, "Other CAN Logger Options"},
      {"logger diagnostics", 30, {{"Logger diagnostics"}}, kScreen, 27, "CAN Logger diagnostics"},
      {"logger: save?", 30, {{"File operations"}, {"Save as"}}, kBoxQuestion, 27, ""},
      {"logger: power-good?", 30, {{"POWER-good-flag"}}, kBoxQuestion, 27, ""},
      {"user settings", 1, {{"User Settings"}}, kScreen, 6, "User settings"},
      {"user CAN settings", 1, {{"User Settings"}, {"more CAN"}}, kScreen, 7, "User CAN-bus settings"},
      {"setup menu", 1, {{"System Setup"}}, kScreen, 2, "Setup Menu"},
      {"display setup", 1, {{"System Setup"}, {"Display setup"}}, kScreen, 2, "Display Setup"},
      {"date and time", 1, {{"System Setup"}, {"Date and Time"}}, kScreen, 2, "Real Time Clock"},
      {"contrast table", 1, {{"System Setup"}, {"Display setup"}, {"LCD-Contrast Table"}}, kScreen, 2, ""},
      {"touch calibration", 1, {{"System Setup"}, {"Display setup"}, {"Touchscreen Calibration"}}, kScreen, 2, ""},
      {"test menu", 1, {{"System Test"}}, kScreen, 3, "Test Menu"},
      {"test: error history", 1, {{"System Test"}, {"Error History"}}, kScreen, 3, "F1="},
      {"test: trace history", 1, {{"System Test"}, {"TRACE History"}}, kScreen, 3, ""},
      {"test: audio", 1, {{"System Test"}, {"Audio I/O"}}, kOwnLoop, 3, ""},
      {"test: touch", 1, {{"System Test"}, {"Touchscreen"}}, kScreen, 3, ""},
      {"test: LEDs", 1, {{"System Test"}, {"LEDs"}}, kScreen, 3, "LED-Test"},
      {"test: CAN bus", 1, {{"System Test"}, {"CAN-Bus-Test"}}, kScreen, 3, "CAN: F1=Tx(CAN1)"},
      {"test: CAN bus menu", 1, {{"System Test"}, {"CAN-Bus-Test"}, {nullptr, ENTER}}, kScreen, 3, "Exit CAN Test"},
      {"test: CAN1 registers", 1, {{"System Test"}, {"CAN1-Reg-Dump"}}, kScreen, 3, "CAN1-Reg-Dump"},
      {"diagnostic menu", 1, {{"Diagnostics"}}, kScreen, 4, "Diagnostic menu"},
      {"version", 1, {{"Diagnostics"}, {"Show version info"}}, kScreen, 58, ""},
      {"diag: BIOS defaults?", 1, {{"Diagnostics"}, {"Restore BIOS defaults"}}, kDialogQuestion, 4, ""},
      {"diag: error history", 1, {{"Diagnostics"}, {"Error History"}}, kScreen, 8, "F1="},
      {"diag: trace history", 1, {{"Diagnostics"}, {"TRACE History"}}, kScreen, 39, ""},
      {"diag: trace options", 1, {{"Diagnostics"}, {"TRACE History"}, {nullptr, F3}}, kScreen, 39,
       "Trace History Options"},
      {"diag: page browser", 1, {{"Diagnostics"}, {"Browse Display Pages"}}, kScreen, 56, ""},
      {"diag: variables", 1, {{"Diagnostics"}, {"Display Variables"}}, kScreen, 19, ""},
      {"diag: DAQ", 1, {{"Diagnostics"}, {"Data Acquisition Unit"}}, kScreen, 33, ""},
      {"diag: stack usage", 1, {{"Diagnostics"}, {"Show stack usage"}}, kScreen, 32, ""},
      {"diag: memory nodes", 1, {{"Diagnostics"}, {"Memory Node List"}}, kScreen, 9, ""},
      {"diag: storage", 1, {{"Diagnostics"}, {"Storage Directory"}}, kScreen, 10, ""},
      {"diag: struct sizes", 1, {{"Diagnostics"}, {"Struct Sizes"}}, kScreen, 15, ""},
      {"diag: channels", 1, {{"Diagnostics"}, {"Channels"}}, kScreen, 17, ""},
      {"diag: CANdb history", 1, {{"Diagnostics"}, {"CANdb File History"}}, kScreen, 25, ""},
      {"diag: CAN messages", 1, {{"Diagnostics"}, {"CAN Message List"}}, kScreen, 26, ""},
      {"diag: page lines", 1, {{"Diagnostics"}, {"Pages"}}, kScreen, 20, ""},
      {"diag: bit timing", 1, {{"Diagnostics"}, {"Show CAN Bit Timing"}}, kScreen, 31, ""},
      {"script info", 1, {{"Script:"}}, kScreen, 50, "Script Info"},
      {"script variables", 1, {{"Script:"}, {"Variables"}}, kScreen, 51, "Script variables"},
      {"script variable details", 1, {{"Script:"}, {"Variables"}, {"passes"}}, kScreen, 52, "Script Var Details"},
      {"script resources", 1, {{"Script:"}, {"Resources"}}, kScreen, 53, "Script Resources"},
      {"script stack", 1, {{"Script:"}, {"RPN Stack"}}, kScreen, 54, "Script RPN Stack"},
      {"general settings", 1, {{"General Settings"}}, kScreen, 5, "General settings"},
      {"help", 1, {{"Help"}}, kScreen, 1, ""},
      {"clock entry", 9, {}, kScreen, 35, "Real Time Clock"},
  };
  return rows;
}

class EveryScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    width = TerminalConstants.display_width;
    height = TerminalConstants.display_height;
  }
  void TearDown() override {
    Plat_SetYieldHook(nullptr);
    SnoopQuit();
    SetPowerGoodFlag(0);
    Harness_Shutdown();
    TerminalConstants.display_width = width;
    TerminalConstants.display_height = height;
  }
  void Boot(int w = 320, int h = 240) {
    HarnessBootOptions options;
    std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    options.appFile = app.c_str();
    ASSERT_EQ(Harness_Boot(options), 1);
    // The logger's page is kept in RAM, which a terminal starts without: the page an earlier test left
    // open is not this start's.
    CanLogMenu_SetPage(0);
    TerminalConstants.display_width = uint16_t(w);
    TerminalConstants.display_height = uint16_t(h);
    UpdateLcdFromTerminalConstants();
    Harness_Tick(2);
    SetPowerGoodFlag(0);   // as a terminal starts: the power-good questions are asked
  }
  // Opens the row's screen from its entry point along its path.
  void Open(const Row& r) {
    MainTask_SetSysMenuRequest(r.entry);
    OnePass();
    OnePass();
    for (const Step& s : r.path) {
      if (s.label) {
        ASSERT_TRUE(Choose(s.label)) << s.label << "\n" << Menu_CaptureScreen();
      } else if (s.row >= 0) {
        Menu_Select(s.row);
        OnePass();
        KBD_PutKey(ENTER);
        OnePass();
        OnePass();
      } else {
        KBD_PutKey(s.key);
        OnePass();
        OnePass();
      }
    }
  }
  uint16_t width = 0, height = 0;
};

TEST_F(EveryScreen, EachScreenAndQuestionLetsTheTerminalRunOn) {
  for (const Row& r : AllRows()) {
    SCOPED_TRACE(r.name);
    Boot();
    Plat_SetYieldHook(CountYield);
    stuck = false;
    stuckSpanMs = 0;
    Open(r);
    if (HasFatalFailure()) return;
    if (r.kind == kOwnLoop) {
      // The screen's own loop holds the pass; the time goes on inside it until a key ends it.
      EXPECT_TRUE(stuck);
      EXPECT_GE(stuckSpanMs, 200);
    } else {
      ASSERT_TRUE(Shown(r)) << "screen " << SysMenuState() << "\n" << Menu_CaptureScreen();
      ASSERT_FALSE(stuck) << "a pass waited in a loop on the way";
      for (int pass = 0; pass < 10; ++pass) {
        int64_t ms = Harness_ElapsedMs();
        uint32_t ticks = BIOS_GetTickCount();
        OnePass();
        EXPECT_EQ(Harness_ElapsedMs() - ms, 50) << "pass " << pass;
        EXPECT_EQ(BIOS_GetTickCount() - ticks, 5u) << "pass " << pass;
        EXPECT_FALSE(stuck) << "pass " << pass;
        if (HasFailure()) break;
      }
      EXPECT_TRUE(Shown(r)) << "screen " << SysMenuState() << "\n" << Menu_CaptureScreen();
    }
    Plat_SetYieldHook(nullptr);
    SnoopQuit();
    Harness_Shutdown();
    if (HasFatalFailure()) return;
  }
}

// The system screens' font follows the display's width (6x8 up to 128 pixels, 8x16 up to 272, 16x32
// above) and is smaller only where the screen's text does not fit it. On every display size of the
// terminal's hardware list, every screen keeps its whole text: no row past the last column or below
// the last row; where even the smallest font is too large, long rows go on in the next display rows
// and DOWN reaches the rows below the display, and a list's columns left out are reached by RIGHT.
TEST_F(EveryScreen, EachScreenFitsEveryDisplayInTheFontItsWidthCallsFor) {
  const uint8_t* const chain[] = {Font16x32, Font8x16, Font6x8, Font4x6};
  auto indexOf = [&](const uint8_t* f) {
    for (int i = 0; i < 4; ++i)
      if (chain[i] == f) return i;
    return -1;
  };
  std::vector<std::pair<int, int>> sizes;
  for (int i = 0; i < HW_PROFILE_COUNT; ++i) {
    const HardwareProfile* p = GetHardwareProfile(i);
    std::pair<int, int> size{p->width, p->height};
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }
  ASSERT_GE(sizes.size(), 5u);
  int checked = 0;
  std::string ownFonts;
  for (const auto& [w, h] : sizes) {
    for (const Row& r : AllRows()) {
      if (r.kind != kScreen) continue;
      SCOPED_TRACE(std::string(r.name) + " on " + std::to_string(w) + "x" + std::to_string(h));
      Boot(w, h);
      Open(r);
      if (HasFatalFailure()) return;
      for (int pass = 0; pass < 3; ++pass) OnePass();
      ASSERT_TRUE(r.screen < 0 || SysMenuState() == r.screen) << "screen " << SysMenuState();
      // Every dialog button shown over the screen shows its whole caption.
      for (int n = 0; n < 4; ++n)
        if (const DialogButton* b = GetDialogButton(n); b && b->visible)
          EXPECT_FALSE(DialogButtonCaptionCut(n)) << "the button \"" << b->caption << "\" is cut";
      const uint8_t* rule = w <= 128 ? Font6x8 : w <= 272 ? Font8x16 : Font16x32;
      EXPECT_EQ(SysMenu_WidthFont(), rule);
      const uint8_t* font = SysMenu_ScreenFont();
      ASSERT_GE(indexOf(font), indexOf(rule)) << "never larger than the width's font";
      if (LcdState.font.current != font || Menu_CaptureFont() != font || Menu_CaptureScreen().empty()) {
        // A screen with a font of its own (the snooper's by width), or one that writes no text
        // through the console (the recorder window over the menu, the version screen, the page
        // browser's display pages).
        if (w == 320) ownFonts += std::string(r.name) + "; ";
      } else {
        ++checked;
        const int cols = SysMenu_TextColumns(), rows = h / font[7];   // the button check is below
        int widest = 0, last = -1;
        for (int row = 0; row < 80; ++row) {
          std::string text = Menu_CaptureRow(row);
          if (text.empty()) continue;
          last = row;
          widest = std::max(widest, int(text.size()));
        }
        EXPECT_GE(last, 0) << "the screen shows text";
        bool told = false;
        for (const std::string& line : Harness_LogLines())
          if (line.find("screen " + std::to_string(SysMenuState()) + " is wider or taller") != std::string::npos) told = true;
        EXPECT_FALSE(told) << "told that the screen does not fit\n" << Menu_CaptureScreen();
        // A row laid out on more display rows is one text, broken only where no blank before the
        // broken word let the word go on in the next display row whole.
        auto joined = [](std::string* split) {
          std::vector<DisplayRow> laid;
          for (int row = 0; row < 80; ++row)
            laid.push_back({Menu_CaptureRow(row), Menu_CaptureContinued(row) != 0, Menu_CaptureColumn(row)});
          return JoinDisplayRows(laid, split);
        };
        std::string split;
        const std::vector<std::string> texts = joined(&split);
        EXPECT_EQ(split, "") << Menu_CaptureScreen();
        // No row of a menu shows only the start of one of its plain labels.
        if (const Menu_Item* t = Menu_GetTable()) {
          std::vector<std::string> labels;
          for (int i = 0; t[i].flags; ++i) {
            if (t[i].value || !t[i].text) continue;
            std::string label = t[i].text;
            while (!label.empty() && label.back() == ' ') label.pop_back();
            labels.push_back(label);
          }
          for (const std::string& text : texts) {
            if (text.size() < 4 || std::find(labels.begin(), labels.end(), text) != labels.end()) continue;
            for (const std::string& label : labels)
              EXPECT_FALSE(label.size() > text.size() && label.compare(0, text.size(), text) == 0)
                  << "\"" << label << "\" shown as \"" << text << "\"";
          }
        }
        EXPECT_FALSE(Menu_ConsoleCut()) << "text past the display's edge in font " << indexOf(font) << "\n"
                                        << Menu_CaptureScreen();
        // No text under a dialog button shown over the screen.
        for (int n = 0; n < 4; ++n) {
          const DialogButton* b = GetDialogButton(n);
          if (!b || !b->visible) continue;
          std::string hidden;
          for (int row = 0; row <= last && hidden.empty(); ++row) {
            const std::string text = Menu_CaptureRow(row);
            for (int col = 0; col < int(text.size()) && hidden.empty(); ++col)
              if (text[size_t(col)] != ' ' && col * font[6] < b->x + b->width && (col + 1) * font[6] > b->x &&
                  row * font[7] < b->y + b->height && (row + 1) * font[7] > b->y)
                hidden = "row " + std::to_string(row) + " column " + std::to_string(col);
          }
          EXPECT_EQ(hidden, "") << "text under the button \"" << b->caption << "\"\n" << Menu_CaptureScreen();
        }
        EXPECT_TRUE(widest <= cols && last < rows) << widest << " of " << cols << " columns, row " << last << " of "
                                                   << rows << "\n" << Menu_CaptureScreen();
        // Columns a list leaves out are reached by RIGHT, rows below the display by DOWN.
        for (int key = 0; key < 300 && Menu_ConsoleOverflowed() && !Menu_ConsoleCut(); ++key) {
          KBD_PutKey(0x4D);
          OnePass();
        }
        EXPECT_FALSE(Menu_ConsoleOverflowed()) << "RIGHT does not reach the list's last column\n"
                                               << Menu_CaptureScreen();
        for (int key = 0; key < 300 && Menu_FlowHiddenRows(nullptr) > 0 && SysMenuState() == r.screen; ++key) {
          KBD_PutKey(0x50);
          OnePass();
          if (split.empty()) joined(&split);
        }
        EXPECT_EQ(split, "") << "below the first window\n" << Menu_CaptureScreen();
        EXPECT_EQ(Menu_FlowHiddenRows(nullptr), 0) << "DOWN does not reach the last row\n" << Menu_CaptureScreen();
        EXPECT_FALSE(Menu_ConsoleCut()) << Menu_CaptureScreen();
        if (font != rule) {
          // Smaller than the width's font only where the next larger one cannot hold the text.
          // Rows under the dialog buttons do not count.
          int free = h;
          for (int n = 0; n < 4; ++n)
            if (const DialogButton* b = GetDialogButton(n); b && b->visible) free = std::min(free, b->y);
          const uint8_t* larger = chain[indexOf(font) - 1];
          int largerCols = w / larger[6], largerRows = free / larger[7];
          EXPECT_TRUE(widest > largerCols || last >= largerRows)
              << "stepped down though " << widest << " columns and " << last + 1 << " rows fit " << largerCols << "x"
              << largerRows << "\n" << Menu_CaptureScreen();
        }
      }
      SnoopQuit();
      Harness_Shutdown();
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_EQ(ownFonts, "audio recorder; snooper; snooper menu; snooper id menu; snooper CAN menu; snooper display menu; "
                      "snooper decoders; snooper record menu; snooper record options; snooper other menu; version; "
                      "diag: page browser; ");
}

}  // namespace

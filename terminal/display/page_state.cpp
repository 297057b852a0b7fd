#include "terminal/display/page_state.h"
#include "terminal/display/canvas.h"
#include "terminal/display/table.h"
#include "terminal/display/line_scaling.h"
#include "terminal/display/window_manager.h"
#include "terminal/display/text_screen.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/script/script_page_calls.h"
#include "terminal/core/events.h"
#include "terminal/core/script_events.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/bar_graph.h"
#include "terminal/display/button.h"
#include "terminal/display/diagram.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/line_focus.h"
#include "terminal/display/message_box.h"
#include "terminal/display/object_areas.h"
#include "terminal/script/builtin_names.h"
#include "terminal/system/hardware.h"
#include "terminal/system/keyboard.h"

DisplayPage Page;
int32_t OfflineRendering;
int32_t PageInUpdate;
int32_t PageEnteredThisUpdate;
int32_t TouchedLine = -1;
uint32_t StatusIconMask;
int32_t DisplayBusy;

namespace {
constexpr int kBreakpointBits = MAX_DISPLAY_PAGES_WOS * MAX_COMMANDS_PER_PAGE;
constexpr uint8_t kHoldFlag100ms = 0x02;
constexpr int kKeys = 16;

struct Geometry {
  int32_t x, y, width, height, visible;
};

struct KeyState {
  int32_t down, pressed, released;
};

int32_t fullRedrawRequest;
int32_t dayNight;
int32_t scanInterval;
int32_t linesPerPage = MAX_COMMANDS_PER_PAGE;
int32_t pageTracedLast = -1;
int32_t pressedHotkey;
int32_t lastKeyCode;
int32_t pageShown = -1;
int32_t pendingPage = -1;
char reasonText[64];
Geometry lastGeometry[MAX_COMMANDS_PER_PAGE];
uint8_t breakpointBits[kBreakpointBits / 8];
KeyState keys[kKeys];
uint16_t lastKeyMatrix;
uint8_t pageNumberCountdown;   // 100 ms units: how long a page-number box stays before the page is drawn
int32_t drawingCompletely;     // set while UpdatePage redraws the whole page
int32_t shownUnadapted;        // the page on screen waits to be adapted to the screen's size
int32_t relayingOut;           // set while the page on screen is loaded again for a new size

// Copies a stored name, cut to the buffer and ended at the first byte that cannot belong to a name.
void CopyName(char* out, const char* in, int size) {
  int i = 0;
  for (; i < size - 1 && uint8_t(in[i]) >= ' ' && uint8_t(in[i]) != 0xFF; ++i) out[i] = in[i];
  out[i] = 0;
}

int LinesToScan() { return linesPerPage < MAX_COMMANDS_PER_PAGE ? linesPerPage : MAX_COMMANDS_PER_PAGE; }

void SetPageColors() {
  const Page_Header& h = Page.header;
  SetDisplayColors(dayNight ? h.textColorNight : h.textColorDay, dayNight ? h.bgColorNight : h.bgColorDay);
}

bool IsDisplayLine(int n) { return Page.lines[n].cmd.type == LINE_DISPLAY; }

void RememberGeometry(int n) {
  const EEP_DisplDef& d = Page.lines[n].cmd.u.displ;
  lastGeometry[n] = {d.x, d.y, d.width, d.height, d.visible};
}

bool GeometryChanged(int n) {
  const EEP_DisplDef& d = Page.lines[n].cmd.u.displ;
  const Geometry& g = lastGeometry[n];
  return g.x != d.x || g.y != d.y || g.width != d.width || g.height != d.height || g.visible != d.visible;
}

// Fingerprints of the script texts each line showed when it was last evaluated.
uint32_t scriptTexts[MAX_COMMANDS_PER_PAGE];

// A line whose text changed without a box of its own: what it drew last time is taken away first,
// so that a shorter text leaves nothing of the longer one behind. A page that paints its own
// background is drawn again in full instead.
void EraseDrawnArea(int n) {
  const EEP_DisplDef& d = Page.lines[n].cmd.u.displ;
  if (d.width > 0 && d.height > 0) return;   // the line clears its own box
  const TouchArea& t = Page.touch[n];
  if (t.x2 < t.x1 || (t.x1 == 0 && t.x2 == 0 && t.y1 == 0 && t.y2 == 0)) return;
  const char* filler = Page.header.bgFile;
  if (uint8_t(filler[0]) > ' ' && uint8_t(filler[0]) != 0xFF) {
    fullRedrawRequest = 1;
    return;
  }
  LCD_SetZoom(1, 1);
  LCD_SetDrawMode(0);
  SetPageColors();
  LCD_FillBox(t.x1, t.y1, t.x2, t.y2, 0, 0);   // pattern 0: the background colour
}

// A line whose format draws a polyline ("\li(", whose points may follow values).
bool DrawsPolyLine(const KlvCommand& k) {
  if (k.elementKind == ELEM_POLYLINE) return true;
  const char* f = k.cmd.u.displ.format;
  for (int i = 0; i < MAX_FORMAT_STRING_LEN && uint8_t(f[i]) >= ' '; ++i) {
    if (f[i] != '\\') continue;
    if (f[i + 1] == 'l' && f[i + 2] == 'i' && f[i + 3] == '(') return true;
    if (f[i + 1] == '\\') ++i;
  }
  return false;
}

void ClearPageBackground() {
  int savedLine = CurrentLineNr;
  CurrentLineNr = -1;
  if (!(Page.header.flags & PFL_NO_CLEAR) || OfflineRendering) {
    LCD_SetZoom(1, 1);
    LCD_SetDrawMode(0);
    SetPageColors();
    const char* filler = Page.header.bgFile;
    // The script may paint the background itself: a handler that takes the erase event leaves it.
    bool takenByScript = !OfflineRendering && HandleControlEvent(16, 0, 0, 0) != 0;
    if (!takenByScript) {
      if (uint8_t(filler[0]) <= ' ' || uint8_t(filler[0]) == 0xFF) {
        LCD_ClearScreen();
      } else {
        // The page paints its own background with a command line instead of a cleared screen.
        char text[sizeof Page.header.bgFile + 1];
        CopyName(text, filler, int(sizeof text));
        Page.header.flags = int16_t(Page.header.flags | PFL_FILLING_BACKGROUND);
        INTP_ExecCommands(text, 0);
        Page.header.flags = int16_t(Page.header.flags & ~PFL_FILLING_BACKGROUND);
      }
    }
  }
  Diagram.reapplyScales = 1;
  CurrentLineNr = savedLine;
}

void PrepareLine(int n) {
  KlvCommand& k = Page.lines[n];
  if (k.cmd.type != LINE_DISPLAY) {
    k.panelIndex = -1;
    return;
  }
  EEP_DisplDef& d = k.cmd.u.displ;
  const char* f = d.format;
  k.elementKind = GetLineElementKind(f, 1);
  k.isButton = IsButtonCommand(f);
  k.isBar = IsBarCommand(f);
  k.hasControl = k.isButton || (k.isBar && (d.access == 1 || d.access == 2));
  // The element records are read before the first draw: touch needs the bar's size and range,
  // the hot keys and reactions need the button's arguments.
  const char* savedCursor = IntpCursor;
  if (k.isButton) {
    BTN_Init(BTN_ForLine(n), n);
    IntpCursor = f;
    BTN_Parse(BTN_ForLine(n));
  }
  if (k.isBar) {
    BargraphStruct* bar = BAR_ForLine(n);
    BAR_Init(bar, n);
    IntpCursor = f;
    BAR_Parse(bar);
  }
  IntpCursor = savedCursor;
  if ((d.flags & LFL_MENU_ITEM) && !k.isButton && !k.isBar) k.varIndex = LINE_NO_VALUE;
  else k.varIndex = LineVarIndex(d.varName);
  CountFormatDigits(&k);
  k.panelIndex = -1;
  if (k.varIndex >= 0 && k.varIndex < MAX_NR_OF_VARIABLES) {
    const EEP_VarDef* def = VAR_GetDef(k.varIndex);
    VarVals* vals = VAR_GetVals(k.varIndex);
    if (def && vals) {
      int a = (def->access == 0 || d.access == 0) ? 0 : (def->access == 1 || d.access == 1) ? 1 : 2;
      vals->effectiveAccess = uint8_t(a);
    }
  }
  RememberGeometry(n);
}

// A cleared page needs the bars' frames and scales and the buttons' boxes again.
void MarkElementsChanged() {
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    BAR_ForLine(n)->changed = 1;
    BTN_ForLine(n)->changed = 1;
  }
}

int32_t LineIdValue(const char* id) {
  if (!id[0] || uint8_t(id[0]) == 0xFF) return 0;
  if ((id[0] >= 'A' && id[0] <= 'Z') || (id[0] >= 'a' && id[0] <= 'z') || id[0] == '_') return 0;
  // An identifier of more digits than 32 bits hold reads as the nearest value they hold.
  int64_t v = 0;
  bool neg = id[0] == '-';
  for (const char* p = id + (neg ? 1 : 0); *p >= '0' && *p <= '9'; ++p) v = std::min<int64_t>(v * 10 + (*p - '0'), INT32_MAX);
  return int32_t(neg ? -v : v);
}

void TraceSwitch(int reason, int page) {
  if (page == pageTracedLast) return;
  char line[200];
  int n = std::snprintf(line, sizeof line, " Switched from page %2d  to page %2d", int(pageShown), page);
  if (page >= 0 && page < MAX_DISPLAY_PAGES_WOS && n < int(sizeof line)) {
    const EEP_PageDef* p = APPL_GetPage(page);
    char name[MAX_PAGE_NAME_LENGTH + 2];
    CopyName(name, p ? p->header.name : "", sizeof name);
    n += std::snprintf(line + n, sizeof line - size_t(n), " (\"%s\")", name);
  }
  if (uint8_t(reasonText[0]) > ' ' && n < int(sizeof line))
    std::snprintf(line + n, sizeof line - size_t(n), ", reason: %s", reasonText);
  if (reason != PAGE_REASON_TOOL) AppendLogText(0, 1, 0, line);
  pageTracedLast = page;
}

void ClearKeyBuffers() {
  for (KeyState& k : keys) k.pressed = k.released = 0;
  while (KBD_KeyAvailable()) KBD_GetKey();
  pressedHotkey = 0;
  lastKeyCode = 0;
}
}  // namespace

void LimitInt(int* value, int minimum, int maximum) {
  if (!value) return;
  if (*value < minimum) *value = minimum;
  if (*value > maximum) *value = maximum;
}

void ResetPageState(int full) {
  scanInterval = 0;
  ProtState.pageScanCountdown = 0;
  ClearObjectAreas();
  ResetMissingIconReports();
  if (full) {
    CloseLineWindows();
    MessageBox_ResetBoxes();
  }
  ProtState.pageUpdateMsCountdown = 0;
  pendingPage = -1;
  Page.pendingPage = -1;
  fullRedrawRequest = 1;
  pageNumberCountdown = 0;
  shownUnadapted = relayingOut = 0;
  if (full) DIA_ResetChannels();
  DIA_Init(&Diagram);
  DIA_Run(&Diagram, 1);
  DiagramPresent = 0;
  Canvas_ResetDisplay();
  Table_ModuleInit();
  // The text screen starts blank: what an earlier application's script wrote is not the next one's.
  TextScreen_Reset();
}

int SwitchToPage(int reason, int page) {
  uint8_t savedRunMode = RunMode;
  bool tool = reason == PAGE_REASON_TOOL;
  if (tool && RunMode == 1) std::atomic_ref<uint8_t>(RunMode).store(2);   // atomic: any thread may log
  int result = 0;
  TraceSwitch(reason, page);
  const EEP_PageDef* stored = (page >= 0 && page < APPL_PageCount()) ? APPL_GetPage(page) : nullptr;
  bool other = !stored || stored->header.pageNr != pageShown || page != pageShown;
  if (other) {
    CloseLineWindows();
    ClearObjectAreas();
    // The event flags belong to the page on screen: its breakpoint marks go into the table of all
    // pages before the flags are reused for the next page.
    if (!tool)
      for (int line = 0; line < EVT_MAX_LOCAL; ++line)
        SetEventBreakpointBit(pageShown, line, EVT_LocalFlags(line) & EVF_BREAK_MARK);
  }
  if (stored && page != pageShown) {
    ResetMissingIconReports();
    if (!tool) {
      EVT_ClearLocalFlags();
      for (int line = 0; line < EVT_MAX_LOCAL; ++line)
        if (GetEventBreakpointBit(page, line)) EVT_SetLocalBreakMark(line, 1);
    }
  }
  if (stored && stored->header.pageNr == page) {
    const int oldPage = pageShown;
    Page.header = stored->header;
    Page.header.pageNr = page;
    pageShown = page;
    for (int v = 0; v < VAR_GetDefinedCount(); ++v) {
      VarVals* vals = VAR_GetVals(v);
      const EEP_VarDef* def = VAR_GetDef(v);
      if (!vals || !def) continue;
      vals->flags &= uint8_t(~1u);
      vals->updateCountdown = 100;
      vals->effectiveAccess = def->access;
    }
    DIA_ResetState(&Diagram);
    DiagramPresent = 0;
    TouchedLine = -1;
    if (!tool) ProtTask();
    for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
      Page.lineId[n] = 0;
      if (!tool) {
        std::memset(&Page.values[n], 0, sizeof Page.values[n]);
        Page.values[n].value = LINE_VALUE_UNSET;
        Page.values[n].shown = LINE_VALUE_UNSET;
        Page.values[n].minimum = 3.0e37;
        Page.values[n].maximum = LINE_VALUE_UNSET;
      }
      KlvCommand& k = Page.lines[n];
      std::memset(&k, 0, sizeof k);
      k.varIndex = LINE_NO_VALUE;
      k.cmd = stored->lines[n];
      if (k.cmd.type == LINE_DISPLAY) {
        k.cmd.u.displ.lineNr = uint8_t(n);
        k.cmd.u.displ.visible = 1;
        Page.lineId[n] = LineIdValue(k.cmd.u.displ.id);
      }
    }
    if (!tool && !OfflineRendering) ScriptCallPageLoaded(page, oldPage);
    Page.header.scaleX = (LCD_GetWidth() > 31 && Page.header.designWidth > 31)
                             ? float(LCD_GetWidth()) / float(Page.header.designWidth) : 1.0f;
    Page.header.scaleY = (LCD_GetHeight() > 31 && Page.header.designHeight > 31)
                             ? float(LCD_GetHeight()) / float(Page.header.designHeight) : 1.0f;
    // A page designed for another screen size is adapted while it loads (unless its don't-scale
    // flag is set); the stored page keeps its design.
    int dw = Page.header.designWidth, dh = Page.header.designHeight;
    bool wanted = !(Page.header.flags & PFL_NO_SCALE) && dw > 0 && dh > 0 &&
                  (dw != LCD_GetWidth() || dh != LCD_GetHeight());
    bool adapt = wanted && (RunMode == 1 || relayingOut);
    // A page loaded while the terminal does not run normally (the first page, shown by the
    // application reset before the run starts) keeps its design until the terminal runs.
    if (!tool || relayingOut) shownUnadapted = wanted && !adapt;
    int scaled = 0;
    // The element records read while preparing the lines already see the page as adapted: a
    // button or bar keeps the scaled size its line took from the command.
    APPL_SetPageScaling(adapt ? 1 : 0, dw, dh);
    // A line that cannot be prepared (an unknown variable) is reported with its own place.
    const IntpLocationRec savedLocation = IntpLocation;
    for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
      IntpLocation = {-1, page, n};
      if (adapt) scaled |= ScaleDisplayLine(&Page.lines[n].cmd, dw, dh, LCD_GetWidth(), LCD_GetHeight());
      PrepareLine(n);
    }
    IntpLocation = savedLocation;
    APPL_SetPageScaling(scaled, dw, dh);
    // The new page's diagram is known before its first drawing: touch and the dia components reach it.
    if (!tool) ParsePageDiagrams();
    fullRedrawRequest = 1;
    Page.updateCount = 0;
    TIM_StopwatchStart(&Page.enteredAt);
    Page.editState = Page.selectedLine = Page.editCursor = 0;
    ResetLineEditing();
    if (!(Page.header.flags & PFL_KEEP_KEYS) && savedRunMode == 1 && !tool) ClearKeyBuffers();
    std::memset(Page.touch, 0, sizeof Page.touch);
    std::memset(Page.redrawMark, 0, sizeof Page.redrawMark);
    Page.pageEntered = 1;
    Page.reactionChangedData = 0;
    Page.enterHandlerPending = 1;
    Page.quitting = 0;
    if (!(Page.header.flags & PFL_NO_UPDATE_KEYS_FULL) || PendingUserInput() < 2 || tool || OfflineRendering) {
      UpdatePage(reason);
      if (!tool) HandleEvents(reason);
    } else {
      pageNumberCountdown = 10;   // one second
      ShowPageNumberBox();
    }
    result = 1;
  }
  if (tool) std::atomic_ref<uint8_t>(RunMode).store(savedRunMode);
  reasonText[0] = 0;
  return result;
}

void RelayoutShownPage() {
  int page = pageShown;
  if (page < 0 || page >= APPL_PageCount() || OfflineRendering) return;
  const EEP_PageDef* stored = APPL_GetPage(page);
  if (!stored || stored->header.pageNr != page) return;
  if (RunMode != 1) {
    shownUnadapted = 1;   // laid out again once the terminal runs normally
    return;
  }
  relayingOut = 1;
  SwitchToPage(PAGE_REASON_TOOL, page);
  relayingOut = 0;
}

void AdaptShownPageIfDue() {
  if (shownUnadapted && RunMode == 1 && !OfflineRendering) RelayoutShownPage();
}

void UpdatePage(int reason) {
  DebugStopwatch_Start(2, "UpdatePage");
  PageInUpdate = 1;
  Page.header.flags = int16_t(Page.header.flags & ~PFL_FILLING_BACKGROUND);
  int complete = 0;
  if (Page.pageEntered) {
    Page.enterHandlerPending = 1;
    PageEnteredThisUpdate = 1;
  }
  if (ProtState.flags100ms & kHoldFlag100ms) {
    ProtState.flags100ms &= uint8_t(~kHoldFlag100ms);
    for (DisplayValue& v : Page.values) {
      if (v.minHold > 0) --v.minHold;
      if (v.maxHold > 0) --v.maxHold;
    }
    if (pageNumberCountdown) --pageNumberCountdown;
    // Pages flipped quickly show only their number; once the keys are idle the page itself comes.
    if (PageNumberBoxShown() && pageNumberCountdown == 0 && PendingUserInput() < 1) complete = 1;
  }
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
  if (!OfflineRendering) ExpireTimedBoxes();
  LCD_SetInverseScreen(uint8_t(ScreenInverted()));
  LCD_SetDrawMode(0);
  SetPageColors();
  int ut = Page.header.updateTime;
  int elapsed = 0;
  if (!OfflineRendering && ut != 0 && (ut < ProtState.pageUpdateMsCountdown || ProtState.pageUpdateMsCountdown == 0)) {
    ProtState.pageUpdateMsCountdown = uint16_t(ut);
    elapsed = 1;
  }
  if (fullRedrawRequest) {
    complete = 1;
    fullRedrawRequest = 0;
  }
  drawingCompletely = complete;
  if (complete && !OfflineRendering) INTP_ForgetToldErrors();
  if ((Page.header.flags & PFL_ALWAYS_REDRAW) && (ut == 0 || elapsed)) complete = 1;
  bool cleared = false;
  if (complete) {
    MarkAllForRedraw();
    MarkElementsChanged();
    ClearPageBackground();
    cleared = true;
  }
  if (Page.pageEntered || (complete && Page.reactionChangedData)) {
    if (Page.enterHandlerPending && reason != PAGE_REASON_TOOL) CallPageHandler(14);
    if (reason != PAGE_REASON_TOOL && (Page.reactionChangedData || reason == PAGE_REASON_APP)) HandleEvents(reason);
    if (Page.pageEntered) Page.enterHandlerPending = 0;
    Page.pageEntered = 0;
  }
  if (!complete) {
    for (int n = 0; n < LinesToScan(); ++n) {
      if (!IsDisplayLine(n) || !GeometryChanged(n)) continue;
      RememberGeometry(n);
      complete = 1;
    }
    if (complete) {
      MarkAllForRedraw();
      MarkElementsChanged();
      if (!cleared) ClearPageBackground();
      cleared = true;
    }
  }
  drawingCompletely = complete;
  if (!OfflineRendering) {
    ++Page.updateCount;
    if (complete) ForgetPageNumberBox();   // the cleared page no longer shows it
  }
  if (reason != PAGE_REASON_TOOL) CallOnPageUpdate(0);
  TextScreen_MarkPanels();
  const IntpLocationRec savedLocation = IntpLocation;
  bool diagramRun = false;   // diagram lines drawn since the diagram was drawn last
  auto drawDiagram = [&]() {
    if (!diagramRun) return;
    diagramRun = false;
    if (complete) Diagram.redrawAll = 1;
    DIA_Draw(&Diagram, DiaChannels);
  };
  for (int n = 0; n < LinesToScan(); ++n) {
    KlvCommand& k = Page.lines[n];
    CurrentLineNr = n;
    // Errors name the line being drawn; a tool drawing names the page it lent.
    IntpLocation = {-1, reason == PAGE_REASON_TOOL ? int32_t(Page.header.pageNr) : CurrentPageNumber(), n};
    TextFlow.rightLimit = LCD_GetWidth() - 1;
    TextFlow.tracking = 1;
    TextFlow.areaX1 = LCD_GetWidth();
    TextFlow.areaY1 = LCD_GetHeight();
    TextFlow.areaX2 = TextFlow.areaY2 = 0;
    bool tracked = false;
    ScriptTextMemo_Begin(n);
    if (k.cmd.type == LINE_DISPLAY) {
      DisplayValue& v = Page.values[n];
      bool evaluate = Page.redrawMark[n] || ut == 0 || elapsed;
      if (k.elementKind == ELEM_DIAGRAM && Diagram.redrawAll && DiagramPresent) {
        evaluate = true;
        Page.redrawMark[n] = 1;
      }
      bool scriptTextChanged = false;
      if (evaluate) {
        // Texts of the script inside the format give the line no value that could change, so the
        // line follows them on its own: it is redrawn when what they stand for changed.
        bool any = false;
        uint32_t fingerprint = ScriptTextsFingerprint(k.cmd.u.displ.format, &any);
        if (any && fingerprint != scriptTexts[n]) {
          scriptTextChanged = !Page.redrawMark[n];
          Page.redrawMark[n] = 1;
        }
        scriptTexts[n] = fingerprint;
        FetchLineValue(n);
        if ((k.cmd.u.displ.flags & LFL_ALWAYS_REDRAW) || v.intValue != v.shownInt || v.changed) Page.redrawMark[n] = 1;
        if (v.value != v.shown) {
          Page.redrawMark[n] = 1;
          v.shown = v.value;
        }
      }
      if (Page.redrawMark[n] && (k.cmd.u.displ.visible || OfflineRendering)) {
        // A polyline drawn again without a box of its own takes its old strokes away first, as a
        // line with a box clears its box.
        if ((scriptTextChanged || DrawsPolyLine(k)) && !cleared) EraseDrawnArea(n);
        CurrentKlv = k;
        CurrentValue = v;
        SetPageColors();
        k.elementKind = DrawDisplayLine(n);
        if (k.elementKind == ELEM_DIAGRAM) diagramRun = true;
        else drawDiagram();
        if (n + 1 >= LinesToScan() || !IsDisplayLine(n + 1)) drawDiagram();
        v.shownInt = v.intValue;
        v.changed = 0;
        Page.redrawMark[n] = 0;
        if (reason != PAGE_REASON_TOOL) CallOnPageUpdate(n);
        const EEP_DisplDef& d = k.cmd.u.displ;
        if (d.width > 0 && d.height > 0 && k.elementKind != ELEM_DIAGRAM)
          RegisterObjectArea(d.x, d.y, d.x + d.width - 1, d.y + d.height - 1, n, 0);
        tracked = true;
      } else {
        Page.redrawMark[n] = 0;
      }
    } else if (k.cmd.type == LINE_COMMAND) {
      INTP_ExecCommands(k.cmd.u.cmd.text, 0);
      tracked = true;
    }
    ScriptTextMemo_End();
    if (reason != PAGE_REASON_TOOL) CheckDataBreakpoint("preparing page");
    TextFlow.tracking = 0;
    if (tracked) {
      TouchArea& t = Page.touch[n];
      if (TextFlow.areaX2 < TextFlow.areaX1) t = {0, 0, 0, 0};
      else t = {TextFlow.areaX1, TextFlow.areaX2, TextFlow.areaY1, TextFlow.areaY2};
    }
  }
  drawDiagram();
  CurrentLineNr = -1;
  IntpLocation = savedLocation;
  if (reason != PAGE_REASON_TOOL) CallOnPageUpdate(255);
  if (!complete && !OfflineRendering && PageNumberBoxShown()) ShowPageNumberBox();   // stays on top
  drawingCompletely = 0;
  PageEnteredThisUpdate = 0;
  SetPageColors();
  LCD_SetZoom(1, 1);
  SnapshotFrameBufferAfterPageUpdate();   // the host's copy of the page as this update left it
  PageInUpdate = 0;
  DebugStopwatch_Stop(2);
}

int DrawLineNow(int n) {
  if (n < 0 || n >= LinesToScan() || PageInUpdate || OfflineRendering || LCD_IsBusy()) return 0;
  KlvCommand& k = Page.lines[n];
  if (k.cmd.type != LINE_DISPLAY || !k.cmd.u.displ.visible) return 0;
  const int savedLine = CurrentLineNr;
  const IntpLocationRec savedLocation = IntpLocation;
  CurrentLineNr = n;
  IntpLocation = {-1, CurrentPageNumber(), n};
  TextFlow.rightLimit = LCD_GetWidth() - 1;
  FetchLineValue(n);
  CurrentKlv = k;
  CurrentValue = Page.values[n];
  SetPageColors();
  k.elementKind = DrawDisplayLine(n);
  Page.values[n].shownInt = Page.values[n].intValue;
  CurrentLineNr = savedLine;
  IntpLocation = savedLocation;
  SetPageColors();
  LCD_SetZoom(1, 1);
  return 1;
}

void MarkLineForRedraw(int n) {
  if (n >= 0 && n < MAX_COMMANDS_PER_PAGE) Page.redrawMark[n] = 1;
}

void MarkAllForRedraw() {
  for (int n = 0; n < LinesToScan(); ++n) Page.redrawMark[n] = 1;
  Diagram.redrawAll = 1;
}

void RequestFullRedraw() { fullRedrawRequest = 1; }

int PageDrawnCompletely() { return (fullRedrawRequest || Page.pageEntered || drawingCompletely) ? 1 : 0; }

int PageNumberBoxCountdown() { return pageNumberCountdown; }

void SelectDayNightColors(int night) {
  int v = night & 1;
  if (v != dayNight) fullRedrawRequest = 1;
  dayNight = v;
}

int DayNightMode() { return dayNight; }

void SetPressedHotkey(int key) {
  if (key == pressedHotkey) return;
  for (int n = 0; n < LinesToScan(); ++n) {
    KlvCommand& k = Page.lines[n];
    if (!k.isButton || k.cmd.type != LINE_DISPLAY) continue;
    int hot = BTN_ForLine(n)->hotKey;
    if (hot == 0 || (hot != key && hot != pressedHotkey)) continue;
    if (hot == key) k.runFlags = uint8_t(k.runFlags | 1);
    else k.runFlags = uint8_t(k.runFlags & ~1);
    BTN_ForLine(n)->changed = 1;
    MarkLineForRedraw(n);
  }
  pressedHotkey = key;
}

int PressedHotkey() { return pressedHotkey; }

int FindNextScanPage(int page) {
  int count = APPL_PageCount();
  if (count <= 0) return -1;
  for (int i = 1; i <= count; ++i) {
    int p = ((page < 0 ? -1 : page) + i) % count;
    if (p < 0) p += count;
    const EEP_PageDef* def = APPL_GetPage(p);
    if (def && (def->header.flags & PFL_PAGE_SCAN) && def->header.pageNr >= 0) return p;
  }
  return -1;
}

int FindPrevScanPage(int page) {
  int count = APPL_PageCount();
  if (count <= 0) return -1;
  for (int i = 1; i <= count; ++i) {
    int p = ((page < 0 ? 0 : page) - i) % count;
    if (p < 0) p += count;
    const EEP_PageDef* def = APPL_GetPage(p);
    if (def && (def->header.flags & PFL_PAGE_SCAN) && def->header.pageNr >= 0) return p;
  }
  return -1;
}

int RestartPageScanTimer() {
  if (scanInterval > 0) ProtState.pageScanCountdown = 2 * scanInterval;
  return scanInterval;
}

void SetPageScanInterval(int tenths) {
  scanInterval = tenths < 0 ? 0 : tenths;
  ProtState.pageScanCountdown = scanInterval;
}

void UpdateKeyStates() {
  ProtState.keyStateCountdown = 5;
  const uint16_t raw = uint16_t(ReadKeyMatrix());
  auto held = [raw](int key) { return key >= 1 && key <= 16 && ((raw >> (key - 1)) & 1); };
  uint16_t matrix = raw;
  // A held shift key moves matrix keys onto the display language's keys 6..11 and 12..15.
  if (held(KBD.shiftKey1)) {
    RestartPageScanTimer();
    matrix = uint16_t(((raw >> 2) & 0xF) << 8 | (raw & 3) << 6);
  }
  if (held(KBD.shiftKey2)) {
    RestartPageScanTimer();
    matrix = uint16_t((matrix & 0xF) << 12);
  } else if (KBD_GetKeyCount() > 8) {
    matrix = uint16_t((matrix & 0xFF) | (raw & 0xFF00));
  }
  for (int k = 0; k < kKeys; ++k) {
    bool now = (matrix >> k) & 1, was = (lastKeyMatrix >> k) & 1;
    if (now && !was) {
      keys[k].down = 1;
      if (k >= 8) keys[k].pressed = 1;
      RestartPageScanTimer();
    } else if (!now && was) {
      keys[k].down = 0;
      keys[k].released = 1;
    }
  }
  lastKeyMatrix = matrix;
}

int KeyDown(int key) { return key >= 0 && key < kKeys ? keys[key].down : 0; }

int TakeKeyPressed(int key) {
  if (key < 0 || key >= kKeys) return 0;
  int v = keys[key].pressed;
  keys[key].pressed = 0;
  return v;
}

int TakeKeyReleased(int key) {
  if (key < 0 || key >= kKeys) return 0;
  int v = keys[key].released;
  keys[key].released = 0;
  return v;
}

// The largest amount of input the page has not taken yet: a waiting key counts 1, and so does the
// encoder standing past a reference that the page's rot.l or rot.r reads; the stepwise references of
// rot.lb and rot.rb count the steps still to come.
int PendingUserInput() {
  int pending = KBD_KeyAvailable() ? 1 : 0;
  const int32_t pos = KBD_GetEncoderPosition();
  const uint8_t used = RotaryRefs.used;
  auto atLeast = [&pending](int32_t n) {
    if (n > pending) pending = int(n);
  };
  if ((used & 1) && pos < RotaryRefs.left) atLeast(1);
  if ((used & 2) && pos > RotaryRefs.right) atLeast(1);
  if (used & 4) atLeast(RotaryRefs.leftStep - pos);
  if (used & 8) atLeast(pos - RotaryRefs.rightStep);
  return pending;
}

void DrawStatusIcons() {
  int count = 0;
  for (int b = 0; b < 5; ++b) count += (StatusIconMask >> b) & 1;
  if (!count) return;
  int x = LCD_GetWidth() - 1 - 16 * count, y = LCD_GetHeight() - 17;
  LCD_SetDrawMode(0);
  LCD_SetZoom(1, 1);
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
  for (int b = 0; b < 5; ++b) {
    if (!((StatusIconMask >> b) & 1)) continue;
    if (b < 4) {
      LCD_DrawLine(x + 1, y + 1, x + 14, y + 1, 1, 0xFFFF, 0);
      LCD_DrawLine(x + 14, y + 1, x + 14, y + 14, 1, 0xFFFF, 0);
      LCD_DrawLine(x + 14, y + 14, x + 1, y + 14, 1, 0xFFFF, 0);
      LCD_DrawLine(x + 1, y + 14, x + 1, y + 1, 1, 0xFFFF, 0);
      LCD_SetFont(Font6x8);
      LCD_DrawChar(x + 5, y + 4, uint32_t("CLAS"[b]));
    }
    x += 16;
  }
}

void SetEventBreakpointBit(int page, int line, int on) {
  int index = page * MAX_COMMANDS_PER_PAGE + line;
  if (page < 0 || line < 0 || line >= MAX_COMMANDS_PER_PAGE || index >= kBreakpointBits) return;
  if (on) breakpointBits[index >> 3] = uint8_t(breakpointBits[index >> 3] | (1 << (index & 7)));
  else breakpointBits[index >> 3] = uint8_t(breakpointBits[index >> 3] & ~(1 << (index & 7)));
  if (page == pageShown) EVT_SetLocalBreakMark(line, on);
}

int GetEventBreakpointBit(int page, int line) {
  int index = page * MAX_COMMANDS_PER_PAGE + line;
  if (page < 0 || line < 0 || line >= MAX_COMMANDS_PER_PAGE || index >= kBreakpointBits) return 0;
  return (breakpointBits[index >> 3] >> (index & 7)) & 1;
}

namespace {
const char* ShownPageName() {
  static char name[sizeof Page.header.name + 1];
  CopyName(name, Page.header.name, int(sizeof name));
  return name;
}
}  // namespace

int CallPageHandler(int kind) {
  if (OfflineRendering) return 0;
  return ScriptCallPageHandler(kind, CurrentPageNumber(), ShownPageName());
}

void CallOnPageUpdate(int line) {
  if (!OfflineRendering) ScriptCallPageUpdate(CurrentPageNumber(), ShownPageName(), line);
}

int LinesPerPage() { return linesPerPage; }

void SetLinesPerPage(int n) {
  LimitInt(&n, 1, MAX_COMMANDS_PER_PAGE);
  linesPerPage = n;
}

void SetPageSwitchReasonText(const char* text) { CopyName(reasonText, text ? text : "", sizeof reasonText); }

int CurrentPageNumber() { return pageShown; }
void SetCurrentPageNumber(int page) {
  pageShown = page;
  Page.header.pageNr = page;
}
int PageScanInterval() { return scanInterval; }
int PendingPageSwitch() { return pendingPage; }
void RequestPageSwitch(int page, const char* reason) {
  pendingPage = page;
  Page.pendingPage = page;
  SetPageSwitchReasonText(reason);
}
void ClearPendingPageSwitch() {
  pendingPage = -1;
  Page.pendingPage = -1;
}
// The main task leaves the page alone while the tool renders or checks pages itself in the working
// page, or the interpreter works on pages outside the main loop.
int DisplayDeferred() { return OfflineRendering || DisplayBusy ? 1 : 0; }
int PageShowsPageNumbers() { return (Page.header.flags & PFL_NO_UPDATE_KEYS_FULL) ? 1 : 0; }
int ScreenInverted() { return (Page.header.flags & PFL_INVERSE) || IntpInverseScreen ? 1 : 0; }
int PageCheckRunning() { return OfflineRendering ? 1 : 0; }
int StatusIconsEnabled() { return StatusIconMask != 0; }
void SetFunctionKeyPressed(int key) {
  SetPressedHotkey(key);
  // F1..F8 taken from the key FIFO report their press like the keys of the matrix
  if (key >= 59 && key <= 66) keys[key - 59].pressed = 1;
}
void SetCurrentKey(int key) { lastKeyCode = key; }
// Only a page number that is no page is remembered on the way into the menu, and the menu goes
// back to the page shown: nothing needs keeping.
void RememberPageForMenu(int) {}
namespace {
// Windows that display-line elements open: one slot per line. A slot is free while its context's
// marker is 0, reserved at 1, and holds a live window at GFX_MARKER.
MWin_Window lineWindows[MAX_COMMANDS_PER_PAGE];
}  // namespace

MWin_Window* AllocLineWindow() {
  for (MWin_Window& w : lineWindows) {
    if (w.ctx.marker != 0) continue;
    w.ctx.marker = 1;
    return &w;
  }
  return nullptr;
}

void CloseLineWindows() {
  for (int i = 0; i < MAX_COMMANDS_PER_PAGE; ++i) {
    MWin_Window& w = lineWindows[i];
    if (w.ctx.marker == 0) continue;
    if (w.ctx.marker == GFX_MARKER) {
      MWin_ShowWindow(&w, 0);
      MWin_DestroyWindow(&w);
    } else {
      LogMessage(127, "Orphaned window[%d] on display page ?", i);
    }
    w.ctx.marker = 0;
  }
}
int32_t CurrentLineValue(double* value, int* isFloat) {
  if (value) *value = 0;
  if (isFloat) *isFloat = 0;
  if (CurrentLineNr < 0 || CurrentLineNr >= MAX_COMMANDS_PER_PAGE) return 0;
  // The value the line fetched last: while its own expression is evaluated, the one before.
  const DisplayValue& v = Page.values[CurrentLineNr];
  if (!v.hasValue || v.kind == VK_STRING) return 0;
  if (v.kind == VK_FLOAT || v.kind == VK_DOUBLE) {
    if (value) *value = v.value;
    if (isFloat) *isFloat = 1;
  }
  return v.intValue;
}
int CurrentLineNumber() { return CurrentLineNr; }

int PAGE_GetLineButton(int line, LineButtonInfo* info) {
  std::memset(info, 0, sizeof *info);
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE || Page.lines[line].cmd.type != LINE_DISPLAY) return 0;
  if (!Page.lines[line].isButton) return 0;
  const ButtonStruct* b = BTN_ForLine(line);
  if (b->line != line) return 0;
  info->isButton = 1;
  info->hotKey = b->hotKey;
  info->toggle = (b->options & BTN_OPT_CHECK) ? 1 : 0;
  std::memcpy(info->action, b->reaction, sizeof info->action);
  return 1;
}

int PAGE_GetTouchArea(int line, int* x1, int* y1, int* x2, int* y2) {
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) return 0;
  const TouchArea& t = Page.touch[line];
  if (t.x1 == 0 && t.x2 == 0 && t.y1 == 0 && t.y2 == 0) return 0;
  *x1 = t.x1;
  *y1 = t.y1;
  *x2 = t.x2;
  *y2 = t.y2;
  return 1;
}

int PeekKeyPressed(int key) { return key >= 0 && key < kKeys ? keys[key].pressed : 0; }
int PeekKeyReleased(int key) { return key >= 0 && key < kKeys ? keys[key].released : 0; }

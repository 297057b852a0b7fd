// sim_selection.cpp — display-line selection from the emulated display (see sim_selection.h).
#include "shell/gui/sim_selection.h"

#include <cstdlib>

#include "debug/edited_object_mark.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/line_props_panel.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_undo.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"

SimSelectionHooks SimSelectionHook;
SimSelectionState SimSelection;

namespace {
bool Contains(const ObjectArea* a, int x, int y) {
  int x1 = a->x1 < a->x2 ? a->x1 : a->x2, x2 = a->x1 < a->x2 ? a->x2 : a->x1;
  int y1 = a->y1 < a->y2 ? a->y1 : a->y2, y2 = a->y1 < a->y2 ? a->y2 : a->y1;
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

bool IsDisplayLine(int line) {
  return line >= 0 && line < MAX_COMMANDS_PER_PAGE && Page.lines[line].cmd.type == LINE_DISPLAY;
}

void MarkArea(int n) {
  if (const ObjectArea* a = GetObjectArea(n)) {
    EditedObjectMark.x1 = a->x1 < a->x2 ? a->x1 : a->x2;
    EditedObjectMark.x2 = a->x1 < a->x2 ? a->x2 : a->x1;
    EditedObjectMark.y1 = a->y1 < a->y2 ? a->y1 : a->y2;
    EditedObjectMark.y2 = a->y1 < a->y2 ? a->y2 : a->y1;
  }
}

int Clamp(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }
}  // namespace

void SimSelection_Reset() { SimSelection = SimSelectionState{}; }

void SyncSelectionFromSimulator(LcdEmuMouseState* mouse) {
  if (!mouse) return;
  SimSelectionState& s = SimSelection;
  const int x = mouse->pressX, y = mouse->pressY;
  int hitLine = -1;
  // A right click into the picture opens the display-line insert menu there, in every run mode;
  // one that came while the menu could not open is not kept for later.
  const bool insertMenu = mouse->rightReleases != s.insertRequests;
  s.insertRequests = mouse->rightReleases;
  auto popupInsertMenu = [&] {
    if (insertMenu && SimSelectionHook.popupInsertMenu) SimSelectionHook.popupInsertMenu(mouse->rightLcdX, mouse->rightLcdY);
  };
  // A running touch terminal gets the left button as its finger, and nothing is selected.
  if (RunMode == 1 && TerminalConstants.touch_panel_s) {
    if (!mouse->rightPress) EmuMouse_FeedTouch(mouse);
    mouse->clickPending = 0;
    mouse->doubleClick = 0;
    popupInsertMenu();
    return;
  }

  if (mouse->clickPending) {
    // Repeated clicks on one spot step downwards through the overlapping areas.
    int start = std::abs(x - s.lastClickX) + std::abs(y - s.lastClickY) < 5 ? s.lastArea - 1 : MAX_OBJECT_AREAS - 1;
    if (start < 0 || start >= MAX_OBJECT_AREAS) start = MAX_OBJECT_AREAS - 1;
    int found = -1;
    for (int i = 0; i < MAX_OBJECT_AREAS; ++i) {
      int n = (start - i + MAX_OBJECT_AREAS) % MAX_OBJECT_AREAS;
      const ObjectArea* a = GetObjectArea(n);
      if (a && Contains(a, x, y)) {
        found = n;
        break;
      }
    }
    if (found >= 0) {
      const ObjectArea* a = GetObjectArea(found);
      hitLine = a->objectId;
      if (found != s.lastArea) {
        s.lastArea = found;
        SelectLineFromScreenElement(a->objectId, a->subItem);
      }
    } else {
      s.lastArea = -1;
    }
    if (s.lastArea >= 0) MarkArea(s.lastArea);
    s.lastClickX = x;
    s.lastClickY = y;
  }

  if (mouse->clickPending && hitLine >= 0) {
    s.selectedLine = hitLine;
    SetCurrentDisplayLine(hitLine, 1);
    s.dragging = 0;
  }
  if (mouse->doubleClick) {
    const bool running = RunMode == 1;
    if (running) SetRunMode(2);   // the lines stay put while they are edited
    int line = CurrentDisplayLine;
    if (IsDisplayLine(line)) {
      int kind = SimSelectionHook.elementKind ? SimSelectionHook.elementKind(line) : LinePropsFor(line).activeTab;
      if (SimSelectionHook.openElementDialog && ((kind == 2 && !running) || kind == 3 || kind == 4))
        SimSelectionHook.openElementDialog(kind);
    }
    if (line >= 0) SelectLineInPageGrids(line);
  } else if (!mouse->clickPending && mouse->buttonHeld && MarkEditedLineRequest && mouse->moved) {
    int line = CurrentDisplayLine;
    if (!IsDisplayLine(line)) {
      s.dragging = 0;
    } else if (s.dragging) {
      EEP_DisplDef& d = Page.lines[line].cmd.u.displ;
      int nx = Clamp(s.dragStartX + (mouse->heldX - mouse->pressX), TerminalConstants.display_width);
      int ny = Clamp(s.dragStartY + (mouse->heldY - mouse->pressY), TerminalConstants.display_height);
      // A mouse that wobbled back to where the line is changes nothing (a click on the LCD, a page
      // flipped by its "Next" text): only a moved line is a change of the application.
      if (nx != d.x || ny != d.y) {
        d.x = static_cast<int16_t>(nx);
        d.y = static_cast<int16_t>(ny);
        if (EEP_PageDef* page = CurrentPageNr >= 0 ? APPL_GetPage(CurrentPageNr) : nullptr) {
          page->lines[line].u.displ.x = d.x;
          page->lines[line].u.displ.y = d.y;
        }
        MarkProgramModified();
        PageDesign_View().RefreshDisplayLinesTab(0x05);
        PageDesign_View().ShowDisplayLineProps(line);
        PageDesign_View().RefreshCommandsGrid(0x01);
        PendingDisplayPage = CurrentPageNr;
      }
    } else {
      s.dragStartX = Page.lines[line].cmd.u.displ.x;
      s.dragStartY = Page.lines[line].cmd.u.displ.y;
      s.dragging = 1;
      // The page as it is before the drag: Undo of the Display Lines tab (and Ctrl+Z) brings the
      // line back, as after any other edit of it (a page left as it was stores no step).
      if (CurrentPageNr >= 0) PageUndo_Push(CurrentPageNr);
      if (RunMode == 1) SetRunMode(2);
      if (SimSelectionHook.leaveGraphicEditor) SimSelectionHook.leaveGraphicEditor();
    }
    mouse->moved = 0;
  }
  if (!mouse->buttonHeld) s.dragging = 0;
  mouse->clickPending = 0;
  mouse->doubleClick = 0;

  popupInsertMenu();
}

void SimSelection_UpdateMark(int markSwitch) {
  if (SimSelectionHook.graphicEditorShown && SimSelectionHook.graphicEditorShown()) return;
  int line = CurrentDisplayLine;
  if (line < 0 || line > 149) {
    EditedObjectMark.on = 0;
    return;
  }
  int area = SimSelection.lastArea;
  const ObjectArea* a = GetObjectArea(area);
  if (!a || a->objectId != line) area = FindObjectAreaById(line);
  MarkArea(area);
  EditedObjectMark.on = (area >= 0 && markSwitch && ToolSettings.MarkEditedLine) ? 1 : 0;
}

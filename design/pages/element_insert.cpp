// element_insert.cpp — the graphic page editor's insert modes: the new display line each mode
// writes at a press, its size and position, the dialog it opens, and the opening of an existing
// element for editing (the element dialogs, the polygon editor, the diagram group).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "design/pages/dialog_service.h"
#include "design/pages/list_fillers.h"
#include "design/pages/page_editor.h"
#include "link/line_templates.h"
#include "terminal/core/terminal_constants.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/canvas.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_driver.h"

namespace {

// Gives the noun phrase for the click hint, or nullptr for a mode outside 1..9, which makes
// SetInsertMode clear the hint. The German phrases are in the genitive because they follow "zum
// Einfügen".
const char* HintNoun(int mode) {
  bool de = LanguageCode == 49;
  switch (mode) {
    case 1: return de ? "einer Textanzeige" : "a text";
    case 2: return de ? "eines Icons" : "an icon";
    case 3: return de ? "eines Buttons" : "a button";
    case 4: return de ? "einer Balkenanzeige" : "a bargraph";
    case 5: return de ? "eines Diagramms" : "a diagram";
    case 6: return de ? "einer Tabelle" : "a table";
    case 7: return de ? "eines Polygons" : "a polygon";
    case 8: return de ? "eines Zeigerinstruments" : "an analog meter";
    case 9: return de ? "eines Canvas-Objekts" : "a canvas";
    default: return nullptr;
  }
}

std::string ShapeCaption(int shape, const std::string& vectorText) {
  switch (shape) {
    case 1: return "Insert Polyline";
    case 2: return "Empty Polygon";
    case 3: return "Filled Polygon";
    case 4: return "Insert Frame";
    case 5: return "Outlined Disk";
    case 6: return "Insert Arrow";
    case 7: return "Ins. Checkmark";
    case 8: return "Warning Sign";
    case 9:
    case 10: return "Vectorize '" + vectorText + "'";
    default: return "Insert Polygon";
  }
}

// Replaces only the format text, so position, size and the other display fields set earlier stay
// in the line.
void SetFormat(EEP_Command* line, const char* text) {
  // Cut to the field: a longer text keeps its beginning.
  size_t n = strnlen(text, sizeof line->u.displ.format - 1);
  std::memcpy(line->u.displ.format, text, n);
  line->u.displ.format[n] = 0;
}

// The prefix catches the whole diagram group: "\dia(", "\dia2(" and scale lines such as
// "\dia.sc.l(". The type is tested first because the display fields only count in a display line.
bool IsDiagramLine(const EEP_Command& l) {
  return l.type == LINE_DISPLAY && std::strncmp(l.u.displ.format, "\\dia", 4) == 0;
}

}  // namespace

// BusyCount stays raised through the whole call, the canvas list dialog included, and is lowered
// at the one exit; an early return added here would leave it raised.
void PageEditor::SetInsertMode(int mode) {
  ++BusyCount;
  bool allowed = EditingAllowed();
  if (mode != InsertMode || !allowed || RunMode != InsertModeRunMode) {
    MarkedToolButton = -1;
    InsertModeRunMode = RunMode;
  }
  std::string caption;
  const char* noun = nullptr;
  if (allowed) {
    // Mode 7 stands for several shapes, so its caption depends on ShapeToInsert and VectorText;
    // both must be set before the call.
    caption = mode == 7 ? ShapeCaption(ShapeToInsert, VectorText) : InsertModeCaption(mode);
    noun = HintNoun(mode);
    // Modes 0 to 5 mark the button of their own number, and those above share button 6: mode 9,
    // for example, marks 6.
    MarkedToolButton = mode <= 5 ? mode : 6;
    // A canvas is named before the press, because InsertAt writes CanvasName into the "\canvas"
    // command without asking again.
    if (mode == 9) {
      ListFill fill = ScriptSymbolItems(nullptr, 37);
      int index = 0;
      std::string label = EnglishOrGerman("(from the compiled script)", "(aus dem compilierten Script)");
      const char* title = EnglishOrGerman("Select a Canvas object", "Canvas-Objekt auswählen");
      if (Dialogs().SelectFromList(title, label.c_str(), fill.items, index) == IDOK && index >= 0 &&
          index < static_cast<int>(fill.items.size())) {
        CanvasName = fill.items[static_cast<size_t>(index)];
      } else {
        noun = nullptr;
        MarkedToolButton = -1;
      }
    }
  }
  if (noun) {
    SourceText = LanguageCode == 49 ? std::string("Klicken Sie zum Einfügen ") + noun + " in die Zeichenfläche"
                                    : std::string("Click into drawing area to insert ") + noun;
  } else {
    SourceText.clear();
  }
  // A real insert mode ends a running polygon edit; mode 0 leaves PolygonMode as it is.
  if (mode != 0) PolygonMode = 0;
  InsertMode = mode;
  StatusMode = allowed ? caption : std::string();
  --BusyCount;
}

// The shape is stored first since SetInsertMode(7) builds its caption from it.
void PageEditor::ChooseShape(int shape) {
  ShapeToInsert = shape;
  SetInsertMode(7);
}

// The text is held to 80 bytes on the way in and out. Cancel or an empty text ends in mode 0 and
// keeps the former VectorText and ShapeToInsert; otherwise both are stored before
// SetInsertMode(7), whose caption may quote them.
void PageEditor::AskVectorText(int shape) {
  bool de = LanguageCode == 49;
  std::string text = VectorText.substr(0, 80);
  int r = Dialogs().EditString(de ? "Vektorisierten Text einfügen" : "Insert vectorized text",
                               de ? "Bitte geben Sie den zu vektorisierenden Text ein." : "Enter text to be 'vectorized' below.",
                               de ? "Klicken Sie dann 'Ok' und platzieren das Objekt." : "Then click 'ok' and place the object.",
                               text, 80, 106);
  if (r == IDOK && !text.empty()) {
    VectorText = text.substr(0, 80);
    ShapeToInsert = shape;
    SetInsertMode(7);
  } else {
    SetInsertMode(0);
  }
}

// Makes up a press at the place of the last release. No real button is down and so no release will
// follow, which is why MouseHeld is cleared by hand.
void PageEditor::InsertAtLastRelease(int mode) {
  SetInsertMode(mode);
  MouseDown(true, false, LastReleaseX, LastReleaseY, MouseDownTick);
  MouseHeld = false;
}

// Builds the new line for the current mode, inserts it, opens its dialog where the mode has one,
// and drops back to mode 0. Returns the line's index, or -1 when no mode is set, editing is not
// allowed, a list was cancelled or InsertLine refused.
int PageEditor::InsertAt(int px, int py) {
  if (InsertMode <= 0 || !EditingAllowed()) return -1;
  EEP_Command line;
  // The line starts as a text element without a variable, which is all mode 1 needs; the other
  // modes replace its format or build the line anew.
  InitDisplayLineWithText(&line, "\\vvvvvv = *****.*");
  line.u.displ.varName[0] = 0;
  PolygonMode = 0;
  int x = px, y = py;
  if (SnapToGrid) {
    // Negative positions are raised to 0 only with snapping on, before the rounding; without it
    // the press position is stored as it came.
    x = SnapPos(std::max(x, 0));
    y = SnapPos(std::max(y, 0));
  }
  line.u.displ.x = static_cast<int16_t>(x);
  line.u.displ.y = static_cast<int16_t>(y);
  bool insert = true, dialog = true;
  int W = LCD_GetWidth(), H = LCD_GetHeight();
  // An element that takes the room from the press to the page's edges ends above the buttons lying
  // below it there (the page's own navigation buttons), unless that leaves it under its minimum.
  auto heightBelow = [&](int left, int top, int width, int height, int minimum) {
    // The bottom moves up as buttons are found, so the highest one below the top decides, whatever
    // the line order. With top 40, height 200 and a button at y 180, the bottom becomes 176 and
    // the height 136.
    int bottom = top + height;
    for (int i = 0; i < PE_LINES; ++i) {
      const ElementLayout& l = Layout[i];
      const EEP_Command& other = EditPage.lines[i];
      // A rectangle with its end before its start belongs to a line that has no place in the
      // layout, so it cannot limit anything.
      if (other.type != LINE_DISPLAY || l.x2 < l.x1 || l.y2 < l.y1) continue;
      const std::string format(other.u.displ.format, strnlen(other.u.displ.format, sizeof other.u.displ.format));
      if (GetLineElementKind(format.c_str(), 0) != ELEM_BUTTON) continue;
      if (l.y1 > top && l.y1 < bottom && l.x1 < left + width && l.x2 >= left) bottom = l.y1 - 4;
    }
    // With top 40, minimum 30 and a button at y 60, only 16 rows would be left, so the full height
    // is given back and the element overlaps the button.
    return bottom - top >= minimum ? bottom - top : height;
  };
  // Kept in a local because cases 2 and 5 set InsertMode to 0 while the code after the switch
  // still asks for the mode.
  int mode = InsertMode;
  char text[600];
  switch (mode) {
    case 1: break;
    case 2: {
      ListFill fill = IconNameItems(nullptr);
      int index = 0;
      dialog = false;
      insert = Dialogs().SelectFromList(TranslateString("Insert Icon"), TranslateString("   (only loaded icons are listed)"),
                                        fill.items, index) == IDOK &&
               index >= 0 && index < static_cast<int>(fill.items.size()) && !fill.items[size_t(index)].empty();
      if (insert) {
        std::snprintf(text, sizeof text, "\\i\"%s\"", fill.items[size_t(index)].c_str());
        InitDisplayLineWithText(&line, text);
      }
      InsertMode = 0;
      break;
    }
    case 3: InitNewButtonDisplayLine(&line); break;
    case 4:
      // With feature 3 the bar's size goes into the line's own width and height; without it the
      // size is the first two arguments of the command.
      if (TerminalSupportsFeature(3)) {
        SetFormat(&line, "\\bar($54,5,$BBEE,$1144,0,100)");
        line.u.displ.height = 20;
        // On a screen 320 wide, a press at 100 gives 212, and one at 310 gives 2, raised to 16.
        // The inner max keeps the upper bound from falling below 16, which std::clamp does not
        // allow.
        line.u.displ.width = static_cast<int16_t>(std::clamp(W - px - 8, 16, std::max(W, 16)));
      } else if (W < 256) {
        SetFormat(&line, "\\bar(20,20,$54,5,$FFFF,$1144,0,100)");
      } else {
        SetFormat(&line, "\\bar(120,16,$54,5,$BBEE,$1144,0,100)");
      }
      break;
    case 5: {
      InsertMode = 0;
      int w = std::max(W - px - 10, 80), h = std::max(H - py - 10, 30);
      h = heightBelow(x, y, w, h, 30);
      // Newer firmware gets "\dia2" with the size in the line's fields; older firmware gets "\dia"
      // with width and height as leading arguments.
      if (TerminalConstants.firmware_comp_date >= 20150602) {
        SetFormat(&line, "\\dia2(1,1,2,16,100ms)");
        line.u.displ.width = static_cast<int16_t>(w);
        line.u.displ.height = static_cast<int16_t>(h);
      } else {
        std::snprintf(text, sizeof text, "\\dia(%d,%d,1,1,2,16,30)", w, h);
        SetFormat(&line, text);
      }
      break;
    }
    case 6:
      InitTableDisplayLine(&line, x, y);
      line.u.displ.height = static_cast<int16_t>(heightBelow(x, y, line.u.displ.width, line.u.displ.height, 24));
      dialog = false;
      break;
    case 7:
      CreatePolylineElement(&line, ShapeToInsert, x, VectorText.c_str(), 1, 100, 100, y);
      dialog = false;
      break;
    case 8: {
      // At least 80 x 30; a click near the right or bottom edge moves the meter in so that it
      // stays on the screen rather than reaching beyond it.
      const int w = std::max(W - x - 10, 80);
      // With W 320 and a press at 300, the width is 80 and the left edge moves to 240. The outer
      // max keeps the corner at 0 on a screen smaller than the meter.
      const int left = std::max(0, std::min(x, W - w));
      int h = std::max(H - y - 10, 30);
      const int top = std::max(0, std::min(y, H - h));
      h = heightBelow(left, top, w, h, 30);
      InitMeterDisplayLine(&line, left, top, w, h);
      break;
    }
    case 9: {
      std::snprintf(text, sizeof text, "\\canvas(\"%s\")", CanvasName.c_str());
      SetFormat(&line, text);
      int w = W - px - 8, h = H - py - 8;
      bool ownSize = false;
      // A canvas that is found with a size of its own keeps it, limited to the screen, and is not
      // shortened for a button; otherwise it fills the room from the press to the edges.
      if (tCanvas* c = Canvas_FindByName(CanvasName.c_str()); c && c->width > 0 && c->height > 0) {
        w = c->width;
        h = c->height;
        ownSize = true;
      }
      line.u.displ.width = static_cast<int16_t>(std::clamp(w, 2, std::max(W, 2)));
      line.u.displ.height = static_cast<int16_t>(std::clamp(h, 2, std::max(H, 2)));
      if (!ownSize)
        line.u.displ.height = static_cast<int16_t>(heightBelow(x, y, line.u.displ.width, line.u.displ.height, 2));
      break;
    }
    default: insert = false; break;
  }
  int index = -1;
  if (insert) {
    // Taken before the first InsertLine, so the copy holds the page without the new element and
    // without a diagram's scale lines.
    PushUndo();
    if (line.u.displ.x == 0 && line.u.displ.y == 0) {
      line.u.displ.x = static_cast<int16_t>(x);
      line.u.displ.y = static_cast<int16_t>(y);
    }
    index = InsertLine(-1, LINE_DISPLAY, &line);
    PageModified = true;
    if (index >= 0) {
      SelectElement(index, 0);
      // A new diagram gets a left and a bottom scale as lines of their own, at position 0,0. The
      // index returned stays that of the main diagram line.
      if (mode == 5) {
        for (const char* scale : {"\\dia.sc.l(1,32,0,100)", "\\dia.sc.b(1,16,0,100)"}) {
          EEP_Command s;
          InitDisplayLineWithText(&s, scale);
          s.u.displ.x = s.u.displ.y = 0;
          InsertLine(-1, LINE_DISPLAY, &s);
        }
      }
      Render(3);
      if (dialog && EditElement(index, true)) Render(3);
    }
  }
  SetInsertMode(0);   // an insert mode serves for one insertion
  // Comes after SetInsertMode(0), which clears SourceText and sets StatusMode anew.
  if (index >= 0) ShowStatus(index, -1);
  UpdateToolButtons();
  return index;
}

// Picks the editor by element kind and returns nonzero if the element was changed. Tables and
// meters have no dialog here: JumpToLine takes the user to their line, and 0 is returned without a
// redraw.
int PageEditor::EditElement(int line, bool noPointEditor) {
  if (line < 0 || line >= PE_LINES || EditPage.lines[line].type != LINE_DISPLAY) return 0;
  const EEP_DisplDef& d = EditPage.lines[line].u.displ;
  // The length is bounded by the field, so a format filling it to the last byte is still read
  // within it; the string adds the terminator.
  const std::string text(d.format, strnlen(d.format, sizeof d.format));
  const char* fs = text.c_str();
  int kind = GetLineElementKind(fs, 0);
  int result = 0;
  auto dialog = [&](const char* k) { return ElementDialog ? ElementDialog(*this, k, line) : 0; };
  switch (kind) {
    case ELEM_ICON: result = dialog("icon"); break;
    case ELEM_BUTTON: result = dialog("button"); break;
    case ELEM_BAR: result = dialog("bar"); break;
    case ELEM_DIAGRAM: result = EditDiagramElements(line); break;
    case ELEM_TABLE:
    case ELEM_METER:
      if (JumpToLine) JumpToLine(*this, line);
      return 0;
    case ELEM_POLYLINE:
      // A "\li" polygon toggles its point editor: a call during a polygon edit ends that edit and
      // returns 0. With noPointEditor, or for another polyline command, the text dialog opens.
      if (std::strncmp(fs, "\\li", 3) == 0 && !noPointEditor) {
        if (PolygonMode != 0) EndPolygonEdit();
        else result = StartPolygonEdit(line, 1);
        break;
      }
      result = dialog("text");
      break;
    case ELEM_TEXT:
    case ELEM_PANEL:
    case ELEM_CANVAS: result = dialog("text"); break;
    default: return 0;
  }
  if (result) PageModified = true;
  Render(3);
  UpdateToolButtons();
  DblClickGuardTicks = 2;
  return result;
}

// Edits the diagram lines of the whole page as one group, whichever of them was chosen. The dialog
// gets copies, so a cancel or an unset DiagramDialog leaves the page untouched.
int PageEditor::EditDiagramElements(int line) {
  std::vector<int> indexes;
  std::vector<EEP_Command> lines;
  int limit = std::min(TerminalConstants.max_commands_per_page > 0 ? TerminalConstants.max_commands_per_page : PE_LINES,
                       PE_LINES);
  for (int i = 0; i < limit; ++i)
    if (IsDiagramLine(EditPage.lines[i])) {
      indexes.push_back(i);
      lines.push_back(EditPage.lines[i]);
    }
  std::vector<EEP_Command> old = lines;
  if (!DiagramDialog || !DiagramDialog(*this, lines)) return 0;
  int start = indexes.empty() ? line : indexes.front();
  // A page without room for the whole new group keeps its old group.
  auto before = std::make_unique<EEP_PageDef>(EditPage);
  // Runs from the end down, so that a deletion which closes the gap cannot carry an unchecked line
  // past the loop.
  for (int i = PE_LINES - 1; i >= 0; --i)
    if (IsDiagramLine(EditPage.lines[i])) DeleteLine(i, LINE_DISPLAY, true);
  for (size_t m = 0; m < lines.size() && m < 18; ++m) {
    EEP_Command l = lines[m];
    l.type = LINE_DISPLAY;
    if (InsertLine(start + static_cast<int>(m), LINE_DISPLAY, &l) < 0) {
      EditPage = *before;
      LogMessage(63, "%s", TranslateString("Error: Cannot insert new diagram definition line."));
      return 0;
    }
  }
  PageModified = true;
  return 1;
}

// page_editor.h — the graphic page editor without its window: a private copy of one display page,
// rendered by the terminal's own display interpreter into the LCD frame buffer and converted into a
// 32-bit picture with the editor's marks; the per-line layout found by the render, hit tests, the
// selection, moving and sizing on the snap grid, the press-move-release cycle, keys, the undo and
// redo rings of whole page states and the editor's own clipboard of display lines.
// Rules a caller must know:
// - Changes of the page copy are refused silently unless EditingAllowed() (active editor, terminal
//   stopped or running without page switching); rendering does not need it.
// - Render() borrows the interpreter's working page, text cursor and frame buffer for its own length
//   and gives the page and cursor back; it never runs inside UpdatePage or inside another render.
// - Mouse handlers take image coordinates and the time in milliseconds, so a caller (or a test)
//   decides what "300 ms later" means.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debug/edited_object_mark.h"
#include "link/line_templates.h"
#include "terminal/core/app_data.h"
#include "terminal/display/button.h"
#include "terminal/display/object_areas.h"

struct DisplayPage;
struct PolyLineDef;

constexpr int PE_LINES = MAX_COMMANDS_PER_PAGE;   // 150
constexpr int PE_UNDO_SLOTS = 20, PE_REDO_SLOTS = 10;
constexpr int PE_KEY_SHIFT = 4, PE_KEY_CTRL = 8;

struct ElementLayout {
  int32_t x1, y1, x2, y2;          // drawn rectangle at the last render (x2 < x1: nothing drawn)
  char label[84];
  ButtonStruct button;
  IconCommandInfo icons;
  int32_t kind;
  int32_t selected;
  int32_t moveStartX, moveStartY, moveStartW, moveStartH;
};

struct PageEditSnapshot {
  EEP_PageDef page;
  ElementLayout layout[PE_LINES];
};

struct PageClipEntry {
  EEP_Command line;
  int32_t width, height;
};


// Tool-button states computed by UpdateToolButtons.
// Enabled states of the context menu's clipboard and "Properties" items.
struct PageEditorMenuState {
  bool cut = false, copy = false, paste = false, properties = false;
  bool insertText = false, insertPolygons = false, polygon = false;
  std::string insertTextCaption = "Insert Text";
  std::string polygonCaption = "Polygon : Move / Resize";
  int polygonChecked = 0;   // the checked item of "Polygon": the mode 0..3, -1 none
};

struct PageEditorButtons {
  bool insertEnabled = false;      // text, button, bar graph, diagram, other
  bool iconEnabled = false;
  std::string iconHint = "insert an ICON";
  bool cut = false, copy = false, paste = false, undo = false, redo = false;
};

class PageEditor {
public:
  PageEditor();
  ~PageEditor();

  // Options (ini keys EditorSnapToGrid, EditorShowGrid; the emulator marker option).
  bool SnapToGrid = true;
  bool ShowGrid = true;
  bool MarkEditedLine = false;

  // Page copy.
  int  LoadPage(int page, const EEP_PageDef* source);
  bool TakePage(int page, EEP_PageDef* destination);
  // Another application took the place of the one whose page the editor holds: the copy, its
  // undo and redo steps and its page number go, so that nothing of it reaches the new one.
  void Forget();
  // The copy and its undo steps belong to an application that has been replaced since they were
  // taken (the terminal's application generation moved on): nothing of them may be written back.
  bool HoldsReplacedApplication() const;
  bool SetActive(bool active);
  bool EditingAllowed() const;
  int  FindFreeLine(int lineType) const;
  int  InsertLine(int index, int lineType, const EEP_Command* templ);
  int  DeleteLine(int index, int lineType, bool copy);

  // Rendering (flags 1 picture, 2 also the element list).
  void Render(int flags);
  // The picture for an image of the given size: stretched or centred LCD picture, grid and
  // selection rectangle tinted on top. Sets the shown size and offsets used by ScreenToLcd.
  const std::vector<uint32_t>& ComposeImage(int imageWidth, int imageHeight);
  bool ScreenToLcd(int X, int Y, int* x, int* y) const;
  int  LcdToScreenX(int x) const;
  int  LcdToScreenY(int y) const;
  void UpdateToolButtons();
  void ShowStatus(int line, int point);

  // Selection, moving and sizing.
  int  HitTest(int x, int y) const;
  int  CountSelected() const;
  int  FirstSelected() const;
  bool DeselectAll();
  bool SelectElement(int line, int how);
  bool PrepareMove();
  void MoveElement(int line, int dy, int dx);
  void ResizeElement(int line, int dy, int dx);
  void MouseDown(bool left, bool ctrl, int X, int Y, uint32_t ms);
  void MouseMove(int X, int Y, uint32_t ms);
  void MouseUp(bool left, int X, int Y, uint32_t ms);
  // The button is seen up without its release (a dialog took it): end the press as a release would,
  // without its click.
  void ReleaseLost();
  // Returns 1 to request a mode switch to no_goto was made; runs the element's dialog hook.
  void DoubleClick();
  // "Properties": as a double-click, but the mouse state stays and a polygon opens its text dialog.
  void EditProperties();
  PageEditorMenuState ContextMenuState() const;
  int  HandleKey(int key, int flags);
  int  HandleWheel(int delta);
  void SetSnapToGrid(bool on);   // the check box: snaps the selected elements when switched on
  void ChooseListItem(const std::string& text);

  // Undo, redo, clipboard.
  void PushUndo();
  void PushRedo();
  void ClearUndo();
  void ClearRedo();
  void Undo();
  void Redo();
  void DeleteSelected();
  void CopySelected();
  void PasteClipboard();
  void ClearClipboard() { ClipCount = 0; }
  int  AppendToClipboard(const EEP_Command* line, int width, int height);
  const PageClipEntry* GetClipEntry(int n) const;

  static int SnapPos(int v) { return (v + 3) & 0x7FF8; }
  static int SnapSize(int v) { return (v + 2) & 0x7FFC; }

  // State.
  int BusyCount = 0;
  int DblClickGuardTicks = 0;
  bool MouseHeld = false;
  uint32_t MouseDownTick = 0;
  int MouseDownX = 0, MouseDownY = 0, MouseX = 0, MouseY = 0;
  bool Moving = false, RubberBandArmed = false, RubberBandShown = false;
  int RubberBand[4] = {0, 0, 0, 0};
  int DragAnchorX = 0, DragAnchorY = 0;
  int SizeHandleX = -1, SizeHandleY = -1, SizeHandleLine = -1;
  bool Sizing = false, UndoPending = false;
  int ClipCount = 0;
  int InsertPointX = -1, InsertPointY = -1;
  int ShownWidth = 0, ShownHeight = 0, ImageOffsetX = 0, ImageOffsetY = 0;
  int LastImageWidth = -1, LastImageHeight = -1;
  ElementLayout Layout[PE_LINES];
  EEP_PageDef EditPage;
  int PolygonLine = -1, SelectedPoint = 0;
  bool InRedo = false;
  int UndoHead = 0, UndoCount = 0, RedoHead = 0, RedoCount = 0;
  bool PageModified = false, EditorActive = false;
  int InsertMode = -1;
  int PolygonMode = 0;      // 0 while the polygon editor is off
  int WheelDirection = 0;   // the last wheel step offered: +1, -1 or 0
  int EditPageNr = -1;
  uint32_t Application = 0;   // the application generation EditPage and the undo steps come from

  // The LCD-sized picture of the last render and the composed image.
  int PictureWidth = 0, PictureHeight = 0;
  std::vector<uint32_t> Picture;
  std::vector<uint32_t> Image;
  int ImageWidth = 0, ImageHeight = 0;
  // Element list, status texts and buttons.
  std::vector<std::string> ListItems;
  int ListIndex = -1;
  std::string StatusCoord, StatusSize, StatusMode, SourceText;
  int SourceMarkFrom = -1, SourceMarkTo = -1;   // the marked point inside SourceText (-1: none)
  PageEditorButtons Buttons;
  // Called for a double-click or "Properties" on an element; non-zero when the element changed.
  // Without it the editor's own EditElement runs.
  int (*EditElementHook)(PageEditor* editor, int line, int how) = nullptr;

  // Inserting and opening elements (element_insert.cpp).
  int ShapeToInsert = 4;
  std::string VectorText, CanvasName;
  int InsertModeRunMode = -1;
  int MarkedToolButton = -1;      // 0 arrow, 1..5 text .. diagram, 6 "insert other"; -1 none
  // The element dialogs of the window: kind "text", "button", "icon" or "bar" for a line of
  // EditPage; 1 when the dialog closed with OK. Unset: Cancel.
  std::function<int(PageEditor&, const char* kind, int line)> ElementDialog;
  // The diagram dialog over the page's "\dia" lines in page order: false on Cancel, else lines
  // holds the new group (at most 18 lines).
  std::function<bool(PageEditor&, std::vector<EEP_Command>& lines)> DiagramDialog;
  // The main window takes over a table or meter line.
  std::function<void(PageEditor&, int line)> JumpToLine;
  void SetInsertMode(int mode);
  void ChooseShape(int shape);                 // a shape item of the menus: ShapeToInsert, then mode 7
  void AskVectorText(int shape);
  int  InsertAt(int px, int py);               // a left press at LCD (px, py) in an insert mode; the line
  void InsertAtLastRelease(int mode);          // the items that insert at once
  int  EditElement(int line, bool noPointEditor);
  int  EditDiagramElements(int line);
  int  LastReleaseX = -1, LastReleaseY = -1;   // image position of the last mouse release

  // Polygon editor (polygon_editor.cpp).
  int  PolyOrigWidth = 0, PolyOrigHeight = 0;
  bool PointByKeyboard = false, PointDragging = false;
  int  HoverPoint = -1, SegmentEndPoint = -1;
  std::string StatusPoint;        // Pnl_Size texts of the polygon editor
  PolyLineDef& PolyDef();
  int  OpenPolygon(int line);
  int  StartPolygonEdit(int line, int mode);
  void SelectPolygonMode(int mode);
  int  EndPolygonEdit();
  void ApplyPolygon(int flags);
  int  NearestPoint(int x, int y, int* distance) const;
  int  StepSelectedPoint(int direction);
  void SelectPoint(int k);
  bool PolygonPress(int x, int y);            // true: the polygon line counts as hit (a point drag)
  bool FirstPointIntoEmptyGroup(int x, int y);  // relative to the element; true when it was put there
  void PolygonDrag(int x, int y);
  void PolygonHover(int x, int y);
  std::string PolygonMenuCaption() const;
  void DrawPolygonPoints();                   // the point squares and the rubber line of the render

private:
  void ClearLayouts();
  void ApplySnapshot(const PageEditSnapshot& s);
  void TakeSnapshot(PageEditSnapshot* s) const;
  void DrawMarks();
  void SetPixel(int x, int y, uint32_t colour);
  void HLine(int x1, int x2, int y, uint32_t colour);
  void VLine(int x, int y1, int y2, uint32_t colour);
  int LcdW() const;
  int LcdH() const;

  std::unique_ptr<PageEditSnapshot[]> undo_;
  std::unique_ptr<PageEditSnapshot[]> redo_;
  std::unique_ptr<PageClipEntry[]> clip_;
  std::unique_ptr<DisplayPage> savedPage_;
  std::unique_ptr<PolyLineDef> polyDef_;
  std::unique_ptr<int32_t[]> polyBase_;       // x, y, width and selected flag per point at opening
  bool rendering_ = false;
  std::vector<uint8_t> frameSave_;
  std::vector<ObjectArea> areaSave_;
};

// Copies of both LCD frame buffers (whole blocks), and putting them back.
void SaveFrameBuffers(std::vector<uint8_t>& save);
void RestoreFrameBuffers(const std::vector<uint8_t>& save);
// A copy of the terminal's table of drawn objects, and putting it back as it was.
void SaveObjectAreas(std::vector<ObjectArea>& save);
void RestoreObjectAreas(const std::vector<ObjectArea>& save);

// Adds the deltas to every channel of the rectangle of a 32-bit picture; a channel that would reach
// 256 takes value - delta instead, a negative result becomes 0.
void TintRect(std::vector<uint32_t>& picture, int width, int height, int x1, int y1, int x2, int y2,
              int dr, int dg, int db);
// The element list's kind names, "TEXT" .. "CANVAS"; "?" outside 0..9.
const char* ElementKindName(int kind);
// Digit places and decimals of a format text, counted outside parentheses.
void CountDigitPlaces(const char* text, int* digits, int* decimals);
const char* InsertModeCaption(int mode);
// "Edit Pts" .. "Edit Poly" in the interface language; "" for 0.
const char* PolygonModeCaption(int mode);

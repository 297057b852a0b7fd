// element_insert_tools.cpp — insert tools, menus and element dialogs of the graphic page editor.
#include "design/pages/gui/element_insert_tools.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QToolButton>
#include <cstring>

#include "design/pages/diagram_edit.h"
#include "design/pages/gui/bargraph_dlg.h"
#include "design/pages/gui/element_dialogs_qt.h"
#include "design/pages/gui/page_editor_frame.h"
#include "design/pages/page_design_state.h"
#include "shell/translation.h"

namespace {

// Connects the graphic page editor's tool buttons and menus to its PageEditor model.
// InstallInsertTools runs first: it gives the model callbacks that open the element dialogs, then
// builds the popup and context menu entries. A choice goes through Item, which runs a model call
// and then f->Sync(), so the frame catches up after the model has changed. State flows back in the
// other direction: SyncInsertTools copies the marked tool into the buttons, and
// InsertToolsMenuPopup copies the model's menu state into the context menu. Both menus are looked
// up by object name, so these names must stay the same in all functions.
QAction* Item(QMenu* menu, const char* name, const char* text, TPageEditorFrame* f, std::function<void()> run) {
  QAction* a = menu->addAction(QString::fromUtf8(TranslateString(text)));
  a->setObjectName(name);
  QObject::connect(a, &QAction::triggered, f, [f, run] {
    run();
    f->Sync();
  });
  return a;
}

}  // namespace

// Finds the popup by its object name, so the result is null until InstallInsertTools has created
// the menu.
QMenu* InsertOtherMenu(TPageEditorFrame* f) { return f->findChild<QMenu*>("PM_InsertOther"); }

// The frame's tool buttons and its ContextMenu must exist before this call, because they are used
// here without a null check. A second call would add the entries and connections again.
void InstallInsertTools(TPageEditorFrame* f) {
  PageEditor& m = f->Model();
  // The element dialogs edit the line inside the editor's copy; the picture follows every change.
  m.ElementDialog = [f](PageEditor& ed, const char* kind, int line) -> int {
    auto changed = [f](ElementDialogModel&) {
      f->Model().Render(1);
      f->Image1->update();
    };
    if (!std::strcmp(kind, "button")) return ButtonEditDlg(f)->Execute(&ed.EditPage, line, f, changed);
    if (!std::strcmp(kind, "text")) return TextEditDlg(f)->Execute(&ed.EditPage, line, f, changed);
    if (!std::strcmp(kind, "icon")) return IconSelectDlg(f)->Execute(&ed.EditPage, line, f, changed);
    // The bar dialog gets no change callback, so the Render and update above are not triggered
    // from it. A kind that matches none of the four strings returns 0 and opens nothing.
    if (!std::strcmp(kind, "bar")) return BargraphDlgForm(f)->Execute(&ed.EditPage, line);
    return 0;
  };
  m.DiagramDialog = [](PageEditor&, std::vector<EEP_Command>& lines) { return EditDiagramGroupLines(lines); };
  m.JumpToLine = [](PageEditor&, int line) { JumpFromEditorToLine(line); };

  const std::pair<QToolButton*, int> modes[] = {{f->Btn_Arrow, 0},  {f->Btn_Text, 1},     {f->Btn_Icon, 2},
                                                {f->Btn_Button, 3}, {f->Btn_Bargraph, 4}, {f->Btn_Diagram, 5}};
  for (auto [button, mode] : modes) {
    button->setCheckable(true);
    if (mode == 0) continue;   // the frame's own handler
    // The init capture copies the mode, because a structured binding cannot be captured by its
    // plain name in C++17. A reference would dangle once the loop has ended.
    QObject::connect(button, &QToolButton::clicked, f, [f, mode = mode] {
      f->Model().SetInsertMode(mode);
      f->Sync();
    });
  }
  f->Btn_InsertOther->setCheckable(true);

  auto* other = new QMenu(f);
  other->setObjectName("PM_InsertOther");
  // Returns a handler that holds its own copies of the frame pointer and the mode, since this
  // helper is gone when the menu entry is chosen. The handler inserts at the last release point,
  // while entries calling SetInsertMode only switch the tool.
  auto at = [f](int mode) {
    return [f, mode] { f->Model().InsertAtLastRelease(mode); };
  };
  auto shape = [f](int s) {
    return [f, s] { f->Model().ChooseShape(s); };
  };
  Item(other, "PM_InsertText2", "Insert Text", f, at(1));
  Item(other, "PM_InsertTable2", "Insert Table", f, [f] { f->Model().SetInsertMode(6); });
  Item(other, "PM_InsertButton2", "Insert Button", f, [f] { f->Model().SetInsertMode(3); });
  Item(other, "PM_InsertPolyLine2", "Insert Polyline", f, shape(1));
  Item(other, "PM_AddClosedPolygon2", "Insert closed Polygon", f, shape(2));
  Item(other, "PM_AddFilledPolygon2", "Insert filled Polygon", f, shape(3));
  QMenu* predefined = other->addMenu(TranslateString("Insert predefined vector graphics"));
  predefined->setObjectName("PM_InsertPredefinedShape");
  Item(predefined, "PM_InsFrameRect", "Frame rectangle", f, shape(4));
  Item(predefined, "PM_InsOutlinedDisk", "Outlined filled disk", f, shape(5));
  Item(predefined, "PM_InsArrowRight", "Arrow right", f, shape(6));
  Item(predefined, "PM_InsCheckmark", "Checkmark", f, shape(7));
  Item(predefined, "PM_InsWarnSign", "Warning sign", f, shape(8));
  Item(predefined, "PM_InsertVectorizedText", "Vectorized text, 'simplex' font  ...", f, [f] { f->Model().AskVectorText(9); });
  Item(predefined, "PM_InsertVectorizedText2", "Vectorized text, 'duplex' font  ...", f, [f] { f->Model().AskVectorText(10); });
  Item(other, "PM_InsertAnalogMeter", "Insert an analog meter / &pointer instrument", f, at(8));
  Item(other, "PM_InsertCanvasObject", "Insert a tCanvas object (pick from script)", f, at(9));
  QObject::connect(other, &QMenu::aboutToShow, f, [f, other, predefined] {
    PageEditor& ed = f->Model();
    bool I = ed.EditingAllowed() && ed.FindFreeLine(1) >= 0;
    for (const char* n : {"PM_InsertText2", "PM_InsertTable2", "PM_InsertPolyLine2", "PM_AddClosedPolygon2",
                          "PM_AddFilledPolygon2"})
      if (QAction* a = other->findChild<QAction*>(n)) a->setEnabled(I);
    predefined->setEnabled(I);
  });
  // Shared by the tool button and the context menu's last entry. Without a free line or the right
  // to edit, the click opens no menu at all.
  auto openOther = [f, other] {
    PageEditor& ed = f->Model();
    if (ed.EditingAllowed() && ed.FindFreeLine(1) >= 0) other->popup(QCursor::pos());
  };
  QObject::connect(f->Btn_InsertOther, &QToolButton::clicked, f, openOther);

  QMenu* c = f->ContextMenu;
  Item(c, "PM_InsertText", "Insert Text", f, at(1));
  Item(c, "PM_InsertButton", "Insert Button", f, at(3));
  Item(c, "PM_InsertPolyLine", "Insert Polyline", f, shape(1));
  Item(c, "PM_AddClosedPolygon", "Insert closed Polygon", f, shape(2));
  Item(c, "PM_AddFilledPolygon", "Insert filled Polygon", f, shape(3));
  QMenu* poly = c->addMenu("Polygon");
  poly->setObjectName("PM_Polygon");
  const std::pair<const char*, const char*> polyItems[] = {{"PM_Poly_MoveResize", "Move / Resize"},
                                                           {"PM_Poly_EditPoints", "Move points"},
                                                           {"PM_Poly_DeletePoint", "Delete points"},
                                                           {"PM_Poly_InsertPoint", "Insert points"},
                                                           {"PM_Poly_AppendPoint", "Append points"}};
  // The index is the polygon mode: 0 leaves polygon editing, 1 to 4 select a mode, so "Delete
  // points" passes 2. The order of polyItems therefore must not change alone. Appending (4) gets
  // no check mark, which matches the four names ticked in InsertToolsMenuPopup.
  for (int mode = 0; mode < 5; ++mode) {
    QAction* a = Item(poly, polyItems[mode].first, polyItems[mode].second, f, [f, mode] {
      if (mode == 0) f->Model().EndPolygonEdit();
      else f->Model().SelectPolygonMode(mode);
      f->Model().Render(1);
    });
    a->setCheckable(mode < 4);
  }
  QAction* more = c->addAction(TranslateString("Insert other ..."));
  more->setObjectName("PM_InsertOther2");
  QObject::connect(more, &QAction::triggered, f, openOther);
}

// A button's place in the array is its MarkedToolButton value: 3 checks Btn_Button and unchecks
// the other six, and a value outside 0 to 6 leaves all unchecked. setChecked does not emit
// clicked, so this cannot start an insert mode by itself.
void SyncInsertTools(TPageEditorFrame* f) {
  const PageEditor& m = f->Model();
  QToolButton* buttons[] = {f->Btn_Arrow, f->Btn_Text, f->Btn_Icon, f->Btn_Button, f->Btn_Bargraph, f->Btn_Diagram,
                            f->Btn_InsertOther};
  for (int i = 0; i < 7; ++i) buttons[i]->setChecked(m.MarkedToolButton == i);
}

// Meant to run before the context menu shows. The state is taken once, so captions, enabling and
// check marks all describe the same moment.
void InsertToolsMenuPopup(TPageEditorFrame* f) {
  PageEditorMenuState s = f->Model().ContextMenuState();
  QMenu* c = f->ContextMenu;
  if (QAction* a = c->findChild<QAction*>("PM_InsertText")) {
    a->setEnabled(s.insertText);
    a->setText(QString::fromUtf8(s.insertTextCaption.c_str()));
  }
  for (const char* n : {"PM_InsertPolyLine", "PM_AddClosedPolygon", "PM_AddFilledPolygon"})
    if (QAction* a = c->findChild<QAction*>(n)) a->setEnabled(s.insertPolygons);
  if (QMenu* poly = c->findChild<QMenu*>("PM_Polygon")) {
    poly->setEnabled(s.polygon);
    poly->setTitle(QString::fromUtf8(s.polygonCaption.c_str()));
    // The order must follow the polygon modes: polygonChecked 1 ticks "Move points" and clears the
    // other three, undoing the toggle a checkable action makes when clicked.
    const char* names[] = {"PM_Poly_MoveResize", "PM_Poly_EditPoints", "PM_Poly_DeletePoint", "PM_Poly_InsertPoint"};
    for (int i = 0; i < 4; ++i)
      if (QAction* a = poly->findChild<QAction*>(names[i])) a->setChecked(s.polygonChecked == i);
  }
}

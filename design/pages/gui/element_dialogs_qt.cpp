// element_dialogs_qt.cpp — the element dialogs' and the character picker's widgets.
#include "design/pages/gui/element_dialogs_qt.h"

#include "design/pages/gui/bargraph_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <vector>

#include "design/pages/button_icon_props.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "terminal/core/app_data.h"
#include "design/pages/gui/color_picker.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/gui/list_widgets.h"
#include "link/editor_helpers.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/intp_text.h"
#include "terminal/host/sim_host.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/new_reaction_dlg.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/translation.h"

namespace {
// The byte count goes along, so a zero byte inside the string does not cut the text short.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str(), static_cast<int>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// The object name is the handle by which code outside can find the field. A maxLength of 0 leaves
// Qt's own limit in place instead of making a field that takes no text.
QLineEdit* Edit(QWidget* parent, const char* name, int maxLength = 0) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  if (maxLength > 0) e->setMaxLength(maxLength);
  return e;
}
QCheckBox* Check(QWidget* parent, const char* name, const char* text) {
  auto* c = new QCheckBox(QString::fromUtf8(text), parent);
  c->setObjectName(name);
  return c;
}
QLabel* Label(QWidget* parent, const char* text) { return new QLabel(QString::fromUtf8(text), parent); }
// An equal text is left alone because setText, even with the same words, moves the cursor to the
// end and drops the selection and the undo steps. The modified flag is left alone too, which
// Execute has to allow for.
void SetText(QLineEdit* e, const std::string& s) {
  if (e->text() != Q(s)) e->setText(Q(s));
}
// The list of the target's key names; the chosen one goes into the edit, whose change applies it.
void PickHotkey(QLineEdit* edit, const char* caption, int helpTopic) {
  std::vector<std::string> names;
  int index = -1;
  std::string current = S(edit->text());
  // The table ends with a null pointer; a null table gives an empty list.
  for (const char* const* n = GetTerminalKeyNames(); n && *n; ++n) {
    // The first name that begins with the field's present text is preselected: with "F" in the
    // field and "F1", "F2" in the table, index stops at "F1". An empty field preselects nothing,
    // since every name begins with an empty text.
    if (!current.empty() && std::string(*n).rfind(current, 0) == 0 && index < 0) index = static_cast<int>(names.size());
    names.emplace_back(*n);
  }
  // The list hands the choice back through index. It can still be -1 after OK when nothing was
  // chosen, so the range is checked before names is read.
  if (Dialogs().SelectFromList(TranslateString(caption), "", names, index, helpTopic) == IDOK && index >= 0 &&
      index < static_cast<int>(names.size()))
    edit->setText(Q(names[size_t(index)]));
}
}  // namespace

// ---- shared ----

TElementDialogBase::TElementDialogBase(QWidget* parent, ElementDialogModel& model, const char* name, const char* caption)
    : QDialog(parent), model_(model) {
  // Builds the controls that the button, text and icon dialogs share, but places only the button
  // row. Each derived constructor puts the controls it wants into grid_, and one left unplaced has
  // to be hidden there, as it would otherwise lie in the window's top left corner.
  setObjectName(name);
  setWindowTitle(QString::fromUtf8(caption));
  auto* outer = new QVBoxLayout(this);
  grid_ = new QGridLayout;
  outer->addLayout(grid_);
  ED_DisplXPos = Edit(this, "ED_DisplXPos");
  ED_DisplYPos = Edit(this, "ED_DisplYPos");
  Ed_DisplXZoom = Edit(this, "Ed_DisplXZoom");
  Ed_DisplYZoom = Edit(this, "Ed_DisplYZoom");
  Ed_VarExpr = Edit(this, "Ed_VarExpr", 64);
  Ed_DisplFgColor = Edit(this, "Ed_DisplFgColor");
  Ed_DisplBgColor = Edit(this, "Ed_DisplBgColor");
  Ed_DisplBgColor2 = Edit(this, "Ed_DisplBgColor2");
  Ed_DisplFgColor->setToolTip("foreground colour; set to -1 to use default value");
  Ed_DisplBgColor->setToolTip("background colour; set to -1 to use default value");
  Ed_DisplBgColor2->setToolTip("2nd background colour (for gradients, etc)");
  CB_DisplDrawMode = new QComboBox(this);
  CB_DisplDrawMode->setObjectName("CB_DisplDrawMode");
  // The position in this list is the number kept as drawMode: ShowCommon selects by it and
  // ReadCommon reads it back, so the order of the names is part of the data.
  for (const char* m : ElementDrawModeNames) CB_DisplDrawMode->addItem(m);
  CB_DisplFont = new QComboBox(this);
  CB_DisplFont->setObjectName("CB_DisplFont");
  // The fonts by their names, which the dialog fills and reads back: not translated.
  SetComponentTag(CB_DisplFont, TAG_NO_TRANSLATE);
  CHK_Displ_AlwaysRedrawLine = Check(this, "CHK_Displ_AlwaysRedrawLine", "always redraw this line completely");
  CHK_DisplayLineIsMenuItem =
      Check(this, "CHK_DisplayLineIsMenuItem", "include this item in the menu-cursor-control sequence");
  Lab_Info = new QLabel(this);
  Lab_Info->setObjectName("Lab_Info");
  Lab_Info->setStyleSheet("color: red; font-weight: bold;");
  auto* buttons = new QHBoxLayout;
  Btn_Ok = new QPushButton("OK", this);
  Btn_Ok->setObjectName("Btn_Ok");
  Btn_Cancel = new QPushButton("Cancel", this);
  Btn_Cancel->setObjectName("Btn_Cancel");
  // Help gets no action here; each derived constructor connects it to its own topic.
  Btn_Help = new QPushButton("&Help", this);
  Btn_Help->setObjectName("Btn_Help");
  buttons->addWidget(Lab_Info, 1);
  for (QPushButton* b : {Btn_Ok, Btn_Cancel, Btn_Help}) buttons->addWidget(b);
  outer->addLayout(buttons);
  Btn_Ok->setDefault(true);
  connect(Btn_Ok, &QPushButton::clicked, this, &TElementDialogBase::OkClicked);
  // reject is virtual, so the click reaches the override below and the model takes the changes
  // back before the window closes.
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Lets eventFilter see the double-click that opens the colour picker on these three fields.
  for (QLineEdit* e : {Ed_DisplFgColor, Ed_DisplBgColor, Ed_DisplBgColor2}) e->installEventFilter(this);
  // The second argument is the key by which a refusal finds its field again: FinishEdit and
  // OkClicked compare it with FieldRefusal::field, so it has to match the name the model uses.
  NumberField(ED_DisplXPos, "X");
  NumberField(ED_DisplYPos, "Y");
  // The full range holds until ShowCommon narrows Max to what the model gives for the line.
  UD_DisplXPos = UpDown("UD_DisplXPos", 0, 0xFFFF);
  UD_DisplYPos = UpDown("UD_DisplYPos", 0, 0xFFFF);
  NumberField(Ed_DisplXZoom, "Zoom X");
  NumberField(Ed_DisplYZoom, "Zoom Y");
  // Watched last: adding the first item to the draw mode list moves its index from -1 to 0, and a
  // watched list would then run ApplyChanges on a half-built dialog. NumberField watches its edits
  // itself, so they are not repeated here.
  for (QWidget* w : std::initializer_list<QWidget*>{Ed_VarExpr, Ed_DisplFgColor, Ed_DisplBgColor, Ed_DisplBgColor2, CB_DisplDrawMode,
                                                    CB_DisplFont, CHK_Displ_AlwaysRedrawLine, CHK_DisplayLineIsMenuItem})
    Watch(w);
}

// A stepper that no WithUpDown call places stays hidden. The icon dialog relies on this for the X
// and Y steppers, since it shows those two edits bare.
TColorUpDown* TElementDialogBase::UpDown(const char* name, int minimum, int maximum) {
  auto* u = new TColorUpDown(this, name, minimum, maximum);
  u->hide();   // shown by the dialogs that place it
  return u;
}

// Puts the edit and its stepper side by side in one widget that fills a single grid cell. The
// edit's parent is then this cell and no longer the dialog, which LineBreakRefusal has to know to
// find the edit's place in the grid.
QWidget* TElementDialogBase::WithUpDown(QLineEdit* edit, TColorUpDown* upDown) {
  auto* cell = new QWidget(this);
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(edit, 1);
  row->addWidget(upDown);
  upDown->show();
  upDown->Associate = edit;
  // A text that is no plain number (a colour "#707", a zoom "1.5") leaves the stepper off, so that a
  // step never replaces it by accident.
  auto follow = [edit, upDown] {
    // " 12 " is trimmed and moves the stepper to 12; an empty text fails toInt and switches it
    // off. This runs only when the text changes, so code that enables or disables the edit has to
    // set the stepper itself, as ShowWhatIsKept does for the radius.
    bool ok = false;
    int v = edit->text().trimmed().toInt(&ok);
    if (ok) upDown->SetPosition(v);
    upDown->setEnabled(ok && edit->isEnabled());
  };
  // With the stepper as the context object the connection ends when either widget is destroyed, so
  // the two captured pointers are not used after that.
  connect(edit, &QLineEdit::textChanged, upDown, follow);
  // Run once by hand, because no textChanged comes for the text the edit already holds.
  follow();
  return cell;
}

// Cancel, Esc and closing the window all put the line back.
void TElementDialogBase::reject() {
  // The model goes first, so the line is back to its old state by the time exec returns and
  // Execute reports 0.
  model_.Cancel();
  QDialog::reject();
}

// Connects a control to ApplyChanges by its kind: an edit for each change of its text, a check box
// for each toggle, a list for each new index. Watching a control twice would apply each change
// twice. A widget of another kind is passed over silently.
void TElementDialogBase::Watch(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // Typed text is the user's (modified); a text set by the program (a list pick) is a whole change.
    connect(e, &QLineEdit::textChanged, this, [this, e] { ApplyChanges(e->isModified()); });
    // Comes with Enter or when the field loses the keys, which ends the run of held changes that
    // typing made.
    connect(e, &QLineEdit::editingFinished, this, [this, e] { FinishEdit(e); });
  } else if (auto* c = qobject_cast<QCheckBox*>(w)) connect(c, &QCheckBox::toggled, this, [this] { ApplyChanges(); });
  else if (auto* b = qobject_cast<QComboBox*>(w))
    connect(b, &QComboBox::currentIndexChanged, this, [this] { ApplyChanges(); });
}

// Fields entered here can be refused: they get the focus when OK is blocked and a report when
// their edit ends. The call includes Watch, so a number field must not be watched separately.
void TElementDialogBase::NumberField(QLineEdit* e, const char* field) {
  numberFields_.emplace_back(e, field);
  Watch(e);
}

int TElementDialogBase::Execute(EEP_PageDef* page, int line, void* opener,
                                std::function<void(ElementDialogModel&)> changed) {
  // One dialog object serves many lines, so each run starts by binding the model to this page and
  // line and clearing the refusals of the run before. Changes reach the line while the dialog is
  // open, through ApplyChanges, not at the end.
  model_.Prepare(page, line, opener, std::move(changed));
  model_.Refused.clear();
  // Setting the controls fires the same signals as the user's changes. While filling_ is above
  // zero ApplyChanges returns at once; without it the first field set would write the others,
  // still showing the previous line, into this one.
  ++filling_;
  model_.ShowLine();
  ShowControls();
  --filling_;
  // Changes are ignored while this lock is above zero, so it starts each run at zero.
  model_.UpdateLock = 0;
  // SetText skips a field that already shows the wanted text, so the flag of an earlier run's
  // typing could still be set. Cleared here, a text set by the program is not taken for a typed
  // one.
  for (const auto& [edit, field] : numberFields_) edit->setModified(false);
  filledTexts_.clear();
  // The texts as the dialog opened with them; LineBreakRefusal hands them to OneLineRefusal beside
  // the present text.
  for (const QLineEdit* e : findChildren<QLineEdit*>()) filledTexts_[e] = S(e->text());
  // Once is enough, as the grid does not change after the constructor.
  if (!tabOrderSet_) SetTabOrderFromLayout();
  // The dialog opens with the keys in the field it is opened for, whatever had them last time.
  QWidget* first = InitialFocus();
  if (!first) first = ED_DisplXPos;
  first->setFocus(Qt::OtherFocusReason);
  // 1 means the changes stay. 0 means that reject ran and the model was told to cancel what had
  // been applied meanwhile.
  return exec() == QDialog::Accepted ? 1 : 0;
}

// Without this, Tab would follow the order of creation, in which the shared controls of the base
// come before those of the derived dialog. The grid is read row by row from left to right instead.
void TElementDialogBase::SetTabOrderFromLayout() {
  tabOrderSet_ = true;
  std::vector<QWidget*> chain;
  for (int r = 0; r < grid_->rowCount(); ++r)
    for (int c = 0; c < grid_->columnCount(); ++c) {
      // An empty cell gives null. A widget that spans columns is returned for each of them, so one
      // in columns 2 and 3 turns up twice in a row and is taken once. Comparing with the last
      // entry is enough because no widget here spans rows.
      QLayoutItem* item = grid_->itemAtPosition(r, c);
      QWidget* w = item ? item->widget() : nullptr;
      if (w && w->focusPolicy() != Qt::NoFocus && (chain.empty() || chain.back() != w)) chain.push_back(w);
    }
  // The buttons stand in a row of their own outside the grid, so they are added by hand and close
  // the chain.
  for (QWidget* b : {static_cast<QWidget*>(Btn_Ok), static_cast<QWidget*>(Btn_Cancel), static_cast<QWidget*>(Btn_Help)})
    chain.push_back(b);
  // Qt takes the order as neighbouring pairs, and they have to be given front to back: a before b,
  // then b before c.
  for (size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

// Joins the model's own message and each refusal into the red line, two spaces apart: "A" and a
// refusal "B" give "A  B", while a refusal without a message before it starts at the left edge.
// With neither, the label is emptied, which removes an old refusal.
void TElementDialogBase::ShowInfo() {
  std::string info = model_.Info;
  for (const FieldRefusal& r : model_.Refused) info += (info.empty() ? "" : "  ") + ElementDialogModel::RefusalText(r);
  Lab_Info->setText(Q(info));
  Lab_Info->setWordWrap(true);
}

void TElementDialogBase::FinishEdit(QLineEdit* e) {
  // Filling a field or working on it under the lock is no edit by the user, so nothing is reported
  // then.
  if (filling_ > 0 || model_.UpdateLock > 0) return;
  // The typing is over: a text set by the program from here on counts as a whole change again.
  e->setModified(false);
  // The notification that ApplyChanges held back during the typing goes out now, once for the edit
  // and not for every key.
  model_.NotifyHeld();
  // A refused number is told once for this edit, with the page and line it belongs to, so that the
  // Errors tab can lead there.
  for (const auto& [edit, field] : numberFields_) {
    if (edit != e) continue;
    for (const FieldRefusal& r : model_.Refused) {
      // A refusal of another field is left for the end of that field's own edit, so leaving this
      // one does not report it again.
      if (r.field != field) continue;
      // The location is shared by everything that reports errors. It is borrowed for this one
      // report and put back, or later messages would point at this line.
      const IntpLocationRec saved = IntpLocation;
      const EEP_PageDef* page = model_.PageRecord();
      IntpLocation = {-1, page ? int32_t(page->header.pageNr) : -1, model_.LineIndex()};
      // The text goes through "%s" because it may hold a percent sign, which as a format would be
      // read as a placeholder.
      INTP_ReportError(127, "%s", ElementDialogModel::RefusalText(r).c_str());
      IntpLocation = saved;
    }
  }
}

void TElementDialogBase::OkClicked() {
  // The text dialog sets applyOnOk_: InsertCharCode writes its field under UpdateLock, so that
  // change did not pass through ApplyChanges. The other dialogs have applied each change as it was
  // made.
  if (applyOnOk_) ApplyChanges();
  // Comes before the check for refusals, so a change that was taken is announced even if the
  // dialog then stays open for another field.
  model_.NotifyHeld();
  if (!model_.Refused.empty()) {
    // The line still has the old value: the dialog stays until the field holds a number or the
    // user cancels, rather than closing as if the typed text had been taken.
    ShowInfo();
    for (const auto& [edit, field] : numberFields_)
      if (field == model_.Refused.front().field) {
        // The first refused field gets the keys with its text selected, so the next key replaces
        // it. A refusal for a line break belongs to no number field: it shows its message and
        // moves nothing.
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
      }
    return;
  }
  accept();
}

// Copies the shared fields from model_.Common into the controls. Each dialog's ShowControls ends
// with it, and Execute has raised filling_ around the whole, so none of these settings is applied
// back to the line.
void TElementDialogBase::ShowCommon() {
  const ElementLineFields& c = model_.Common;
  // A limit of zero or less is taken as unknown and gives the full range: xMax 127 stops the
  // stepper at 127, xMax 0 leaves it at 0xFFFF.
  UD_DisplXPos->Max = c.xMax > 0 ? c.xMax : 0xFFFF;
  UD_DisplYPos->Max = c.yMax > 0 ? c.yMax : 0xFFFF;
  SetText(ED_DisplXPos, c.x);
  SetText(ED_DisplYPos, c.y);
  SetText(Ed_DisplXZoom, c.zoomX);
  SetText(Ed_DisplYZoom, c.zoomY);
  SetText(Ed_VarExpr, c.varExpr);
  SetText(Ed_DisplFgColor, c.fg);
  SetText(Ed_DisplBgColor, c.bg);
  SetText(Ed_DisplBgColor2, c.bg2);
  Ed_DisplBgColor2->setEnabled(c.bg2Enabled);
  for (QLineEdit* e : {Ed_DisplFgColor, Ed_DisplBgColor, Ed_DisplBgColor2}) ShowColorInEdit(e);
  CB_DisplDrawMode->setCurrentIndex(c.drawMode);
  // The icon dialog has no font: its list is hidden and neither filled here nor read in
  // ReadCommon.
  if (hasFont_) FillFontCombo(CB_DisplFont, c.font);
  CHK_Displ_AlwaysRedrawLine->setChecked(c.alwaysRedraw);
  CHK_DisplayLineIsMenuItem->setChecked(c.menuItem);
  ShowInfo();
}

// The reverse of ShowCommon. The texts go over as typed, numbers included; whether one is
// acceptable is settled in model_.Apply, which leaves its objections in Refused.
void TElementDialogBase::ReadCommon() {
  ElementLineFields& c = model_.Common;
  c.x = S(ED_DisplXPos->text());
  c.y = S(ED_DisplYPos->text());
  c.zoomX = S(Ed_DisplXZoom->text());
  c.zoomY = S(Ed_DisplYZoom->text());
  c.varExpr = S(Ed_VarExpr->text());
  c.fg = S(Ed_DisplFgColor->text());
  c.bg = S(Ed_DisplBgColor->text());
  c.bg2 = S(Ed_DisplBgColor2->text());
  // A list with no selection has index -1, which becomes the first draw mode.
  c.drawMode = std::max(CB_DisplDrawMode->currentIndex(), 0);
  // When the list cannot tell a font number, c.font stays as it was, so a line whose font is not
  // in the list does not lose it through a change to another field.
  int font = c.font;
  if (hasFont_ && SelectedFontNr(CB_DisplFont, &font)) c.font = font;
  c.alwaysRedraw = CHK_Displ_AlwaysRedrawLine->isChecked();
  c.menuItem = CHK_DisplayLineIsMenuItem->isChecked();
}

// Looks through every edit of the dialog and returns the first refusal, or an empty text when
// there is none. An edit without a break is passed over before any label is searched for.
std::string TElementDialogBase::LineBreakRefusal() const {
  for (QLineEdit* e : findChildren<QLineEdit*>()) {
    if (!e->text().contains('\n') && !e->text().contains('\r')) continue;
    // The field by the label in front of it on its row of the grid.
    std::string field = "Text";
    // The grid knows an edit placed bare, but of one with a stepper only the cell around it, so
    // the parent is looked up for those. An edit found in neither way is called "Text".
    const int at = grid_->indexOf(e->parentWidget() == this ? e : e->parentWidget());
    if (at >= 0) {
      int row = 0, col = 0, rows = 0, cols = 0;
      grid_->getItemPosition(at, &row, &col, &rows, &cols);
      // The search goes left from the field to the nearest label with words in it. For the
      // button's height in column 3 that is "Height" in column 2. For the caption of an
      // alternative it meets just an edit and a check box, so the name stays "Text".
      for (int c = col - 1; c >= 0; --c) {
        QLayoutItem* item = grid_->itemAtPosition(row, c);
        if (auto* l = item ? qobject_cast<QLabel*>(item->widget()) : nullptr; l && !l->text().trimmed().isEmpty()) {
          // The ampersand marks a shortcut key and is no part of the name. Colons and spaces at
          // the end go as well: "Zoom: X:" becomes "Zoom: X", as the inner colon is kept.
          field = S(l->text().remove('&').trimmed());
          while (!field.empty() && (field.back() == ':' || field.back() == ' ')) field.pop_back();
          break;
        }
      }
    }
    // An edit that was not there when the dialog was filled counts as having been empty.
    auto kept = filledTexts_.find(e);
    const std::string why = OneLineRefusal(field.c_str(), S(e->text()), kept == filledTexts_.end() ? "" : kept->second);
    if (!why.empty()) return why;
  }
  return {};
}

// The way from the controls to the line: read everything, let the model apply it, show what it
// says. All fields are read each time, not just the changed one. typing is true for keystrokes and
// makes the model hold its notification until FinishEdit or OkClicked.
void TElementDialogBase::ApplyChanges(bool typing) {
  if (filling_ > 0 || model_.UpdateLock > 0) return;
  // Every text of the dialog goes into one line of the application file: one pasted with a line
  // break is refused naming its field, and the line keeps all it had (it kept the first line).
  if (const std::string broken = LineBreakRefusal(); !broken.empty()) {
    // This refusal replaces the earlier ones and stays until an apply gets past the check, so OK
    // keeps the dialog open meanwhile. Nothing has been read into the model yet, so the values of
    // the other fields wait as well.
    model_.Refused.clear();
    model_.Refused.push_back({"", "", "", 0, broken});
    ShowInfo();
    return;
  }
  // Reading can change controls too, as the button dialog enables and disables fields on the way.
  // The raised counter keeps their signals from starting a second pass inside this one.
  ++filling_;
  ReadCommon();
  ReadControls();
  // Set for this one Apply and cleared right after, so that a tick or a list choice that follows
  // is announced at once.
  model_.HoldNotification = typing;
  model_.Apply();
  model_.HoldNotification = false;
  ShowInfo();
  // The colour texts may have changed, so the edits are coloured anew, still under filling_.
  for (QLineEdit* e : {Ed_DisplFgColor, Ed_DisplBgColor, Ed_DisplBgColor2}) ShowColorInEdit(e);
  --filling_;
}

void TElementDialogBase::ColourDoubleClick(QLineEdit* edit) {
  tColor c = ParseDisplayColor(S(edit->text()).substr(0, 40).c_str(), nullptr, 255);
  // The picker works with 8-bit colours. A palette colour is converted first, so that the picker
  // opens on the colour the field names; the low byte is then its number.
  if (!(c & COLOR_FLAG_8BIT)) c = PaletteIndexToColor8(c);
  int colour = static_cast<int>(c & 0xFF);
  if (PickColor8(TranslateString("Select foreground colour"), &colour)) {
    // The flag is put back on, or the number picked would be read as a palette colour.
    edit->setText(DisplayColorToText(static_cast<tColor>(colour) | COLOR_FLAG_8BIT));
    // Setting a different text has already applied it through Watch. Picking the colour the field
    // already names changes no text and gives no signal, so the change is applied here in any
    // case.
    ApplyChanges();
  }
}

// Gets the double-clicks of the edits on which a filter was installed: colours go to the picker,
// the others to the derived dialog's EditDoubleClick. Returning true keeps the click from the
// edit, which would otherwise select a word.
bool TElementDialogBase::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonDblClick)
    if (auto* edit = qobject_cast<QLineEdit*>(o)) {
      if (edit == Ed_DisplFgColor || edit == Ed_DisplBgColor || edit == Ed_DisplBgColor2) ColourDoubleClick(edit);
      else EditDoubleClick(edit);
      return true;
    }
  return QDialog::eventFilter(o, e);
}

// ---- button ----

TButtonEditDlg::TButtonEditDlg(QWidget* parent) : TElementDialogBase(parent, Model, "TButtonEditDlg", "Configure Button") {
  Ed_BtnWidth = Edit(this, "Ed_BtnWidth", 4);
  Ed_BtnHeight = Edit(this, "Ed_BtnHeight", 4);
  Ed_BtnText0 = Edit(this, "Ed_BtnText0", 63);
  Ed_BtnText1 = Edit(this, "Ed_BtnText1", 63);
  Ed_BtnText2 = Edit(this, "Ed_BtnText2", 63);
  Ed_BtnCond1 = Edit(this, "Ed_BtnCond1", 63);
  Ed_BtnCond2 = Edit(this, "Ed_BtnCond2", 63);
  Chk_BtnAlternative1 = Check(this, "Chk_BtnAlternative1", "if (");
  Chk_BtnAlternative2 = Check(this, "Chk_BtnAlternative2", "if (");
  CB_BtnStyle = new QComboBox(this);
  CB_BtnStyle->setObjectName("CB_BtnStyle");
  // The index is the style number in the model. ShowWhatIsKept tests for 4, "round rect", so a
  // style put in before it would shift that test.
  CB_BtnStyle->addItems({"plain", "framed", "3-D", "round frame", "round rect"});
  SetComponentTag(CB_BtnStyle, TAG_TRANSLATE_ITEMS);   // fixed choices, taken by their index
  Lab_EdgeRadius = Label(this, "Radius for rounded edges:");
  Ed_EdgeRadius = Edit(this, "Ed_EdgeRadius");
  Chk_Option_Checkbutton = Check(this, "Chk_Option_Checkbutton", "Checkbutton");
  Chk_Option_ValDisplay = Check(this, "Chk_Option_ValDisplay", "Value-Display (*)");
  Chk_Option_Passive = Check(this, "Chk_Option_Passive", "Passive");
  Ed_BtnHotkey = Edit(this, "Ed_BtnHotkey", 8);
  Ed_BtnHotkey->setToolTip("double-click to select button hotkey");
  Ed_BtnReaction = Edit(this, "Ed_BtnReaction", 128);
  Ed_BtnReaction->setToolTip("double-click to select reaction");
  QGridLayout* g = grid_;
  // r is the grid row; each group below ends with ++r, so a row put in between moves the rest down
  // without renumbering.
  int r = 0;
  UD_EdgeRadius = UpDown("UD_EdgeRadius", 0, 40);
  Ud_DisplFgColor = UpDown("Ud_DisplFgColor", -2, 15);
  Ud_DisplBgColor = UpDown("Ud_DisplBgColor", -2, 15);
  Ud_DisplBgColor2 = UpDown("Ud_DisplBgColor2", -2, 15);
  g->addWidget(Label(this, "X-pos"), r, 0), g->addWidget(WithUpDown(ED_DisplXPos, UD_DisplXPos), r, 1),
      g->addWidget(Label(this, "Y-pos"), r, 2), g->addWidget(WithUpDown(ED_DisplYPos, UD_DisplYPos), r, 3), ++r;
  g->addWidget(Label(this, " Width"), r, 0), g->addWidget(Ed_BtnWidth, r, 1), g->addWidget(Label(this, "Height"), r, 2),
      g->addWidget(Ed_BtnHeight, r, 3), ++r;
  g->addWidget(Label(this, "Zoom: X:"), r, 0), g->addWidget(Ed_DisplXZoom, r, 1), g->addWidget(Label(this, "Y:"), r, 2),
      g->addWidget(Ed_DisplYZoom, r, 3), ++r;
  g->addWidget(Label(this, "Font"), r, 0), g->addWidget(CB_DisplFont, r, 1), g->addWidget(Label(this, "Draw Mode"), r, 2),
      g->addWidget(CB_DisplDrawMode, r, 3), ++r;
  g->addWidget(Label(this, "Caption (\"button text\"), default:"), r, 0, 1, 2), g->addWidget(Ed_BtnText0, r, 2, 1, 2), ++r;
  g->addWidget(Chk_BtnAlternative1, r, 0), g->addWidget(Ed_BtnCond1, r, 1), g->addWidget(Ed_BtnText1, r, 2, 1, 2), ++r;
  g->addWidget(Chk_BtnAlternative2, r, 0), g->addWidget(Ed_BtnCond2, r, 1), g->addWidget(Ed_BtnText2, r, 2, 1, 2), ++r;
  g->addWidget(Label(this, "Style"), r, 0), g->addWidget(CB_BtnStyle, r, 1), g->addWidget(Lab_EdgeRadius, r, 2),
      g->addWidget(WithUpDown(Ed_EdgeRadius, UD_EdgeRadius), r, 3), ++r;
  g->addWidget(Label(this, "Options:"), r, 0), g->addWidget(Chk_Option_Checkbutton, r, 1),
      g->addWidget(Chk_Option_ValDisplay, r, 2), g->addWidget(Chk_Option_Passive, r, 3), ++r;
  g->addWidget(Label(this, "Key :"), r, 0), g->addWidget(Ed_BtnHotkey, r, 1), g->addWidget(Label(this, "Reaction"), r, 2),
      g->addWidget(Ed_BtnReaction, r, 3), ++r;
  g->addWidget(Label(this, "Variable / Checkmark state"), r, 0, 1, 2), g->addWidget(Ed_VarExpr, r, 2, 1, 2), ++r;
  g->addWidget(Label(this, "fg="), r, 0), g->addWidget(WithUpDown(Ed_DisplFgColor, Ud_DisplFgColor), r, 1), ++r;
  g->addWidget(Label(this, "bg1="), r, 0), g->addWidget(WithUpDown(Ed_DisplBgColor, Ud_DisplBgColor), r, 1),
      g->addWidget(Label(this, "bg2="), r, 2), g->addWidget(WithUpDown(Ed_DisplBgColor2, Ud_DisplBgColor2), r, 3), ++r;
  g->addWidget(CHK_Displ_AlwaysRedrawLine, r, 0, 1, 4), ++r;
  g->addWidget(CHK_DisplayLineIsMenuItem, r, 0, 1, 4), ++r;
  for (QWidget* w : std::initializer_list<QWidget*>{Ed_BtnText0, Ed_BtnText1, Ed_BtnText2, Ed_BtnCond1, Ed_BtnCond2,
                                                    Chk_BtnAlternative1, Chk_BtnAlternative2, CB_BtnStyle,
                                                    Chk_Option_Checkbutton, Chk_Option_ValDisplay, Chk_Option_Passive,
                                                    Ed_BtnReaction})
    Watch(w);
  // These four can be refused and then hold OK back. The hot key is one of them although it may be
  // a key's name. They are left out of the list above because NumberField watches them.
  NumberField(Ed_BtnWidth, "Width");
  NumberField(Ed_BtnHeight, "Height");
  NumberField(Ed_EdgeRadius, "Radius");
  NumberField(Ed_BtnHotkey, "Hotkey");
  Ed_BtnHotkey->installEventFilter(this);
  Ed_BtnReaction->installEventFilter(this);
  connect(Btn_Help, &QPushButton::clicked, this, [] { OpenHelpTopic(171); });
}

// Fills the button's controls from Model.F, which ShowLine has prepared just before.
void TButtonEditDlg::ShowControls() {
  const ButtonDialogModel::Fields& f = Model.F;
  SetText(Ed_BtnWidth, f.width);
  SetText(Ed_BtnHeight, f.height);
  CB_BtnStyle->setCurrentIndex(f.style);
  SetText(Ed_EdgeRadius, f.radius);
  Lab_EdgeRadius->setEnabled(f.radiusEnabled);
  Chk_Option_Checkbutton->setChecked(f.optCheck);
  Chk_Option_ValDisplay->setChecked(f.optValue);
  Chk_Option_Passive->setChecked(f.optPassive);
  SetText(Ed_BtnHotkey, f.hotkey);
  SetText(Ed_BtnReaction, f.reaction);
  SetText(Ed_BtnText0, f.text0);
  SetText(Ed_BtnText1, f.text1);
  SetText(Ed_BtnText2, f.text2);
  SetText(Ed_BtnCond1, f.cond1);
  SetText(Ed_BtnCond2, f.cond2);
  Chk_BtnAlternative1->setChecked(f.alt1);
  Chk_BtnAlternative2->setChecked(f.alt2);
  const char* grey = "background: #CFCFCF;";
  for (QLineEdit* e : {Ed_BtnCond1, Ed_BtnText1}) e->setStyleSheet(f.alt1 ? "" : grey);
  for (QLineEdit* e : {Ed_BtnCond2, Ed_BtnText2}) e->setStyleSheet(f.alt2 ? "" : grey);
  // Comes after the texts, since setting the radius text also switches its stepper on or off; the
  // style has the last word.
  ShowWhatIsKept();
  ShowCommon();
}

void TButtonEditDlg::EditDoubleClick(QLineEdit* edit) {
  if (Model.UpdateLock > 0) return;
  if (edit == Ed_BtnReaction) {
    // A reaction that names a script procedure shows its declaration instead.
    ReactionJumpItem item = ReactionJumpItemFor(S(Ed_BtnReaction->text()));
    // When the procedure cannot be shown, the double-click goes on to the reaction dialog as for
    // any other text.
    if (item.enabled && ShowScriptProcedure("proc", item.procedure.c_str(), 1)) return;
    TNewReactionDlg dlg(this);
    // The lock covers the time the inner dialog is open, so this one applies nothing meanwhile. It
    // is released before the new text is set, because ApplyChanges would ignore that text under
    // the lock and the line would keep the old reaction.
    ++Model.UpdateLock;
    dlg.ED_ReactionString->setText(Ed_BtnReaction->text());
    int ok = dlg.exec() == QDialog::Accepted;
    --Model.UpdateLock;
    if (ok) Ed_BtnReaction->setText(dlg.ED_ReactionString->text());   // its change event applies
    return;
  }
  if (edit == Ed_BtnHotkey) PickHotkey(Ed_BtnHotkey, "Select a Button Hotkey", 171);
}

// The reverse of ShowControls. ApplyChanges calls it before the model applies anything, and an
// index of -1 for the style counts as 0, "plain".
void TButtonEditDlg::ReadControls() {
  ButtonDialogModel::Fields& f = Model.F;
  f.width = S(Ed_BtnWidth->text());
  f.height = S(Ed_BtnHeight->text());
  f.style = std::max(CB_BtnStyle->currentIndex(), 0);
  f.radius = S(Ed_EdgeRadius->text());
  f.optCheck = Chk_Option_Checkbutton->isChecked();
  f.optValue = Chk_Option_ValDisplay->isChecked();
  f.optPassive = Chk_Option_Passive->isChecked();
  f.hotkey = S(Ed_BtnHotkey->text());
  f.reaction = S(Ed_BtnReaction->text());
  f.text0 = S(Ed_BtnText0->text());
  f.text1 = S(Ed_BtnText1->text());
  f.text2 = S(Ed_BtnText2->text());
  f.cond1 = S(Ed_BtnCond1->text());
  f.cond2 = S(Ed_BtnCond2->text());
  f.alt1 = Chk_BtnAlternative1->isChecked();
  f.alt2 = Chk_BtnAlternative2->isChecked();
  // Ticking an alternative or choosing a style therefore enables or disables its fields at once,
  // with the same change.
  ShowWhatIsKept();
}

// The command keeps an alternative's condition and caption only while it is ticked, and the radius
// only for the style "round rect": the fields that would not be kept take no typing meanwhile.
void TButtonEditDlg::ShowWhatIsKept() {
  // Goes by Model.F and not by the controls, so F has to be filled first. A disabled field keeps
  // its text: unticking an alternative and ticking it again brings back the caption typed before.
  const ButtonDialogModel::Fields& f = Model.F;
  Lab_EdgeRadius->setEnabled(f.style == 4);
  Ed_EdgeRadius->setEnabled(f.style == 4);
  UD_EdgeRadius->setEnabled(f.style == 4);
  for (QLineEdit* e : {Ed_BtnCond1, Ed_BtnText1}) e->setEnabled(f.alt1);
  for (QLineEdit* e : {Ed_BtnCond2, Ed_BtnText2}) e->setEnabled(f.alt2);
}

// ---- text ----

TTextEditDlg::TTextEditDlg(QWidget* parent)
    : TElementDialogBase(parent, Model, "TTextEditDlg", TranslateString("Define alphanumeric display line")) {
  // Makes OkClicked read and apply all controls once more before closing.
  applyOnOk_ = true;
  // The limit is for the start; ShowControls sets the one that fits the line.
  ED_DisplFormatString = Edit(this, "ED_DisplFormatString", 511);
  ED_DisplFormatString->setFont(QFont("Courier New", 13));
  ED_DisplFormatString->setToolTip("Fixed text or format-string for numeric display");
  ED_DisplVarRadix = Edit(this, "ED_DisplVarRadix");
  Ed_DisplElemWidth = Edit(this, "Ed_DisplElemWidth");
  Ed_DisplElemHeight = Edit(this, "Ed_DisplElemHeight");
  Ed_DisplMenuHotkey = Edit(this, "Ed_DisplMenuHotkey");
  Ed_DisplMenuHotkey->setToolTip("double-click to select menu hotkey");
  CHK_Displ_ImmediateUpdateOutput = Check(this, "CHK_Displ_ImmediateUpdateOutput", "Update output channel while editing");
  CHK_DisplayLineIsMenuItem->setText("use this line as menu item (\"Var/Expr\"=Reaction)");
  CB_DisplVarAccess = new QComboBox(this);
  CB_DisplVarAccess->setObjectName("CB_DisplVarAccess");
  // The index is the access number, which the items also show in brackets.
  CB_DisplVarAccess->addItems({"Read Only (0)", "Read/Write (1)", "Write Only (2)"});
  SetComponentTag(CB_DisplVarAccess, TAG_TRANSLATE_ITEMS);   // fixed choices, taken by their index
  Lab_DisplVarAccess = Label(this, "Access");
  Btn_FontTable = new QPushButton("Font Table", this);
  Btn_FontTable->setObjectName("Btn_FontTable");
  Btn_FontTable->setToolTip("opens a graphic font table to select SPECIAL CHARACTERS from");
  Ed_VarExpr->setToolTip("double-click to select variable (or similar)");
  QGridLayout* g = grid_;
  int r = 0;
  g->addWidget(Label(this, "Text"), r, 0), g->addWidget(ED_DisplFormatString, r, 1, 1, 3), g->addWidget(Btn_FontTable, r, 4), ++r;
  UD_DisplVarRadix = UpDown("UD_DisplVarRadix", 2, 16);
  UD_DisplElemWidth = UpDown("UD_DisplElemWidth", 0, 0xFFFF);
  UD_DisplElemHeight = UpDown("UD_DisplElemHeight", 0, 0xFFFF);
  g->addWidget(Label(this, "Base"), r, 0), g->addWidget(WithUpDown(ED_DisplVarRadix, UD_DisplVarRadix), r, 1),
      g->addWidget(Label(this, "(2=binary, 8=octal, 10=decimal, 16=hex)"), r, 2, 1, 3), ++r;
  g->addWidget(Label(this, "X"), r, 0), g->addWidget(WithUpDown(ED_DisplXPos, UD_DisplXPos), r, 1),
      g->addWidget(Label(this, "Y"), r, 2), g->addWidget(WithUpDown(ED_DisplYPos, UD_DisplYPos), r, 3),
      g->addWidget(Label(this, "(graphic position in pixels)"), r, 4), ++r;
  g->addWidget(Label(this, "Width"), r, 0), g->addWidget(WithUpDown(Ed_DisplElemWidth, UD_DisplElemWidth), r, 1),
      g->addWidget(Label(this, "Height"), r, 2), g->addWidget(WithUpDown(Ed_DisplElemHeight, UD_DisplElemHeight), r, 3),
      g->addWidget(Label(this, "(use zero for automatic size)"), r, 4), ++r;
  g->addWidget(Label(this, "Draw Mode"), r, 0), g->addWidget(CB_DisplDrawMode, r, 1), g->addWidget(Label(this, "Font"), r, 2),
      g->addWidget(CB_DisplFont, r, 3), ++r;
  // The access list and the menu hot key share this row, and ShowControls makes just one of the
  // two visible.
  g->addWidget(Label(this, "Var/Expr"), r, 0), g->addWidget(Ed_VarExpr, r, 1), g->addWidget(Lab_DisplVarAccess, r, 2),
      g->addWidget(CB_DisplVarAccess, r, 3), g->addWidget(Ed_DisplMenuHotkey, r, 4), ++r;
  g->addWidget(Label(this, "Zoom: X:"), r, 0), g->addWidget(Ed_DisplXZoom, r, 1), g->addWidget(Label(this, "Y:"), r, 2),
      g->addWidget(Ed_DisplYZoom, r, 3), ++r;
  g->addWidget(Label(this, "foregnd="), r, 0), g->addWidget(Ed_DisplFgColor, r, 1), g->addWidget(Label(this, "backgnd1="), r, 2),
      g->addWidget(Ed_DisplBgColor, r, 3), ++r;
  g->addWidget(Label(this, "backgnd2="), r, 2), g->addWidget(Ed_DisplBgColor2, r, 3), ++r;
  g->addWidget(CHK_Displ_ImmediateUpdateOutput, r, 0, 1, 5), ++r;
  g->addWidget(CHK_DisplayLineIsMenuItem, r, 0, 1, 5), ++r;
  g->addWidget(CHK_Displ_AlwaysRedrawLine, r, 0, 1, 5), ++r;
  NumberField(ED_DisplVarRadix, "Base");
  NumberField(Ed_DisplElemWidth, "Width");
  NumberField(Ed_DisplElemHeight, "Height");
  NumberField(Ed_DisplMenuHotkey, "Hotkey");
  for (QWidget* w : std::initializer_list<QWidget*>{ED_DisplFormatString, CHK_Displ_ImmediateUpdateOutput,
                                                    CB_DisplVarAccess})
    Watch(w);
  connect(Btn_FontTable, &QPushButton::clicked, this, [this] {
    // A line font the list has no item for (0 of most lines) is still the font the line shows.
    int font = Model.Common.font;
    SelectedFontNr(CB_DisplFont, &font);
    // Called for its effect: the window has to exist before ShowCharacterPicker, because its
    // constructor installs the model and the functions that show and redraw it.
    CharPickerWindow(this);
    // The picker is not modal and may be used long after this click, so the callback asks for the
    // dialog when a character is chosen and holds no pointer to it.
    ShowCharacterPicker(font, [](int, int code, CharPickerModel*) {
      if (TTextEditDlg* d = TextEditDlg(nullptr)) d->InsertCharCode(code);
    });
  });
  Ed_DisplMenuHotkey->installEventFilter(this);
  connect(Btn_Help, &QPushButton::clicked, this, [] { OpenHelpTopic(128); });
}

void TTextEditDlg::EditDoubleClick(QLineEdit* edit) {
  if (edit == Ed_DisplMenuHotkey && Model.UpdateLock == 0) PickHotkey(Ed_DisplMenuHotkey, "Select a Menu Hotkey", 128);
}

void TTextEditDlg::showEvent(QShowEvent* e) {
  // Model.Visible follows the window through these two events, so it is right however the dialog
  // was opened or closed.
  Model.Visible = true;
  QDialog::showEvent(e);
}
void TTextEditDlg::hideEvent(QHideEvent* e) {
  Model.Visible = false;
  QDialog::hideEvent(e);
}

void TTextEditDlg::ShowControls() {
  const TextDialogModel::Fields& f = Model.F;
  // The limit comes before the text: setText cuts at the limit in force, and the one left from the
  // previous line may be shorter than this line's text.
  ED_DisplFormatString->setMaxLength(f.formatCapacity);
  SetText(ED_DisplFormatString, f.format);
  SetText(ED_DisplVarRadix, f.base);
  SetText(Ed_DisplElemWidth, f.width);
  SetText(Ed_DisplElemHeight, f.height);
  for (QWidget* w : std::initializer_list<QWidget*>{Ed_DisplElemWidth, Ed_DisplElemHeight, UD_DisplElemWidth,
                                                    UD_DisplElemHeight})
    w->setEnabled(f.sizeEnabled);
  // A size may be one more than the largest position: with xMax 127 the columns run from 0 to 127
  // and the width goes up to 128. An xMax of -1 gives 0 and so the full range.
  UD_DisplElemWidth->Max = Model.Common.xMax + 1 > 0 ? Model.Common.xMax + 1 : 0xFFFF;
  UD_DisplElemHeight->Max = Model.Common.yMax + 1 > 0 ? Model.Common.yMax + 1 : 0xFFFF;
  CHK_Displ_ImmediateUpdateOutput->setChecked(f.updateWhileEditing);
  Lab_DisplVarAccess->setText(Q(f.accessLabel));
  CB_DisplVarAccess->setVisible(!f.hotkeyShown);
  Ed_DisplMenuHotkey->setVisible(f.hotkeyShown);
  // Just the control on show is filled; the hidden one keeps what it had.
  if (f.hotkeyShown) SetText(Ed_DisplMenuHotkey, f.hotkey);
  else CB_DisplVarAccess->setCurrentIndex(f.access);
  ShowCommon();
}

void TTextEditDlg::ReadControls() {
  TextDialogModel::Fields& f = Model.F;
  f.format = S(ED_DisplFormatString->text());
  f.base = S(ED_DisplVarRadix->text());
  f.width = S(Ed_DisplElemWidth->text());
  f.height = S(Ed_DisplElemHeight->text());
  f.updateWhileEditing = CHK_Displ_ImmediateUpdateOutput->isChecked();
  f.hotkey = S(Ed_DisplMenuHotkey->text());
  f.access = CB_DisplVarAccess->currentIndex();
}

// Puts a character from the picker in at the cursor. The field's present text and cursor go to the
// model, the model inserts, and the text with its new selection comes back. When the model
// declines, the field is left as it is.
void TTextEditDlg::InsertCharCode(int code) {
  Model.F.format = S(ED_DisplFormatString->text());
  QString before = ED_DisplFormatString->text().left(ED_DisplFormatString->cursorPosition());
  // The model counts in UTF-8 bytes, the edit in its own characters. With the cursor behind the
  // "Ü" of "Ü1" the edit says 1 and the caret becomes 2.
  Model.F.caret = static_cast<int>(S(before).size());
  if (!Model.InsertCharCode(code)) return;
  // Keeps the setText below from running ApplyChanges, which would read the controls back into the
  // model in the middle of the insertion.
  ++Model.UpdateLock;
  SetText(ED_DisplFormatString, Model.F.format);
  // The way back from bytes: the first 2 bytes of "Ü1" make one character, so the selection starts
  // at 1. The text has to be set before this, as setText moves the cursor.
  int caret = QString::fromUtf8(Model.F.format.substr(0, size_t(Model.F.caret)).c_str()).size();
  ED_DisplFormatString->setSelection(caret, Model.F.selectionLength);
  --Model.UpdateLock;
}

// ---- icon ----

TIconSelectDlg::TIconSelectDlg(QWidget* parent) : TElementDialogBase(parent, Model, "TIconSelectDlg", "Icon Selector") {
  // ShowCommon and ReadCommon then leave the font alone. The list exists all the same, made by the
  // base, and is hidden because the grid has no place for it.
  hasFont_ = false;
  CB_DisplFont->hide();
  CB_DefaultIconName = new QComboBox(this);
  CB_DefaultIconName->setObjectName("CB_DefaultIconName");
  CHK_DisplayLineIsMenuItem->setText("use this line as menu item (\"Var/Expr\"=Reaction)");
  Btn_Help->setText("&Help");
  QGridLayout* g = grid_;
  int r = 0;
  g->addWidget(Label(this, "Icon name for this display line,  default :"), r, 0, 1, 2),
      g->addWidget(CB_DefaultIconName, r, 2, 1, 2), ++r;
  // The cases count from 0 in the arrays and from 1 in the names the user sees: k = 0 is "Case 1"
  // in a refusal.
  for (int k = 0; k < 8; ++k) {
    Chk_UseIconCase[k] = Check(this, ("Chk_UseIconCase" + std::to_string(k + 1)).c_str(), "If var/expr value == ");
    Ed_IconCaseValue[k] = Edit(this, ("Ed_IconCaseValue" + std::to_string(k + 1)).c_str(), 3);
    CB_IconName[k] = new QComboBox(this);
    CB_IconName[k]->setObjectName(QString("CB_IconName%1").arg(k + 1));
    g->addWidget(Chk_UseIconCase[k], r, 0), g->addWidget(Ed_IconCaseValue[k], r, 1),
        g->addWidget(Label(this, ", use this icon:"), r, 2), g->addWidget(CB_IconName[k], r, 3), ++r;
    Watch(Chk_UseIconCase[k]);
    NumberField(Ed_IconCaseValue[k], ("Case " + std::to_string(k + 1)).c_str());
    Watch(CB_IconName[k]);
  }
  Chk_InvertIconIf = Check(this, "Chk_InvertIconIf", "Invert Icon if this expression is not zero:");
  Ed_InvertIconIf = Edit(this, "Ed_InvertIconIf", 80);   // what the terminal reads of it
  Lab_DisplVarName = Label(this, "Variable");
  g->addWidget(Chk_InvertIconIf, r, 0, 1, 2), g->addWidget(Ed_InvertIconIf, r, 2, 1, 2), ++r;
  g->addWidget(Label(this, "X"), r, 0), g->addWidget(ED_DisplXPos, r, 1), g->addWidget(Label(this, "Y"), r, 2),
      g->addWidget(ED_DisplYPos, r, 3), ++r;
  g->addWidget(Label(this, "Draw Mode"), r, 0), g->addWidget(CB_DisplDrawMode, r, 1), g->addWidget(Lab_DisplVarName, r, 2),
      g->addWidget(Ed_VarExpr, r, 3), ++r;
  // Zooms can be fractions, which the stepper cannot show; it is off while the field holds one.
  UD_DisplXZoom = UpDown("UD_DisplXZoom", 0, 8);
  UD_DisplYZoom = UpDown("UD_DisplYZoom", 0, 8);
  g->addWidget(Label(this, "Zoom: X:"), r, 0), g->addWidget(WithUpDown(Ed_DisplXZoom, UD_DisplXZoom), r, 1),
      g->addWidget(Label(this, "Y:"), r, 2), g->addWidget(WithUpDown(Ed_DisplYZoom, UD_DisplYZoom), r, 3), ++r;
  g->addWidget(Label(this, "fg="), r, 0), g->addWidget(Ed_DisplFgColor, r, 1), g->addWidget(Label(this, "bg1="), r, 2),
      g->addWidget(Ed_DisplBgColor, r, 3), ++r;
  g->addWidget(Label(this, "bg2="), r, 2), g->addWidget(Ed_DisplBgColor2, r, 3), ++r;
  g->addWidget(CHK_DisplayLineIsMenuItem, r, 0, 1, 4), ++r;
  g->addWidget(CHK_Displ_AlwaysRedrawLine, r, 0, 1, 4), ++r;
  Ed_DisplFgColor->setToolTip("foreground colour");
  Ed_DisplBgColor->setToolTip("background colour");
  Watch(CB_DefaultIconName);
  Watch(Chk_InvertIconIf);
  Watch(Ed_InvertIconIf);
  connect(Btn_Help, &QPushButton::clicked, this, [] { OpenHelpTopic(105); });
}

void TIconSelectDlg::ShowControls() {
  const IconDialogModel::Fields& f = Model.F;
  // The list is filled anew at each opening, which moves its index several times. That goes
  // unnoticed because Execute has raised filling_.
  auto select = [](QComboBox* box, const std::string& name) {
    FillIconNameCombo(box, nullptr);
    // An icon whose name begins the wanted name is selected; of several, the last one.
    int found = -1;
    // For the name "lamp_on" the items "lamp" and "lamp_on" both fit, and the later one in the
    // list is selected. An empty item would fit any name and is left out.
    for (int i = 0; i < box->count(); ++i)
      if (!name.empty() && Q(name).startsWith(box->itemText(i)) && !box->itemText(i).isEmpty()) found = i;
    // With no match this is -1: the box shows nothing instead of its first icon, and ReadControls
    // gives back an empty name for it.
    box->setCurrentIndex(found);
  };
  select(CB_DefaultIconName, f.defaultIcon);
  for (int k = 0; k < 8; ++k) {
    select(CB_IconName[k], f.cases[k].icon);
    Chk_UseIconCase[k]->setChecked(f.cases[k].checked);
    SetText(Ed_IconCaseValue[k], f.cases[k].value);
  }
  Chk_InvertIconIf->setChecked(f.invert);
  SetText(Ed_InvertIconIf, f.invertExpr);
  Lab_DisplVarName->setText(Q(f.varLabel));
  // The model decides at opening whether the line can be confirmed at all.
  Btn_Ok->setEnabled(f.okEnabled);
  ShowCommon();
}

void TIconSelectDlg::ReadControls() {
  IconDialogModel::Fields& f = Model.F;
  f.defaultIcon = CB_DefaultIconName->currentIndex() >= 0 ? S(CB_DefaultIconName->currentText()) : std::string();
  for (int k = 0; k < 8; ++k) {
    f.cases[k].checked = Chk_UseIconCase[k]->isChecked();
    f.cases[k].value = S(Ed_IconCaseValue[k]->text());
    f.cases[k].icon = CB_IconName[k]->currentIndex() >= 0 ? S(CB_IconName[k]->currentText()) : std::string();
  }
  f.invert = Chk_InvertIconIf->isChecked();
  f.invertExpr = S(Ed_InvertIconIf->text());
}

// ---- character picker ----

// A dialog window (not modal): the window manager keeps it above the window that owns it (the text
// dialog and what that stays above), where a plain window would open underneath them.
TSelectCharFromFontF::TSelectCharFromFontF(QWidget* parent) : QWidget(parent, Qt::Dialog) {
  setObjectName("TSelectCharFromFontF");
  setWindowTitle(Q(Model.Caption));
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  Lab_Info = new QLabel("Info", this);
  Lab_Info->setObjectName("Lab_Info");
  Btn_DelChar = new QPushButton("DEL", this);
  Btn_DelChar->setObjectName("Btn_DelChar");
  Btn_DelChar->setToolTip("Delete Char (like backspace in the editor)");
  top->addWidget(Lab_Info, 1);
  top->addWidget(Btn_DelChar);
  outer->addLayout(top);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("ScrollBox1");
  // A plain widget serves as the canvas: its painting and mouse handling are in eventFilter, and
  // the scroll area lets it be larger than the window.
  Img_FontMatrix = new QWidget;
  Img_FontMatrix->setObjectName("Img_FontMatrix");
  // Qt does not clear the background then, so the painting has to cover the whole widget. It does
  // so with white or with the image, whose size Redraw gives to the widget.
  Img_FontMatrix->setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves would arrive just while a button is held and the info line would not
  // follow the pointer.
  Img_FontMatrix->setMouseTracking(true);
  Img_FontMatrix->installEventFilter(this);
  scroll->setWidget(Img_FontMatrix);
  outer->addWidget(scroll, 1);
  resize(660, 680);
  connect(Btn_DelChar, &QPushButton::clicked, this, [this] { Model.DeleteChar(); });
  // Asked for again while it shows (under a window the user clicked since), it comes to the front.
  CharPicker_Install(&Model, [this] {
    show();
    raise();
    activateWindow();
  }, [this] { Redraw(); });
}

// The functions installed by the constructor use this window and its model, so they are taken out
// before both are gone.
TSelectCharFromFontF::~TSelectCharFromFontF() { CharPicker_Install(nullptr, nullptr, nullptr); }

// Runs when the model has a new image. The size is fixed to the image's, so that one pixel of the
// widget is one of the image and mouse positions need no conversion.
void TSelectCharFromFontF::Redraw() {
  Img_FontMatrix->setFixedSize(Model.ImageWidth, Model.ImageHeight);
  setWindowTitle(Q(Model.Caption));
  Img_FontMatrix->update();
}

bool TSelectCharFromFontF::eventFilter(QObject* o, QEvent* e) {
  if (o != Img_FontMatrix) return QWidget::eventFilter(o, e);
  switch (e->type()) {
    case QEvent::Paint: {
      QPainter p(Img_FontMatrix);
      if (Model.Image.empty()) {
        p.fillRect(Img_FontMatrix->rect(), Qt::white);
        return true;
      }
      // QImage uses the model's pixels in place and copies nothing, so the image must not outlive
      // this painting. Each pixel takes four bytes, hence the row length of ImageWidth * 4.
      QImage img(reinterpret_cast<const uchar*>(Model.Image.data()), Model.ImageWidth, Model.ImageHeight,
                 Model.ImageWidth * 4, QImage::Format_RGB32);
      p.drawImage(0, 0, img);
      p.setPen(Qt::black);
      QFont f = p.font();
      f.setPixelSize(10);
      p.setFont(f);
      // drawText wants the baseline while the heading gives its top. Adding the font's 10 pixels
      // puts a heading with y = 0 on the baseline 10, where it is not cut off at the upper edge.
      for (const CharPickerHeading& h : Model.Headings) p.drawText(h.x, h.y + 10, Q(h.text));
      return true;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(e);
      Model.MouseMove(me->position().toPoint().x(), me->position().toPoint().y());
      Lab_Info->setText(QString::fromLatin1(Model.Info.c_str()));   // single-byte ANSI codes
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(e);
      // Click takes no position and works on what the last MouseMove found, so the place of the
      // release is passed on first.
      Model.MouseMove(me->position().toPoint().x(), me->position().toPoint().y());
      Lab_Info->setText(QString::fromLatin1(Model.Info.c_str()));   // single-byte ANSI codes
      Model.Click();
      return true;
    }
    default: return QWidget::eventFilter(o, e);
  }
}

// Closing just hides the window, which Single keeps for the next use; the flag tells the rest of
// the program that it is no longer on screen. A plain hide does not come through here.
void TSelectCharFromFontF::closeEvent(QCloseEvent* e) {
  CharacterPickerShown = false;
  QWidget::closeEvent(e);
}

void TSelectCharFromFontF::keyPressEvent(QKeyEvent* e) {
  // The picker is a QWidget, which does not close on Esc by itself as a QDialog does. close() is
  // used so that closeEvent clears the flag.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

namespace {
// Every dialog made here, for the tool's end: one made while no window was active has no owner.
std::vector<QPointer<QWidget>>& MadeDialogs() {
  static std::vector<QPointer<QWidget>> made;
  return made;
}

// Makes the dialog at the first call and returns the same one afterwards. The QPointer turns null
// when an owner takes the dialog along, and the next call makes a new one. The parent counts at
// creation only; a later call with another parent does not move the dialog.
template <typename T>
T* Single(QWidget* parent) {
  static QPointer<T> dialog;
  if (!dialog) {
    dialog = new T(parent);
    MadeDialogs().emplace_back(dialog.data());
  }
  return dialog;
}
}  // namespace

void DestroyElementDialogs() {
  // (a dialog that goes takes the dialogs it owns along: each is asked for while it is still there)
  for (const QPointer<QWidget>& d : MadeDialogs()) delete d.data();
  // The entries are all null by now; emptying the list lets dialogs made later start afresh.
  MadeDialogs().clear();
  // The bargraph dialog is not made through Single, so it is not in the list and is removed by its
  // own function.
  DestroyBargraphDlgForm();
}

TButtonEditDlg* ButtonEditDlg(QWidget* parent) { return Single<TButtonEditDlg>(parent); }
TTextEditDlg* TextEditDlg(QWidget* parent) { return Single<TTextEditDlg>(parent); }
TIconSelectDlg* IconSelectDlg(QWidget* parent) { return Single<TIconSelectDlg>(parent); }
TSelectCharFromFontF* CharPickerWindow(QWidget* parent) {
  TSelectCharFromFontF* picker = Single<TSelectCharFromFontF>(parent);
  // A modal dialog takes input away from every window but its own: the picker opened while one
  // runs becomes that dialog's window, or hovering and clicking it would do nothing.
  QWidget* owner = QApplication::activeModalWidget();
  // The parent may be a widget inside a window, and the owner has to be the window itself. With no
  // modal dialog and no parent the picker keeps the owner it has.
  if (!owner && parent) owner = parent->window();
  if (owner && owner != picker && picker->parentWidget() != owner) {
    // Position and visibility are read before the change, since giving the window a new owner
    // hides it and can move it.
    const QPoint at = picker->pos();
    const bool shown = picker->isVisible();
    picker->setParent(owner, Qt::Dialog);   // hides the window
    picker->move(at);
    // The hiding done by setParent does not pass closeEvent, so the flag is cleared by hand.
    if (shown) CharacterPickerShown = false;  // shown again by ShowCharacterPicker
  }
  return picker;
}

// Opens the dialog that fits kind for one line of a page. 1 or another non-zero result means that
// it was confirmed; 0 covers Cancel, a page or line out of range and an unknown kind alike.
int EditApplicationLineInDialog(const char* kind, int page, int line) {
  // The page number is checked before the record is fetched with it.
  EEP_PageDef* record = PageDesign_ValidPage(page) ? APPL_GetPage(page) : nullptr;
  if (!record || !kind || line < 0 || line >= MAX_COMMANDS_PER_PAGE) return 0;
  QWidget* parent = QApplication::activeWindow();
  // Takes the page number by value and asks for the page to be shown again. The dialogs call it
  // for changes while they are open, so the display follows the editing.
  auto changed = [page](ElementDialogModel&) { PendingDisplayPage = page; };
  std::string k = kind;
  if (k == "button") return ButtonEditDlg(parent)->Execute(record, line, parent, changed);
  if (k == "text") return TextEditDlg(parent)->Execute(record, line, parent, changed);
  if (k == "icon") return IconSelectDlg(parent)->Execute(record, line, parent, changed);
  if (k == "bar") {
    int r = BargraphDlgForm(parent)->Execute(record, line);
    // The bargraph dialog is given no change function, so the page is asked for once, after it was
    // confirmed.
    if (r) PendingDisplayPage = page;
    return r;
  }
  return 0;
}

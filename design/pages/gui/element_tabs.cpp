// element_tabs.cpp — the element tabs of the display-line property panel.
#include "design/pages/gui/element_tabs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/pages/diagram_edit.h"
#include "design/pages/display_line_record.h"
#include "design/pages/gui/color_picker.h"
#include "design/pages/gui/display_line_panel.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_undo.h"
#include "design/pages/terminal_text.h"
#include "shell/main_window_state.h"
#include "terminal/display/page_state.h"

namespace {
// Fills the element tabs of the property panel from the selected display line and writes the
// user's edits back into it. Show reads the line into the bar controls and the two property lists.
// On the way back, bar controls go to ApplyBarLineProps, while a changed list cell passes through
// StringsChange to ListChanged and ApplyPropList; each checks the input, saves an undo copy and
// only then changes the line. Counters named filling_ keep a fill from being taken for an edit.
// Line texts are in the terminal's encoding and the controls hold Unicode, so texts are converted
// at that border.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }
// The buffer has room for MAX_FORMAT_STRING_LEN bytes and the closing zero, and its full size goes
// to the converter. The result ends at the first zero byte.
std::string Terminal(const std::string& utf8) {
  char buf[MAX_FORMAT_STRING_LEN + 1];
  Utf8ToTerminalText(utf8, buf, sizeof buf);
  return buf;
}
std::string Utf8(const std::string& terminal) { return TerminalTextToUtf8(terminal.c_str(), MAX_FORMAT_STRING_LEN); }

// The value cell's editors: an editable pick list, or a line edit with an ellipsis button.
class ValueDelegate : public QStyledItemDelegate {
public:
  explicit ValueDelegate(TPropertyListEditor* list) : QStyledItemDelegate(list), list_(list) {}
  // Returning null leaves the cell without an editor. Pick list entries win over the colour flag,
  // so a colour row that has entries gets a combo box. A PES_PICKLIST row without entries still
  // gets one, empty but open for typing.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    int row = index.row();
    if (index.column() != 1 || row >= int(list_->List.rows.size())) return nullptr;
    const PropRow& r = list_->List.rows[size_t(row)];
    std::vector<std::string> items = list_->PickList ? list_->PickList(r.name) : std::vector<std::string>{};
    if (!items.empty() || r.edit == PES_PICKLIST) {
      auto* c = new QComboBox(parent);
      c->setEditable(true);
      for (const std::string& i : items) c->addItem(Q(i));
      return c;
    }
    if (r.colour) {
      auto* w = new QWidget(parent);
      auto* l = new QHBoxLayout(w);
      l->setContentsMargins(0, 0, 0, 0);
      l->setSpacing(0);
      auto* e = new QLineEdit(w);
      e->setObjectName("value");
      auto* b = new QToolButton(w);
      b->setText("...");
      b->setObjectName("ellipsis");
      l->addWidget(e, 1);
      l->addWidget(b);
      // The view gives the focus to the editor widget it was handed; the proxy passes it on to the
      // line edit, so typing works at once.
      w->setFocusProxy(e);
      // Captures the list and the row by value, not the editor, because the editor goes away
      // during the handler. It has to be closed before the colour is picked, or its old text could
      // be committed over the new one.
      QObject::connect(b, &QToolButton::clicked, list_, [list = list_, row] {
        list->setCurrentCell(row, 0);   // closes the editor
        list->EditButtonClick(row);
      });
      return w;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  // The editor kind is recognised by type or by its child named "value", which createEditor must
  // keep naming so. setEditText also shows a text that is not among the pick list's entries.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    QString text = index.data().toString();
    if (auto* c = qobject_cast<QComboBox*>(editor)) c->setEditText(text);
    else if (auto* e = editor->findChild<QLineEdit*>("value")) e->setText(text);
    else QStyledItemDelegate::setEditorData(editor, index);
  }
  // Writing to the model raises itemChanged, and that is how a finished cell edit reaches
  // StringsChange.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* c = qobject_cast<QComboBox*>(editor)) model->setData(index, c->currentText());
    else if (auto* e = editor->findChild<QLineEdit*>("value")) model->setData(index, e->text());
    else QStyledItemDelegate::setModelData(editor, model, index);
  }

private:
  TPropertyListEditor* list_;
};
}  // namespace

TPropertyListEditor::TPropertyListEditor(QWidget* parent, const char* name) : QTableWidget(parent) {
  setObjectName(name);
  setColumnCount(2);
  setHorizontalHeaderLabels({PropListTitle(0), PropListTitle(1)});
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->setVisible(false);
  // The view does not take ownership of a delegate; this one is deleted with the list because the
  // list is its parent.
  setItemDelegateForColumn(1, new ValueDelegate(this));
  // Double click is left out as an edit trigger, since it serves RowDoubleClick.
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  // Changes made by the code itself (filling_ above 0) and changes of the name column are ignored.
  // The value goes into List before PaintColourRow, which takes the colour from there, and the
  // owner is told last.
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_ || item->column() != 1) return;
    int row = item->row();
    if (row < int(List.rows.size())) List.rows[size_t(row)].value = S(item->text());
    PaintColourRow(row);
    if (StringsChange) StringsChange();
  });
  connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (RowDoubleClick) RowDoubleClick(row);
  });
}

// Setting a cell's colours raises itemChanged like a typed text does; without the raised counter
// the handler would call this method again. Rows without a colour are left alone.
void TPropertyListEditor::PaintColourRow(int row) {
  if (row < 0 || row >= int(List.rows.size()) || !List.rows[size_t(row)].colour) return;
  QTableWidgetItem* item = this->item(row, 1);
  if (!item) return;
  ++filling_;
  uint32_t bg = 0;
  bool white = false;
  if (PropColourCell(List.rows[size_t(row)].value, &bg, &white)) {
    item->setBackground(QColor::fromRgb(bg));
    item->setForeground(white ? Qt::white : Qt::black);
  } else {
    // Empty values remove the cell's own colours, so a text that is no colour is drawn as a normal
    // cell again.
    item->setData(Qt::BackgroundRole, QVariant());
    item->setData(Qt::ForegroundRole, QVariant());
  }
  --filling_;
}

// Replaces List and all cells without telling the owner. filling_ is a counter because
// PaintColourRow raises and lowers it too: with a plain flag, the first colour row would end the
// silence for the rows after it.
void TPropertyListEditor::Fill(const PropList& list) {
  ++filling_;
  List = list;
  setHorizontalHeaderLabels({PropListTitle(0), PropListTitle(1)});
  setRowCount(int(list.rows.size()));
  for (int i = 0; i < int(list.rows.size()); ++i) {
    auto* name = new QTableWidgetItem(Q(Utf8(list.rows[size_t(i)].name)));
    // Leaving out the editable flag keeps the names read-only.
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    name->setBackground(palette().color(QPalette::Button));
    setItem(i, 0, name);
    setItem(i, 1, new QTableWidgetItem(Q(Utf8(list.rows[size_t(i)].value))));
    PaintColourRow(i);
  }
  --filling_;
}

// Takes the values from the cells and converts them to terminal text, which the itemChanged
// handler does not do for List. Code that builds a line's text should therefore start from here. A
// row without a cell keeps its value from List.
std::vector<PropRow> TPropertyListEditor::Rows() const {
  std::vector<PropRow> rows = List.rows;
  for (int i = 0; i < int(rows.size()) && i < rowCount(); ++i)
    if (const QTableWidgetItem* v = item(i, 1)) rows[size_t(i)].value = Terminal(S(v->text()));
  return rows;
}

// Does not raise filling_, so a value set here is reported and applied just like a typed one.
void TPropertyListEditor::SetValue(int row, const std::string& value) {
  if (QTableWidgetItem* v = item(row, 1)) v->setText(Q(value));
}

// Cancelling the colour picker leaves the cell as it was. An accepted colour goes through SetValue
// and so reaches the display line.
void TPropertyListEditor::EditButtonClick(int row) {
  if (row < 0 || row >= int(List.rows.size()) || !List.rows[size_t(row)].colour) return;
  int colour = PropColourPickStart(List.rows[size_t(row)].value);
  if (!PickColor8(List.rows[size_t(row)].name.c_str(), &colour)) return;
  SetValue(row, PropPickedColourText(colour));
}

// The panel's Tabs must exist already, as the controls are placed into them. The panel owns this
// object, and the controls belong to their tabs.
TElementTabs::TElementTabs(TDisplayLinePropPanel* panel) : QObject(panel), panel_(panel) {
  auto combo = [](QWidget* parent, const char* name, std::initializer_list<const char*> items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    for (const char* i : items) c->addItem(i);
    return c;
  };
  auto edit = [](QWidget* parent, const char* name, const char* text) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
  };
  QWidget* bar = panel->Tabs[LPT_BARGRAPH];
  auto* g = new QGridLayout(bar);
  CB_BarOrient = combo(bar, "CB_BarOrient", {"horizontal", "vertical"});
  Ed_BarTickCount = edit(bar, "Ed_BarTickCount", "10");
  CB_BarTickStyle = combo(bar, "CB_BarTickStyle", {"none", "bottom or right", "top or left", "both"});
  Ed_BarFillPattern = edit(bar, "Ed_BarFillPattern", "0xFFFF");
  Ed_BarErasePattern = edit(bar, "Ed_BarErasePattern", "0x0000");
  CB_BarFrameStyle = combo(bar, "CB_BarFrameStyle", {"no frames", "inner frame", "outer frame", "both frames"});
  Chk_BarUseVarRange = new QCheckBox("from VAR-def", bar);
  Chk_BarUseVarRange->setObjectName("Chk_BarUseVarRange");
  Ed_BarScaleMin = edit(bar, "Ed_BarScaleMin", "0");
  Ed_BarScaleMax = edit(bar, "Ed_BarScaleMax", "100");
  CB_BarLabel = combo(bar, "CB_BarLabel", {"none", "small", "medium", "large"});
  Btn_MoreBarProps = new QPushButton("More...", bar);
  Btn_MoreBarProps->setObjectName("Btn_MoreBarProps");
  int r = 0;
  // Counts the grid row up by itself, so the order of the calls is the order on screen; the check
  // box further down advances the same counter by hand.
  auto row = [&](const char* label, QWidget* w, QWidget* w2 = nullptr) {
    g->addWidget(new QLabel(label, bar), r, 0);
    g->addWidget(w, r, 1);
    if (w2) g->addWidget(w2, r, 2);
    ++r;
  };
  row("Orientation", CB_BarOrient);
  row("Ticks", Ed_BarTickCount, CB_BarTickStyle);
  row("Fill / Erase", Ed_BarFillPattern, Ed_BarErasePattern);
  row("Frames", CB_BarFrameStyle);
  row("Range", Ed_BarScaleMin, Ed_BarScaleMax);
  g->addWidget(Chk_BarUseVarRange, r++, 1);
  row("Labels", CB_BarLabel, Btn_MoreBarProps);
  // Taken when the edit ends (Return or leaving the field): no prefix of what is typed (the 1 of
  // 1e39) is ever kept. The field stays marked as edited until the tab has taken or refused it.
  for (QLineEdit* e : {Ed_BarTickCount, Ed_BarFillPattern, Ed_BarErasePattern, Ed_BarScaleMin, Ed_BarScaleMax})
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      // editingFinished also comes when a field is merely left, and again on leaving after Return.
      // The modified mark lets only a real edit through, once, because ApplyBarLineProps clears
      // it.
      if (e->isModified()) ApplyBarLineProps();
    });
  // activated and the check box's clicked come from the user only, not from the values Show sets.
  for (QComboBox* c : {CB_BarOrient, CB_BarTickStyle, CB_BarFrameStyle, CB_BarLabel})
    connect(c, &QComboBox::activated, this, [this] { ApplyBarLineProps(); });
  connect(Chk_BarUseVarRange, &QCheckBox::clicked, this, [this] { ApplyBarLineProps(); });
  // The dialogs behind "More..." change the page: its undo copy is taken before, as the grid's
  // double click does, so that the tab's Undo brings back the line as it was.
  connect(Btn_MoreBarProps, &QPushButton::clicked, this, [] {
    int line = GetCurrentDisplayLineOfGrid();
    if (line < 0) return;
    PageUndo_Push(CurrentPageNr);
    EditBarLineInDialog(line);
  });

  QWidget* dia = panel->Tabs[LPT_DIAGRAM];
  auto* dl = new QVBoxLayout(dia);
  Btn_MoreDiagramProps = new QPushButton("More...", dia);
  Btn_MoreDiagramProps->setObjectName("Btn_MoreDiagramProps");
  dl->addWidget(Btn_MoreDiagramProps);
  dl->addStretch(1);
  connect(Btn_MoreDiagramProps, &QPushButton::clicked, this, [] {
    int line = GetCurrentDisplayLineOfGrid();
    if (line < 0) return;
    PageUndo_Push(CurrentPageNr);
    EditDiagramLine(line);
  });

  // Connects the list's changes to ListChanged. The handler keeps copies of both pointers, as this
  // helper ends with the constructor.
  auto list = [this](QWidget* tab, const char* name) {
    auto* l = new QVBoxLayout(tab);
    auto* p = new TPropertyListEditor(tab, name);
    l->addWidget(p);
    p->StringsChange = [this, p] { ListChanged(p); };
    return p;
  };
  TableProperties = list(panel->Tabs[LPT_TABLE], "TableProperties");
  TableProperties->PickList = [](const std::string& key) { return TablePickList(key); };
  TableProperties->RowDoubleClick = [this](int row) {
    std::string name = TableRowDoubleClickProcedure(TableProperties->List, row);
    if (!name.empty()) ShowScriptProcedure(nullptr, name.c_str(), 0);
  };
  AnalogMeterProperties = list(panel->Tabs[LPT_METER], "AnalogMeterProperties");
  AnalogMeterProperties->PickList = [](const std::string& key) { return MeterPickList(key); };
}

// A line that cannot be found leaves the tabs as they were. barKept_ becomes the reference for
// later edits: ApplyBarLineProps falls back on it for each field that holds nothing usable.
void TElementTabs::Show(int line) {
  const EEP_Command* cmd = APPL_GetPageLine(CurrentPageNr, line);
  if (!cmd) return;
  const EEP_DisplDef& d = cmd->u.displ;
  ++filling_;
  barKept_ = BarTabFor(d);
  // The bar's own size (from its command, else the line's) is what the size fields edit: left at
  // the line's 0, the next edit of this tab would write a bar without size.
  if (barKept_.found) panel_->SetElementSizeFields(barKept_.width, barKept_.height, true);
  CB_BarOrient->setCurrentIndex(barKept_.orientItem);
  CB_BarFrameStyle->setCurrentIndex(barKept_.frameItem);
  CB_BarTickStyle->setCurrentIndex(barKept_.tickItem);
  CB_BarLabel->setCurrentIndex(barKept_.labelItem);
  Ed_BarTickCount->setText(Q(barKept_.ticks));
  Ed_BarFillPattern->setText(Q(barKept_.fill));
  Ed_BarErasePattern->setText(Q(barKept_.erase));
  Chk_BarUseVarRange->setChecked(barKept_.useVarRange);
  Ed_BarScaleMin->setText(Q(barKept_.minText));
  Ed_BarScaleMax->setText(Q(barKept_.maxText));
  Ed_BarScaleMin->setEnabled(!barKept_.useVarRange);
  Ed_BarScaleMax->setEnabled(!barKept_.useVarRange);
  // A list whose edit is still being applied is skipped: Fill would replace its cells inside their
  // own change signal.
  if (inEdit_ != TableProperties) TableProperties->Fill(TablePropsFor(d.format));
  if (inEdit_ != AnalogMeterProperties) AnalogMeterProperties->Fill(MeterPropsFor(d.format));
  --filling_;
}

// Collects the bar tab into one input, lets BuildBarTabCommand make the new text, and stores size
// and text in the line. When that fails, the reason is shown and line, undo history and barKept_
// stay unchanged.
void TElementTabs::ApplyBarLineProps() {
  if (filling_) return;   // only user signals reach here: the fill sets the controls silently
  int line = GetCurrentDisplayLineOfGrid();
  if (line < 0) return;
  BarTabInput in;
  in.format = Terminal(S(panel_->ED_DisplFormatString->text()));
  // A size the panel refused, left in its field, holds nothing either: the bar keeps its own.
  auto size = [](QLineEdit* e, int held) {
    const std::string t = S(e->text());
    return FieldNumberRefusal("Size", t, 0, INT16_MAX, "", nullptr).empty() ? t : std::to_string(held);
  };
  in.widthText = size(panel_->Ed_DisplElemWidth, barKept_.width);
  in.heightText = size(panel_->Ed_DisplElemHeight, barKept_.height);
  in.orientItem = CB_BarOrient->currentIndex();
  in.frameItem = CB_BarFrameStyle->currentIndex();
  in.tickItem = CB_BarTickStyle->currentIndex();
  in.labelItem = CB_BarLabel->currentIndex();
  in.useVarRange = Chk_BarUseVarRange->isChecked();
  // A refused text left in a field holds nothing: a field not edited since counts as the line holds it.
  auto typed = [](QLineEdit* e, const std::string& held) { return e->isModified() ? S(e->text()) : held; };
  in.ticks = typed(Ed_BarTickCount, barKept_.ticks);
  in.fill = typed(Ed_BarFillPattern, barKept_.fill);
  in.erase = typed(Ed_BarErasePattern, barKept_.erase);
  in.minText = typed(Ed_BarScaleMin, barKept_.minText);
  in.maxText = typed(Ed_BarScaleMax, barKept_.maxText);
  // Must come after the five reads above, which depend on the marks.
  for (QLineEdit* e : {Ed_BarTickCount, Ed_BarFillPattern, Ed_BarErasePattern, Ed_BarScaleMin, Ed_BarScaleMax})
    e->setModified(false);
  Ed_BarScaleMin->setEnabled(!in.useVarRange);
  Ed_BarScaleMax->setEnabled(!in.useVarRange);
  std::string text;
  int width = 0, height = 0;
  std::string refusal;
  const bool built = BuildBarTabCommand(in, barKept_, &text, &width, &height, &refusal);
  panel_->ShowRefusal(refusal);
  if (!built) return;
  PageUndo_Push(CurrentPageNr);   // one step per change the tab takes
  // From here to ChangeSuppress_Leave there must be no return, since the two calls belong
  // together. ListChanged does nothing while the count is above 0.
  ChangeSuppress_Enter();
  if (EEP_Command* cmd = APPL_GetPageLine(CurrentPageNr, line)) {
    cmd->u.displ.width = int16_t(width);
    cmd->u.displ.height = int16_t(height);
  }
  SetDisplayLineText(line, Utf8(text));
  // What the line holds now is what a later refusal keeps: each keystroke is applied on its own.
  if (const EEP_Command* cmd = APPL_GetPageLine(CurrentPageNr, line)) barKept_ = BarTabFor(cmd->u.displ);
  ChangeSuppress_Leave();
}

// The common path of both lists; the three functions supply what differs: the check, the rows for
// a refill and the new text. An empty text from the last one means there is nothing to write, and
// no undo step is made.
void TElementTabs::ApplyPropList(TPropertyListEditor* list, RowsRefusal refusal, RowsFiller filler, RowsText text) {
  int line = GetCurrentDisplayLineOfGrid();
  const EEP_Command* cmd = line >= 0 ? APPL_GetPageLine(CurrentPageNr, line) : nullptr;
  if (!cmd) return;
  // A row the element would not keep as typed is refused; the list shows what the line kept,
  // filled again on the next pass (not inside the list's own change of the cell).
  const std::string refused = refusal(list->Rows(), cmd->u.displ.format);
  panel_->ShowRefusal(refused);
  if (!refused.empty()) {
    // Naming the list as context drops the call if the list is deleted first. The line is fetched
    // again then, because the pointer held now may no longer be valid.
    QTimer::singleShot(0, list, [list, filler, line] {
      if (const EEP_Command* c = APPL_GetPageLine(CurrentPageNr, line)) list->Fill(filler(c->u.displ.format));
    });
    return;
  }
  const std::string written = text(list->Rows(), cmd->u.displ.format);
  if (written.empty()) return;
  PageUndo_Push(CurrentPageNr, 1 + uint32_t(line) * 64 + 18);   // the rows' typing in one list is one step
  ChangeSuppress_Enter();
  SetDisplayLineText(line, Utf8(written));
  ChangeSuppress_Leave();
}

void TElementTabs::ApplyTableProps() {
  ApplyPropList(TableProperties, TableRowsRefusal, TablePropsFor,
                [](const std::vector<PropRow>& rows, const char*) { return TableTextFromRows(rows); });
}

// The meter's text is built from the rows and the line's present format, whereas the table's needs
// the rows alone.
void TElementTabs::ApplyMeterProps() {
  ApplyPropList(AnalogMeterProperties, MeterRowsRefusal, MeterPropsFor,
                [](const std::vector<PropRow>& rows, const char* format) { return MeterTextFromRows(rows, format); });
}

// Changes that come from a fill or from inside a suppressed section stop here. Any list other than
// TableProperties is treated as the meter's, so a further list would need its own branch.
void TElementTabs::ListChanged(TPropertyListEditor* list) {
  if (filling_ || ChangeSuppressCount > 0) return;
  inEdit_ = list;
  if (list == TableProperties) ApplyTableProps();
  else ApplyMeterProps();
  SyncEditedPageToSimulator();
  RequestFullRedraw();
  PendingDisplayPage = CurrentPageNr;
  // Cleared last, so that a Show set off by the calls above still skips the list being edited.
  inEdit_ = nullptr;
}

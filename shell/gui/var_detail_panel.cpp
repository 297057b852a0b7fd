/*
 * Builds the controls that show one variable's definition and sends what the user enters to the
 * VarPanel_ handlers. Data goes round in a circle: a control's signal calls a handler, AfterChange
 * tells the owner's grid, ShowPanel copies the shared VarPanel model back into the controls, and
 * the value check recolours them from what they then show. While the panel writes its own
 * controls, signal blockers and ChangeSuppressCount keep those writes from looking like user
 * input. The event filter works towards the grid, moving its current column to the field that gets
 * the focus. The two callbacks to the grid are empty until the owner sets them, so they are tested
 * before use.
 */
#include "shell/gui/var_detail_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "design/project/var_defs_grid.h"
#include "design/project/var_panel.h"
#include "shell/gui/form_translation.h"
#include "shell/main_window_state.h"

namespace {
// An item's position is the number passed to VarPanel_TypeChosen and read back from
// VarPanel.typeIndex, so the order must stay as it is. The blank entry sits at index 15, after
// BIT_STRING at 14.
const char* const kTypeItems[] = {"UNKNOWN (0)", "BOOLEAN (1)", "INTEGER8 (2)", "INTEGER16 (3)", "INTEGER32 (4)",
                                  "UNSIGNED8  (5)", "UNSIGNED16 (6)", "UNSIGNED32 (7)", "FLOATING_POINT (8)",
                                  "VISIBLE_STRING (9)", "OCTET_STRING (10)", "DATE (11)", "TIME_OF_DAY (12)",
                                  "TIME_DIFFER (13)", "BIT_STRING (14)", " "};
// Position is meaning here too: the chosen index goes to VarPanel_AccessChosen unchanged, and the
// blank entry is index 3.
const char* const kAccessItems[] = {"Read Only (0)", "Read/Write (1)", "Write Only (2)", " "};

// A page control with one page, the way the panel's groups look.
QTabWidget* OnePage(QWidget* owner, const char* name, const char* caption, QWidget** page) {
  // The page comes back through the page argument without a layout, which the caller must give it.
  // Qt's parent chain owns both widgets, so nobody deletes them by hand.
  auto* tabs = new QTabWidget(owner);
  tabs->setObjectName(name);
  *page = new QWidget(tabs);
  tabs->addTab(*page, caption);
  return tabs;
}

QLineEdit* Edit(QWidget* owner, const char* name) {
  auto* e = new QLineEdit(owner);
  e->setObjectName(name);
  return e;
}

// The edit field holds the address of a panel member, so that EditBox can store the widget it
// creates there.
struct BoxEdit {
  const char* name;
  const char* label;
  QLineEdit** edit;
};

// A titled box of three labelled edits, one under the other.
QGroupBox* EditBox(QWidget* owner, const char* name, const char* title, const char* hint, const BoxEdit (&edits)[3]) {
  auto* box = new QGroupBox(title, owner);
  box->setObjectName(name);
  box->setToolTip(hint);
  auto* form = new QFormLayout(box);
  // Writes each new edit through the entry's pointer into the panel's member. Those members are
  // unset until this has run, so code that uses them has to come after the EditBox call.
  for (const BoxEdit& e : edits) *e.edit = Edit(box, e.name);
  for (const BoxEdit& e : edits) form->addRow(new QLabel(e.label, box), *e.edit);
  return box;
}

void SetBackground(QWidget* w, const char* colour) {
  // A null colour removes the style sheet, which gives the widget its normal look back;
  // "rgb(255,0,0)" becomes "background-color: rgb(255,0,0);".
  w->setStyleSheet(colour ? QString("background-color: %1;").arg(colour) : QString());
}

void SetTextKeepingCursor(QLineEdit* e, const std::string& text) {
  const QString t = QString::fromUtf8(text.c_str());
  // Setting equal text would still move the cursor to the end, so it is skipped. A box that keeps
  // the focus after Return is also left alone, and shows the model's form of the value only at a
  // later ShowPanel, once the focus is elsewhere.
  if (e->text() != t && !e->hasFocus()) e->setText(t);
}
}  // namespace

TVarDetailPanel::TVarDetailPanel(QWidget* owner, QLabel* statusMessage) : QWidget(owner), statusMessage_(statusMessage) {
  setObjectName("Pnl_VarDetails");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  LAB_VarNotConnected = new QLabel("Variable is not connected to a channel", this);
  LAB_VarNotConnected->setObjectName("LAB_VarNotConnected");
  SetComponentTag(LAB_VarNotConnected, TAG_NO_TRANSLATE);   // the panel's model writes it
  LAB_VarNotConnected->setWordWrap(true);
  LAB_VarNotConnected2 = new QLabel("(no more info available)", this);
  LAB_VarNotConnected2->setObjectName("LAB_VarNotConnected2");
  SetComponentTag(LAB_VarNotConnected2, TAG_NO_TRANSLATE);
  LAB_VarNotConnected2->setWordWrap(true);
  v->addWidget(LAB_VarNotConnected);
  v->addWidget(LAB_VarNotConnected2);

  // This one pointer is reused: each OnePage call overwrites it, so the widgets of a page must be
  // created before the next page is made.
  QWidget* page = nullptr;
  TC_CANopenVarProperties = OnePage(this, "TC_CANopenVarProperties", "Properties", &page);
  auto* props = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  CB_VarType = new QComboBox(page);
  CB_VarType->setObjectName("CB_VarType");
  for (const char* item : kTypeItems) CB_VarType->addItem(item);
  CB_VarAccess = new QComboBox(page);
  CB_VarAccess->setObjectName("CB_VarAccess");
  for (const char* item : kAccessItems) CB_VarAccess->addItem(item);
  SetComponentTag(CB_VarAccess, TAG_TRANSLATE_ITEMS);   // the access rights read in the language
  form->addRow(new QLabel("Data type", page), CB_VarType);
  form->addRow(new QLabel("Access rights", page), CB_VarAccess);
  props->addLayout(form);
  auto* values = EditBox(page, "GB_VarValues", "Values", "These are SCALED values ",
                         {{"ED_DisplValueDefault", "Default", &ED_DisplValueDefault},
                          {"ED_DisplValueMin", "Min", &ED_DisplValueMin},
                          {"ED_DisplValueMax", "Max", &ED_DisplValueMax}});
  auto* scaling = EditBox(page, "GB_VarScaling", "Scaling",
                          "Formula: scaled values := <Variable_content> * factor / divisor + offset",
                          {{"ED_VarScaleFactor", "Factor", &ED_VarScaleFactor},
                           {"ED_VarScaleDivisor", "Divisor", &ED_VarScaleDivisor},
                           {"ED_VarScaleOffset", "Offset", &ED_VarScaleOffset}});
  props->addWidget(values);
  props->addWidget(scaling);
  v->addWidget(TC_CANopenVarProperties);

  TC_VarSdoPage = OnePage(this, "TC_VarSdoPage", "SDO", &page);
  auto* sdo = new QFormLayout(page);
  LAB_SdoVarName = new QLabel(page);
  LAB_SdoVarName->setObjectName("LAB_SdoVarName");
  SetComponentTag(LAB_SdoVarName, TAG_NO_TRANSLATE);
  // A label doesn't take the focus by itself, so the filter watches it for mouse presses instead.
  LAB_SdoVarName->installEventFilter(this);
  ED_SdoIndex = Edit(page, "ED_SdoIndex");
  ED_SdoSubindex = Edit(page, "ED_SdoSubindex");
  sdo->addRow(new QLabel("Variable", page), LAB_SdoVarName);
  sdo->addRow(new QLabel("is assigned to SDO", page));
  sdo->addRow(new QLabel("Object Index", page), ED_SdoIndex);
  sdo->addRow(new QLabel("Subindex", page), ED_SdoSubindex);
  v->addWidget(TC_VarSdoPage);

  TC_VarPdoPage = OnePage(this, "TC_VarPdoPage", "PDO", &page);
  auto* pdo = new QFormLayout(page);
  LAB_PdoVarName = new QLabel(page);
  LAB_PdoVarName->setObjectName("LAB_PdoVarName");
  SetComponentTag(LAB_PdoVarName, TAG_NO_TRANSLATE);
  LAB_PdoVarName->installEventFilter(this);
  ED_VarPdoNrBits = new QSpinBox(page);
  ED_VarPdoNrBits->setObjectName("ED_VarPdoNrBits");
  // The range lifts the spin box's initial 0 to 1. As valueChanged is connected further down, that
  // step doesn't reach the model as an edit.
  ED_VarPdoNrBits->setRange(1, 63);
  ED_VarPdoFirstBit = new QSpinBox(page);
  ED_VarPdoFirstBit->setObjectName("ED_VarPdoFirstBit");
  ED_VarPdoFirstBit->setRange(0, 63);
  pdo->addRow(new QLabel("Variable", page), LAB_PdoVarName);
  pdo->addRow(new QLabel("is assigned to PDO", page));
  pdo->addRow(new QLabel("Count of Bits", page), ED_VarPdoNrBits);
  pdo->addRow(new QLabel("Number of first bit", page), ED_VarPdoFirstBit);
  v->addWidget(TC_VarPdoPage);

  TC_TextualVarDescription = OnePage(this, "TC_TextualVarDescription", "Description", &page);
  Mem_TextualVarDescription = new QPlainTextEdit(page);
  Mem_TextualVarDescription->setObjectName("Mem_TextualVarDescription");
  Mem_TextualVarDescription->setReadOnly(true);
  Mem_TextualVarDescription->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono("Monospace");
  mono.setStyleHint(QFont::TypeWriter);
  Mem_TextualVarDescription->setFont(mono);
  (new QVBoxLayout(page))->addWidget(Mem_TextualVarDescription);
  v->addWidget(TC_TextualVarDescription, 1);

  auto* daq = new QHBoxLayout;
  Chk_VarConnectDAQ = new QCheckBox("Connect to DAQ channel :", this);
  Chk_VarConnectDAQ->setObjectName("Chk_VarConnectDAQ");
  Ed_VarDAQChn = Edit(this, "Ed_VarDAQChn");
  Ed_VarDAQChn->setReadOnly(true);
  Ed_VarDAQChn->setMaximumWidth(50);
  daq->addWidget(Chk_VarConnectDAQ);
  daq->addWidget(Ed_VarDAQChn);
  daq->addStretch();
  v->addLayout(daq);
  v->addStretch();

  // The index in this array is used in three places: as the field number for
  // VarPanel_ValueChanged, as the position in VarPanel.values, and as the offset from the grid
  // column VG_DEFAULT. The divisor, at 4, therefore belongs to column VG_DEFAULT + 4. Reordering
  // these lines would send values to the wrong field.
  valueBoxes_[0] = ED_DisplValueDefault;
  valueBoxes_[1] = ED_DisplValueMin;
  valueBoxes_[2] = ED_DisplValueMax;
  valueBoxes_[3] = ED_VarScaleFactor;
  valueBoxes_[4] = ED_VarScaleDivisor;
  valueBoxes_[5] = ED_VarScaleOffset;
  for (int i = 0; i < 6; ++i) {
    valueBoxes_[i]->installEventFilter(this);
    // A box is taken when its edit ends (Return or leaving it), so no prefix of what is typed (the 1
    // of 1e40) is ever kept; a refusal is told in the tab's message line.
    connect(valueBoxes_[i], &QLineEdit::editingFinished, this, [this, i] {
      const std::string refused = VarPanel_ValueChanged(i, valueBoxes_[i]->text().toUtf8().constData());
      // Has to run before the refusal is shown, because ShowPanel ends with the value check, which
      // overwrites the same status label.
      AfterChange(false);
      if (!refused.empty() && statusMessage_) {
        statusMessage_->setText(QString::fromUtf8(refused.c_str()));
        statusMessage_->setStyleSheet("color: rgb(255,0,0);");
      }
    });
  }
  // These controls need the filter for the focus only; their edits arrive through the signals
  // connected below.
  for (QWidget* w : std::initializer_list<QWidget*>{ED_SdoIndex, ED_SdoSubindex, ED_VarPdoNrBits, ED_VarPdoFirstBit,
                                                    CB_VarType, CB_VarAccess})
    w->installEventFilter(this);
  connect(ED_SdoIndex, &QLineEdit::editingFinished, this, [this] {
    VarPanel_SdoFieldLeft(0, ED_SdoIndex->text().toUtf8().constData());
    AfterChange(true);
  });
  connect(ED_SdoSubindex, &QLineEdit::editingFinished, this, [this] {
    // Field 1 is the subindex and field 0 the index. An empty result means there is no refusal to
    // show; other text goes to the status label after AfterChange, as for the value boxes.
    const std::string refused = VarPanel_SdoFieldLeft(1, ED_SdoSubindex->text().toUtf8().constData());
    AfterChange(true);
    if (!refused.empty() && statusMessage_) {
      statusMessage_->setText(QString::fromUtf8(refused.c_str()));
      statusMessage_->setStyleSheet("color: rgb(255,0,0);");
    }
  });
  // With Qt's default keyboard tracking this fires for every accepted digit: typing 12 sends 1 and
  // then 12. It also fires when code sets a new value, which is why ShowPanel blocks the signals
  // of both spin boxes.
  connect(ED_VarPdoNrBits, &QSpinBox::valueChanged, this, [this](int value) {
    VarPanel_PdoFieldChanged(0, std::to_string(value).c_str());
    AfterChange(true);
  });
  connect(ED_VarPdoFirstBit, &QSpinBox::valueChanged, this, [this](int value) {
    VarPanel_PdoFieldChanged(1, std::to_string(value).c_str());
    AfterChange(true);
  });
  // QComboBox::activated comes from a user's choice and not from setCurrentIndex, so showing
  // another variable doesn't count as choosing a type.
  connect(CB_VarType, &QComboBox::activated, this, [this](int index) {
    VarPanel_TypeChosen(index);
    AfterChange(false);
  });
  connect(CB_VarAccess, &QComboBox::activated, this, [this](int index) {
    VarPanel_AccessChosen(index);
    AfterChange(false);
  });
  connect(Chk_VarConnectDAQ, &QCheckBox::clicked, this, [this](bool checked) {
    VarPanel_DaqClicked(checked);
    AfterChange(true);
  });
  // Must stay last, since ShowPanel touches all the widgets and the valueBoxes_ array.
  ShowPanel();
}

void TVarDetailPanel::AfterChange(bool cellsOnly) {
  // With cellsOnly the owner refreshes its cells; otherwise its cursor is put on the column that
  // the model holds once the handler is done. Both ways end in ShowPanel, so the controls show
  // what the model kept and not what was typed.
  if (cellsOnly && gridCellsChanged) gridCellsChanged();
  if (!cellsOnly && setGridCol) setGridCol(VarDefGrid.col);
  ShowPanel();
}

void TVarDetailPanel::ShowPanel() {
  const VarPanelView& p = VarPanel;
  // Hiding a page that has the focus makes Qt pass the focus on, and the event filter would then
  // move the grid's column. The raised count prevents that. Enter and Leave must stay paired, so
  // don't return between them.
  ChangeSuppress_Enter();
  // Without the blockers, loading a variable into the spin boxes would call
  // VarPanel_PdoFieldChanged as though the user had edited it. They last until the function
  // returns.
  const QSignalBlocker b1(ED_VarPdoNrBits), b2(ED_VarPdoFirstBit), b3(CB_VarType), b4(CB_VarAccess),
      b5(Chk_VarConnectDAQ);
  LAB_VarNotConnected->setText(QString::fromUtf8(p.notConnected.c_str()));
  LAB_VarNotConnected2->setText(QString::fromUtf8(p.notConnected2.c_str()));
  TC_CANopenVarProperties->setVisible(p.propertiesShown);
  TC_VarSdoPage->setVisible(p.sdoPageShown);
  TC_VarPdoPage->setVisible(p.pdoPageShown);
  TC_TextualVarDescription->setVisible(p.descriptionShown);
  CB_VarType->setCurrentIndex(p.typeIndex);
  CB_VarAccess->setCurrentIndex(p.accessIndex);
  for (int i = 0; i < 6; ++i) SetTextKeepingCursor(valueBoxes_[i], p.values[i]);
  LAB_SdoVarName->setText(QString::fromUtf8(p.sdoVarName.c_str()));
  SetTextKeepingCursor(ED_SdoIndex, p.sdoIndex);
  SetTextKeepingCursor(ED_SdoSubindex, p.sdoSubindex);
  LAB_PdoVarName->setText(QString::fromUtf8(p.pdoVarName.c_str()));
  // While the page is hidden the spin boxes keep their old numbers. Empty text gives 0 from atoi,
  // which the range of the bit count turns into 1.
  if (p.pdoPageShown) {
    ED_VarPdoNrBits->setValue(std::atoi(p.pdoNrBits.c_str()));
    ED_VarPdoFirstBit->setValue(std::atoi(p.pdoFirstBit.c_str()));
  }
  QStringList lines;
  for (const std::string& l : p.description) lines << QString::fromUtf8(l.c_str());
  // Replacing the text resets the scroll position and selection, so it is done only when the
  // description differs.
  if (Mem_TextualVarDescription->toPlainText() != lines.join('\n')) Mem_TextualVarDescription->setPlainText(lines.join('\n'));
  Chk_VarConnectDAQ->setChecked(p.daqChecked);
  Chk_VarConnectDAQ->setEnabled(!p.daqGrey);
  Ed_VarDAQChn->setText(QString::fromUtf8(p.daqChannel.c_str()));
  Ed_VarDAQChn->setEnabled(!p.daqGrey);
  ChangeSuppress_Leave();
  // The check reads the controls, so it can only run once they are filled.
  CheckVariableValueLimits();
}

void TVarDetailPanel::CheckVariableValueLimits() {
  auto text = [](QLineEdit* e) { return e->text().toUtf8(); };
  // The texts come from the boxes and not from the model, so what is still being typed in a
  // focused box is judged as well.
  const QByteArray d = text(ED_DisplValueDefault), mn = text(ED_DisplValueMin), mx = text(ED_DisplValueMax),
                   f = text(ED_VarScaleFactor), dv = text(ED_VarScaleDivisor), o = text(ED_VarScaleOffset);
  // An empty row has no values to check: it warns of nothing.
  const VarLimitCheck c = VarPanel.emptyRow ? VarLimitCheck{}
                                            : ::CheckVariableValueLimits(CB_VarType->currentIndex(),
                                                                         CB_VarAccess->currentIndex(), d.constData(),
                                                                         mn.constData(), mx.constData(), f.constData(),
                                                                         dv.constData(), o.constData());
  const char* red = "rgb(255,0,0)";
  // Full red wins over light red when both flags are set; with neither, the null colour clears an
  // earlier warning.
  SetBackground(CB_VarType, c.typeRed ? red : c.typeLightRed ? "rgb(255,191,191)" : nullptr);
  SetBackground(CB_VarAccess, c.accessRed ? red : nullptr);
  SetBackground(ED_DisplValueDefault, c.defaultRed ? red : nullptr);
  SetBackground(ED_DisplValueMin, c.minRed ? red : nullptr);
  SetBackground(ED_DisplValueMax, c.maxRed ? red : nullptr);
  if (!statusMessage_) return;
  // An empty message clears the label, so an earlier refusal disappears at the next check.
  statusMessage_->setText(QString::fromUtf8(c.message.c_str()));
  statusMessage_->setStyleSheet(c.messageRed ? "color: rgb(255,0,0);" : "");
}

bool TVarDetailPanel::eventFilter(QObject* watched, QEvent* e) {
  // A raised count means that code is moving the focus or the cursor, and only the user's own
  // moves should steer the grid.
  if (ChangeSuppressCount == 0 && setGridCol) {
    if (e->type() == QEvent::FocusIn) {
      // Relies on the six value columns following each other in the grid in the order of
      // valueBoxes_: the factor, at 3, selects VG_DEFAULT + 3.
      for (int i = 0; i < 6; ++i)
        if (watched == valueBoxes_[i]) setGridCol(VG_DEFAULT + i);
      // These four fields are parts of one grid cell, so they share a column.
      if (watched == ED_SdoIndex || watched == ED_SdoSubindex || watched == ED_VarPdoNrBits ||
          watched == ED_VarPdoFirstBit)
        setGridCol(VG_SIGDEF);
      if (watched == CB_VarType) {
        // Takes the warning colour off while the user works in the list; the next value check sets
        // it again if it still applies.
        SetBackground(CB_VarType, nullptr);
        setGridCol(VG_DTYPE);
      }
      if (watched == CB_VarAccess) {
        SetBackground(CB_VarAccess, nullptr);
        setGridCol(VG_ACCESS);
      }
    }
    if (e->type() == QEvent::MouseButtonPress && (watched == LAB_SdoVarName || watched == LAB_PdoVarName))
      setGridCol(VG_NAME);
  }
  // The events are only observed: none is swallowed here, so the controls handle them as usual.
  return QWidget::eventFilter(watched, e);
}

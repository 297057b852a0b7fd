/*
 * Builds a modal dialog that edits the bit rate, sample point, SJW, FD rate and flags of four CAN
 * buses, laid out as two buses per tab. Showing the dialog copies the user settings into the
 * widgets, and from then on edits live in the widgets alone. OK first checks the sample points of
 * all four buses and then writes everything back to the same settings record, while Cancel just
 * closes. The widgets sit in arrays indexed by bus, 0 to 3, so that loading, layout and storing
 * can loop over the buses.
 */
#include "shell/gui/user_can_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/gui/dialog_parts.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/target_dialogs.h"
#include "terminal/core/app_data.h"

using namespace dialog_parts;

TUserCANform* UserCANform;

namespace {
// Compares numbers, not strings: each item text is parsed, and items that don't parse are skipped.
// With items "250" and "500", the value 500 gives index 1. The first match wins, and -1 means that
// no item has the value.
int ComboIndexOfValue(QComboBox* box, int value) {
  for (int i = 0; i < box->count(); ++i) {
    int32_t v;
    if (ParseIntegerText(box->itemText(i).toStdString(), &v) && v == value) return i;
  }
  return -1;
}

QCheckBox* NamedCheck(QWidget* owner, const char* name, const char* caption) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), owner);
  c->setObjectName(name);
  return c;
}
}  // namespace

// A value missing from the list gives index -1, which clears the selection instead of showing a
// wrong entry.
void SelectComboItemByValue(QComboBox* box, int value) { box->setCurrentIndex(ComboIndexOfValue(box, value)); }

// Falls back to the first item when the value is not in the list. An empty box stays at -1, since
// it has no item 0 to select.
void SelectComboItemByValueOrFirst(QComboBox* box, int value) {
  int i = ComboIndexOfValue(box, value);
  box->setCurrentIndex(i < 0 && box->count() > 0 ? 0 : i);
}

// For boxes that accept typed values: a number missing from the list is put into the edit field,
// so it is still shown. A box that is not editable ends up with no selection in that case.
void SelectComboItemOrSetText(QComboBox* box, int value) {
  int i = ComboIndexOfValue(box, value);
  box->setCurrentIndex(i);
  if ((i <= 0) && box->isEditable()) box->setEditText(QString::number(value));
}

TUserCANform::TUserCANform(QWidget* parent) : QDialog(parent) {
  setObjectName("UserCANform");
  setWindowTitle("CAN Bus Parameters");
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  // Both pages are created without a parent; addTab below hands them over to the tab widget, which
  // then owns them.
  TS_CAN12 = new QWidget;
  TS_CAN12->setObjectName("TS_CAN12");
  TS_CAN34 = new QWidget;
  TS_CAN34->setObjectName("TS_CAN34");
  PageControl1->addTab(TS_CAN12, "CAN 1 + 2");
  PageControl1->addTab(TS_CAN34, "CAN 3 + 4");

  Pnl_CAN3 = new QWidget(TS_CAN34);
  Pnl_CAN3->setObjectName("Pnl_CAN3");
  Pnl_CAN4 = new QWidget(TS_CAN34);
  Pnl_CAN4->setObjectName("Pnl_CAN4");
  // Object names count buses from 1 while the arrays count from 0, so b = 0 gives
  // "CB_CAN1_Baudrate". The returned byte array is a temporary that lives until the end of the
  // calling statement, so constData() may be used only within that statement.
  auto name = [](const char* pattern, int bus) { return QString::asprintf(pattern, bus + 1).toLatin1(); };
  for (int b = 0; b < 4; ++b) {
    // The widgets of CAN 3 and 4 belong to their own panels, so hiding a panel hides them all at
    // once.
    QWidget* owner = b < 2 ? TS_CAN12 : (b == 2 ? Pnl_CAN3 : Pnl_CAN4);
    baud[b] = NamedCombo(owner, name("CB_CAN%d_Baudrate", b).constData(), CanBaudRateItems, 11);
    sam[b] = NamedCombo(owner, name("CB_CAN%d_SamplePoint", b).constData(), CanSamplePointItems, 6, true);
    sjw[b] = NamedCombo(owner, name("CB_CAN%d_SJW", b).constData(), CanSjwItems, 4);
    fd[b] = NamedCombo(owner, name("Combo_CAN%d_FD", b).constData(), CanFdRateItems, 5);
    SetComponentTag(fd[b], TAG_TRANSLATE_ITEMS);
    fdLabel[b] = NamedLabel(owner, name("Lab_CAN%d_FD", b).constData(), "Flexible Date Rate ('FD')");
    tx[b] = NamedCheck(owner, name("Chk_CAN%d_TxEnable", b).constData(), "enable transmit && ACK");
  }
  // The named members point to the same widgets as the array entries; a change through either one
  // is seen through the other.
  CB_CAN1_Baudrate = baud[0], CB_CAN2_Baudrate = baud[1], CB_CAN3_Baudrate = baud[2], CB_CAN4_Baudrate = baud[3];
  CB_CAN1_SamplePoint = sam[0], CB_CAN2_SamplePoint = sam[1], CB_CAN3_SamplePoint = sam[2], CB_CAN4_SamplePoint = sam[3];
  CB_CAN1_SJW = sjw[0], CB_CAN2_SJW = sjw[1], CB_CAN3_SJW = sjw[2], CB_CAN4_SJW = sjw[3];
  Combo_CAN1_FD = fd[0], Combo_CAN2_FD = fd[1], Combo_CAN3_FD = fd[2], Combo_CAN4_FD = fd[3];
  Lab_CAN1_FD = fdLabel[0], Lab_CAN2_FD = fdLabel[1], Lab_CAN3_FD = fdLabel[2], Lab_CAN4_FD = fdLabel[3];
  Chk_CAN1_TxEnable = tx[0], Chk_CAN2_TxEnable = tx[1], Chk_CAN3_TxEnable = tx[2], Chk_CAN4_TxEnable = tx[3];
  const char* activate = "Activate the following flags, and include them in the config :";
  Chk_CAN1_ActivateFlagsInConfig = NamedCheck(TS_CAN12, "Chk_CAN1_ActivateFlagsInConfig", activate);
  Chk_CAN2_ActivateFlagsInConfig = NamedCheck(TS_CAN12, "Chk_CAN2_ActivateFlagsInConfig", activate);
  Chk_CAN1_Terminator = NamedCheck(TS_CAN12, "Chk_CAN1_Terminator", "active terminator (R)");
  Chk_CAN2_Terminator = NamedCheck(TS_CAN12, "Chk_CAN2_Terminator", "active terminator (R)");
  // The parent is the page and not the panel: the box must remain visible while its panel is
  // hidden, or the user could not switch the assignment back.
  CB_CAN3_AssignedTo = NamedCombo(TS_CAN34, "CB_CAN3_AssignedTo", CanAssignItems, 4);
  CB_CAN4_AssignedTo = NamedCombo(TS_CAN34, "CB_CAN4_AssignedTo", CanAssignItems, 4);
  SetComponentTag(CB_CAN3_AssignedTo, TAG_TRANSLATE_ITEMS);
  SetComponentTag(CB_CAN4_AssignedTo, TAG_TRANSLATE_ITEMS);

  // One column per bus: the parameter rows, then the flags.
  auto busGrid = [&](int b) {
    auto* g = new QGridLayout;
    // CAN 3 and 4 name their column above the assignment, which stays when the panel hides.
    if (b < 2) g->addWidget(new QLabel(QString::asprintf("CAN %d", b + 1)), 0, 0, 1, 3);
    g->addWidget(baud[b], 1, 0);
    g->addWidget(new QLabel("kBit/sec"), 1, 1);
    g->addWidget(sam[b], 2, 0);
    g->addWidget(new QLabel("%"), 2, 1);
    g->addWidget(sjw[b], 3, 0);
    g->addWidget(new QLabel("time quanta"), 3, 1);
    g->addWidget(fdLabel[b], 4, 0, 1, 2);
    g->addWidget(fd[b], 5, 0);
    return g;
  };
  auto* t12 = new QHBoxLayout(TS_CAN12);
  for (int b = 0; b < 2; ++b) {
    auto* col = new QVBoxLayout;
    col->addLayout(busGrid(b));
    col->addWidget(b == 0 ? Chk_CAN1_ActivateFlagsInConfig : Chk_CAN2_ActivateFlagsInConfig);
    col->addWidget(tx[b]);
    col->addWidget(b == 0 ? Chk_CAN1_Terminator : Chk_CAN2_Terminator);
    col->addStretch();
    t12->addLayout(col);
  }
  auto* t34 = new QHBoxLayout(TS_CAN34);
  for (int b = 2; b < 4; ++b) {
    QWidget* panel = b == 2 ? Pnl_CAN3 : Pnl_CAN4;
    auto* pv = new QVBoxLayout(panel);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->addLayout(busGrid(b));
    pv->addWidget(tx[b]);
    auto* col = new QVBoxLayout;
    auto* heading = new QLabel(QString::asprintf("CAN %d", b + 1));
    heading->setObjectName(QString::asprintf("Lab_CAN%d_Heading", b + 1));
    col->addWidget(heading);
    col->addWidget(new QLabel("Assign to"));
    col->addWidget(b == 2 ? CB_CAN3_AssignedTo : CB_CAN4_AssignedTo);
    col->addWidget(panel);
    col->addStretch();
    t34->addLayout(col);
  }

  Btn_OK = NamedButton(this, "Btn_OK", "OK");
  Btn_OK->setDefault(true);
  Btn_Cancel = NamedButton(this, "Btn_Cancel", "Cancel");
  Btn_Help = NamedButton(this, "Btn_Help", "&Help");
  auto* v = new QVBoxLayout(this);
  v->addWidget(PageControl1);
  v->addLayout(ButtonRow({Btn_OK, Btn_Cancel, Btn_Help}));

  // OK goes to a slot of its own rather than straight to accept, because it may refuse the input
  // and keep the dialog open.
  connect(Btn_OK, &QPushButton::clicked, this, &TUserCANform::Btn_OKClick);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Btn_Help, &QPushButton::clicked, this, &TUserCANform::Btn_HelpClick);
  // The clicked signal fires for user actions but not for setChecked, so FormShow has to call
  // UpdateCanFlagAvailability itself after loading.
  connect(Chk_CAN1_ActivateFlagsInConfig, &QCheckBox::clicked, this, &TUserCANform::UpdateCanFlagAvailability);
  connect(Chk_CAN2_ActivateFlagsInConfig, &QCheckBox::clicked, this, &TUserCANform::UpdateCanFlagAvailability);
  connect(CB_CAN3_AssignedTo, &QComboBox::currentIndexChanged, this, &TUserCANform::CB_CAN3_AssignedToChange);
  connect(CB_CAN4_AssignedTo, &QComboBox::currentIndexChanged, this, &TUserCANform::CB_CAN4_AssignedToChange);
}

// Blocks until the dialog closes. The widgets are loaded through showEvent, so the caller needs no
// separate load step. The result is QDialog::Accepted only after OK has stored the values.
int TUserCANform::Execute() { return exec(); }

void TUserCANform::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Reloads the widgets from the settings on each show, so edits dropped by Cancel don't reappear
// the next time.
void TUserCANform::FormShow() {
  const UserSettingsRec& u = APPL_UserSettings();
  PageControl1->setCurrentWidget(TS_CAN12);
  for (int b = 0; b < 4; ++b) {
    SelectComboItemByValue(baud[b], u.canBaud[b]);
    SelectComboItemByValueOrFirst(sjw[b], u.canSjw[b]);
    SelectComboItemOrSetText(sam[b], u.canSam[b]);
    const bool canFd = CanBusCanDoFd(b);
    fdLabel[b]->setEnabled(canFd);
    fd[b]->setEnabled(canFd);
    // A bus without FD shows entry 0 in a disabled box, whatever rate is stored for it.
    fd[b]->setCurrentIndex(canFd ? FdRateToIndex(u.canFdRate[b]) : 0);
  }
  // Bit 0 activates the flags, bit 1 enables transmit and bit 2 the terminator. A value of 5
  // therefore checks activation and terminator and leaves transmit unchecked.
  Chk_CAN1_ActivateFlagsInConfig->setChecked(u.canFlags[0] & 1);
  Chk_CAN2_ActivateFlagsInConfig->setChecked(u.canFlags[1] & 1);
  for (int b = 0; b < 4; ++b) tx[b]->setChecked(u.canFlags[b] & 2);
  Chk_CAN1_Terminator->setChecked(u.canFlags[0] & 4);
  Chk_CAN2_Terminator->setChecked(u.canFlags[1] & 4);
  {
    // Without the blockers, each setCurrentIndex that changes the index would run the panel update
    // while loading is still under way. They end with this block, and the panels are then updated
    // once, even if no index changed.
    const QSignalBlocker b3(CB_CAN3_AssignedTo), b4(CB_CAN4_AssignedTo);
    CB_CAN3_AssignedTo->setCurrentIndex(CanAssignmentFromFlags(u.canFlags[2], CanBusCanDoFd(2)));
    CB_CAN4_AssignedTo->setCurrentIndex(CanAssignmentFromFlags(u.canFlags[3], CanBusCanDoFd(3)));
  }
  UpdateCanFlagAvailability();
  UpdatePortPanels();
}

// Transmit and terminator of CAN 1 and 2 can be edited only while the flags of that bus are
// activated. Disabling leaves their check marks alone, so they come back unchanged on activation.
void TUserCANform::UpdateCanFlagAvailability() {
  const bool on1 = Chk_CAN1_ActivateFlagsInConfig->isChecked(), on2 = Chk_CAN2_ActivateFlagsInConfig->isChecked();
  Chk_CAN1_TxEnable->setEnabled(on1);
  Chk_CAN1_Terminator->setEnabled(on1);
  Chk_CAN2_TxEnable->setEnabled(on2);
  Chk_CAN2_Terminator->setEnabled(on2);
}

void TUserCANform::CB_CAN3_AssignedToChange() { UpdatePortPanels(); }
void TUserCANform::CB_CAN4_AssignedToChange() { UpdatePortPanels(); }

// Shows the parameters of CAN 3 and 4 only when the bus is assigned to the local port. Hiding
// keeps the field contents, and Btn_OKClick still reads them.
void TUserCANform::UpdatePortPanels() {
  Pnl_CAN3->setVisible(CB_CAN3_AssignedTo->currentIndex() == CAN_ASSIGN_LOCAL_PORT);
  Pnl_CAN4->setVisible(CB_CAN4_AssignedTo->currentIndex() == CAN_ASSIGN_LOCAL_PORT);
}

void TUserCANform::Btn_OKClick() {
  UserSettingsRec& u = APPL_UserSettings();
  // A sample point that is no number of its range is refused: the dialog stays open and the
  // settings keep all they had.
  int32_t samplePoint[4];
  // This pass only collects the parsed values and must finish for all four buses before the next
  // loop writes. Merging the two loops would leave the earlier buses changed when a later one is
  // refused.
  for (int b = 0; b < 4; ++b) {
    const std::string refusal = CanSamplePointRefusal(b, sam[b]->currentText().toStdString(), u.canSam[b], &samplePoint[b]);
    if (!refusal.empty()) {
      ShowMsgBox(refusal.c_str(), windowTitle().toUtf8().constData(), MB_OK);
      return;
    }
  }
  for (int b = 0; b < 4; ++b) {
    // Parsed at 32 bits so that the range can be tested before narrowing; 70000 cast straight to
    // 16 bits would become 4464. A bit rate or SJW text that doesn't parse leaves the stored value
    // as it is.
    int32_t v;
    // The bit rate field is 16 bits wide: a text outside it keeps the old rate rather than wrapping.
    if (ParseIntegerText(baud[b]->currentText().toStdString(), &v) && v >= 0 && v <= 0xFFFF) u.canBaud[b] = uint16_t(v);
    if (ParseIntegerText(sjw[b]->currentText().toStdString(), &v)) u.canSjw[b] = v;
    u.canSam[b] = samplePoint[b];
    u.canFdRate[b] = FdIndexToRate(fd[b]->currentIndex());
  }
  // Bits of the flags that the dialog shows no choice for stay as they were.
  u.canFlags[0] = CanFlagsOfBus12Kept(u.canFlags[0], Chk_CAN1_ActivateFlagsInConfig->isChecked(),
                                      Chk_CAN1_TxEnable->isChecked(), Chk_CAN1_Terminator->isChecked());
  u.canFlags[1] = CanFlagsOfBus12Kept(u.canFlags[1], Chk_CAN2_ActivateFlagsInConfig->isChecked(),
                                      Chk_CAN2_TxEnable->isChecked(), Chk_CAN2_Terminator->isChecked());
  // CAN 3 and 4 have no activation box; their assignment is stored in the flags instead. The FD
  // ability is passed here just as it is to CanAssignmentFromFlags on loading, so both directions
  // must use the same bus index.
  u.canFlags[2] = CanFlagsOfBus34Kept(u.canFlags[2], CanBusCanDoFd(2), Chk_CAN3_TxEnable->isChecked(),
                                      CB_CAN3_AssignedTo->currentIndex());
  u.canFlags[3] = CanFlagsOfBus34Kept(u.canFlags[3], CanBusCanDoFd(3), Chk_CAN4_TxEnable->isChecked(),
                                      CB_CAN4_AssignedTo->currentIndex());
  accept();
}

void TUserCANform::Btn_HelpClick() { OpenHelpTopic(650); }

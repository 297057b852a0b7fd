/*
 * Runs two modal dialogs and hands their results back through the caller's buffers and pointers.
 * The profile dialog is built once and kept, so SelectTargetProfiles refills its lists on each
 * call. The command port dialog is built and deleted within one ConfigureCanCommandPort call, and
 * its global pointer doubles as the sign that a call is running. The dialog classes only lay out
 * controls and end with accept or reject; reading the input and passing it on is left to the two
 * functions.
 */
#include "shell/gui/target_select_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "shell/gui/dialog_parts.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/target_dialogs.h"
#include "shell/translation.h"

using namespace dialog_parts;

TTargetSelectForm* TargetSelectForm;
TCanBaudAnd2IdDlg* CanBaudAnd2IdDlg;

namespace {
constexpr int PROFILE_NAME_SIZE = 41;   // 40 characters and the end mark
}

TTargetSelectForm::TTargetSelectForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TargetSelectForm");
  setWindowTitle("Select hard- and software profile");
  LB_HwProfName = NamedList(this, "LB_HwProfName", nullptr, 0);
  LB_SwProfName = NamedList(this, "LB_SwProfName", nullptr, 0);
  Btn_OK = NamedButton(this, "Btn_OK", "OK");
  Btn_OK->setDefault(true);
  Btn_Cancel = NamedButton(this, "Btn_Cancel", "Cancel");
  Btn_Help = NamedButton(this, "Btn_Help", "Help");
  auto* g = new QGridLayout;
  g->addWidget(NamedLabel(this, "Label_HwProfName", "Hardware Profile"), 0, 0);
  g->addWidget(NamedLabel(this, "Label_SwProfName", "Software Profile"), 0, 1);
  g->addWidget(LB_HwProfName, 1, 0);
  g->addWidget(LB_SwProfName, 1, 1);
  auto* v = new QVBoxLayout(this);
  v->addLayout(g);
  v->addLayout(ButtonRow({Btn_OK, Btn_Cancel, Btn_Help}));
  resize(480, 380);
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Btn_Help, &QPushButton::clicked, this, &TTargetSelectForm::Btn_HelpClick);
}

void TTargetSelectForm::Btn_HelpClick() { OpenHelpTopic(197); }

// Fills the lists, preselects the rows that match the names in the buffers and waits for the user.
// Cancel returns before either buffer is written.
int SelectTargetProfiles(char* hardwareName, char* softwareName) {
  if (!TargetSelectForm) TargetSelectForm = new TTargetSelectForm;
  TTargetSelectForm* f = TargetSelectForm;
  // This copy serves both the list and the read-back, so a row number is also the index into it.
  const std::vector<std::string> hw = HardwareProfileNames();
  f->LB_HwProfName->clear();
  for (const std::string& n : hw) f->LB_HwProfName->addItem(QString::fromStdString(n));
  SelectRow(f->LB_HwProfName, FindNameIgnoringCase(hw, hardwareName));
  // The count of four is fixed here; a longer table needs it changed too, or the added names stay
  // out of the list.
  const std::vector<std::string> sw(SoftwareProfileNames, SoftwareProfileNames + 4);
  f->LB_SwProfName->clear();
  for (const std::string& n : sw) f->LB_SwProfName->addItem(QString::fromStdString(n));
  SelectRow(f->LB_SwProfName, FindNameIgnoringCase(sw, softwareName));
  if (f->exec() != QDialog::Accepted) return 0;
  int row = SelectedRow(f->LB_HwProfName);
  // A row below 0 means no selection. snprintf cuts a longer name to 40 characters and always sets
  // the end mark.
  if (row >= 0 && hardwareName) snprintf(hardwareName, PROFILE_NAME_SIZE, "%s", hw[size_t(row)].c_str());
  row = SelectedRow(f->LB_SwProfName);
  if (row >= 0 && softwareName) snprintf(softwareName, PROFILE_NAME_SIZE, "%s", sw[size_t(row)].c_str());
  return 1;
}

// Builds the controls with empty texts; ConfigureCanCommandPort fills them for each call before it
// runs the dialog.
TCanBaudAnd2IdDlg::TCanBaudAnd2IdDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("CanBaudAnd2IdDlg");
  setWindowTitle("Configure CAN command port");
  Label1 = NamedLabel(this, "Label1", "");
  Label2 = NamedLabel(this, "Label2", "");
  // CommandPortBaudIndex gives a position in this list, so the order of the items and that
  // function must agree.
  CB_CanBaudrate = NamedCombo(this, "CB_CanBaudrate", CommandPortBaudItems, 9);
  Ed_RxCanId = new QLineEdit(this);
  Ed_RxCanId->setObjectName("Ed_RxCanId");
  Ed_TxCanId = new QLineEdit(this);
  Ed_TxCanId->setObjectName("Ed_TxCanId");
  IdInfo1 = NamedLabel(this, "IdInfo1", "");
  IdInfo2 = NamedLabel(this, "IdInfo2", "");
  Ed_SerialNr = new QLineEdit(this);
  Ed_SerialNr->setObjectName("Ed_SerialNr");
  Ed_SerialNr->setToolTip("The serial number may be needed when the remote device does not have transfer via CAN "
                          "switched on.");
  Lab_BottomLine = NamedLabel(this, "Lab_BottomLine", "");
  Btn_OK = NamedButton(this, "Btn_OK", "Ok");
  Btn_OK->setDefault(true);
  Btn_Cancel = NamedButton(this, "Btn_Cancel", "Cancel");
  Btn_Help = NamedButton(this, "Btn_Help", "&Help");
  // The caller's texts are shown as given.
  for (QLabel* l : {Label1, Label2, IdInfo1, IdInfo2, Lab_BottomLine}) SetComponentTag(l, TAG_NO_TRANSLATE);
  SetComponentTag(this, TAG_NO_TRANSLATE);

  auto* brace = new QLabel("}", this);
  QFont big = brace->font();
  big.setPointSize(28);
  brace->setFont(big);
  auto* g = new QGridLayout;
  // The labels made here without a parent get the dialog as parent once the grid is added to its
  // main layout, and are deleted with it.
  g->addWidget(new QLabel("CAN Baudrate"), 0, 0);
  g->addWidget(CB_CanBaudrate, 0, 1);
  g->addWidget(new QLabel("RX-CAN-ID "), 1, 0);
  g->addWidget(Ed_RxCanId, 1, 1);
  g->addWidget(new QLabel("TX-CAN-ID "), 2, 0);
  g->addWidget(Ed_TxCanId, 2, 1);
  // Spans grid rows 1 and 2, so that the brace ties both identifier fields to the notes on their
  // right.
  g->addWidget(brace, 1, 2, 2, 1);
  g->addWidget(IdInfo1, 1, 3);
  g->addWidget(IdInfo2, 2, 3);
  g->addWidget(new QLabel("Serial Nr : "), 3, 0);
  g->addWidget(Ed_SerialNr, 3, 1);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Label1);
  v->addWidget(Label2);
  v->addLayout(g);
  v->addWidget(Lab_BottomLine);
  v->addLayout(ButtonRow({Btn_OK, Btn_Cancel, Btn_Help}));
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Btn_Help, &QPushButton::clicked, this, &TCanBaudAnd2IdDlg::Btn_HelpClick);
}

void TCanBaudAnd2IdDlg::Btn_HelpClick() { OpenHelpTopic(90); }

int ConfigureCanCommandPort(const char* caption, const char* label1, const char* label2, const char* idInfo1,
                            const char* idInfo2, const char* bottomLine, int32_t* bitRate, int32_t* rxId,
                            int32_t* txId, int32_t* serialNumber, CommandPortTyped* typed) {
  // exec() runs its own event loop, so another event can call this function while the dialog is
  // still open; that inner call returns 0 and leaves the open dialog alone.
  if (CanBaudAnd2IdDlg) return 0;
  auto* d = new TCanBaudAnd2IdDlg;
  CanBaudAnd2IdDlg = d;
  // Runs before the texts of this call go in, so it meets only the fixed texts of the form.
  TranslateForm(d);
  auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
  d->setWindowTitle(caption ? text(caption) : QString("Select CAN baudrate and -identifiers"));
  d->Label1->setText(text(label1));
  d->Label2->setText(text(label2));
  d->IdInfo1->setText(text(idInfo1));
  d->IdInfo2->setText(text(idInfo2));
  d->Ed_RxCanId->setText(rxId ? QString::fromStdString(FormatCanId(*rxId)) : QString());
  d->Ed_TxCanId->setText(txId ? QString::fromStdString(FormatCanId(*txId)) : QString());
  // After a refusal the raw texts replace the formatted values, so the user corrects what was
  // typed. The bit rate and serial number are still shown from the caller's values.
  if (typed && typed->refused) {
    if (rxId) d->Ed_RxCanId->setText(QString::fromStdString(typed->rx));
    if (txId) d->Ed_TxCanId->setText(QString::fromStdString(typed->tx));
  }
  // Cleared before exec(), so the caller can tell the two kinds of 0 apart: after Cancel refused
  // is false, after a failed check it is true.
  if (typed) typed->refused = false;   // until this confirmation is refused
  // Index -1 leaves the combo box without a selection.
  d->CB_CanBaudrate->setCurrentIndex(bitRate ? CommandPortBaudIndex(*bitRate) : -1);
  // A negative number stands for none and leaves the field empty, while 0 is shown as "0".
  d->Ed_SerialNr->setText(serialNumber && *serialNumber >= 0 ? QString::number(*serialNumber) : QString());
  d->Lab_BottomLine->setText(
      bottomLine ? text(bottomLine)
                 : QString::fromUtf8(TranslateString("You may have to enter TRANSFER MODE on the terminal manually !")));
  int result = 0;
  if (d->exec() == QDialog::Accepted) {
    // The texts are copied out as plain strings because the dialog is deleted before the function
    // returns.
    const std::string baud = d->CB_CanBaudrate->currentText().toStdString(), rx = d->Ed_RxCanId->text().toStdString(),
                      tx = d->Ed_TxCanId->text().toStdString(), serial = d->Ed_SerialNr->text().toStdString();
    result = AcceptCommandPort({bitRate, rxId, txId, serialNumber}, baud, rx, tx, serial);
    // Overwrites the whole struct, also on success; refused is then false and the texts are those
    // just accepted.
    if (typed) *typed = {!result, baud, rx, tx, serial};
  }
  // Without this reset the check at the top would turn down each later call.
  CanBaudAnd2IdDlg = nullptr;
  delete d;
  return result;
}

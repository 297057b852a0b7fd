/*
 * Lets the user choose a CAN interface and edit its settings in a modal dialog with one radio
 * button per interface and tab pages for the details. The constructor only builds the widgets;
 * each show copies the record into them, and OK collects them into a separate set of values, has
 * it checked and only then stores it in the record. While the fields are being filled, updateCount
 * keeps the handlers quiet. CanIntfForm_ShowAndApply runs the dialog on the global settings and,
 * after OK, applies them and sets up a channel again that was open before.
 */
#include "shell/gui/can_intf_form.h"
#include "shell/translation.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "can/can_intf_choice.h"
#include "can/ucan_layer.h"
#include "link/transfer_host.h"
#include "shell/gui/dialog_parts.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "terminal/core/log_call.h"

using namespace dialog_parts;

namespace {
// Used as it stands for the window title, and as the text to translate for the captions of the
// message boxes.
const char* const kCaption = "CAN Interface Selection";

// Builds a page with a read-only note above an empty form layout, and hands that layout back
// through form so the caller can add its rows. The note is named after the page, for example
// "TS_Vector_Memo". The tab widget owns the page once it is added.
QWidget* Tab(QTabWidget* pages, const char* name, const char* title, const char* notes, QFormLayout** form) {
  auto* page = new QWidget;
  page->setObjectName(name);
  auto* v = new QVBoxLayout(page);
  auto* memo = new QPlainTextEdit(QString::fromUtf8(notes), page);
  memo->setReadOnly(true);
  memo->setObjectName(QString(name) + "_Memo");
  v->addWidget(memo);
  *form = new QFormLayout;
  v->addLayout(*form);
  pages->addTab(page, title);
  return page;
}

// The text is only what the field starts with; FormShow overwrites it with the record's value
// before the dialog appears.
QLineEdit* Edit(QWidget* owner, const char* name, const char* text = "", const char* hint = nullptr) {
  auto* e = new QLineEdit(QString::fromUtf8(text), owner);
  e->setObjectName(name);
  if (hint) e->setToolTip(QString::fromUtf8(hint));
  return e;
}

QCheckBox* Check(QWidget* owner, const char* name, const char* caption) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), owner);
  c->setObjectName(name);
  return c;
}
}  // namespace

// The dialog keeps the pointer to the settings without owning them, so they must outlive it.
// Nothing is read from them here; that waits for the show event.
TCanIntfForm1::TCanIntfForm1(CanInterfaceSettings* settings, QWidget* parent) : QDialog(parent), record(settings) {
  setObjectName("CanIntfForm1");
  setWindowTitle(kCaption);
  Rg_InterfaceType = new QGroupBox("Interface", this);
  Rg_InterfaceType->setObjectName("Rg_InterfaceType");
  InterfaceButtons = new QButtonGroup(this);
  auto* radios = new QVBoxLayout(Rg_InterfaceType);
  // The button's id is its index in CanIntf_ItemTexts, which makes the checked id the item number
  // used throughout. The buttons get their captions in FormShow, because these are translated.
  for (int i = 0; i < CANINTF_ITEM_COUNT; ++i) {
    auto* r = new QRadioButton(Rg_InterfaceType);
    radios->addWidget(r);
    InterfaceButtons->addButton(r, i);
  }
  Chk_UseDebugging = Check(this, "Chk_UseDebugging", "activate debugging");
  Chk_UseDebugging->setToolTip("sends messages to external debugger (like WinDbg)");

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  // Each call of Tab points f at the layout of the new page, so the rows of a page must be added
  // before the next page with rows is created.
  QFormLayout* f;
  // The order in which the pages are created gives them their index. CanIntf_TabOfItem returns
  // such indexes, so moving, adding or removing a page here means adapting that function too.
  TS_NoInterface = Tab(PageControl1, "TS_NoInterface", "Info",
                       "Install the driver of your CAN interface before starting this program, and read the "
                       "interface maker's manual.\nWithout a real interface, use Kvaser's virtual CAN network or "
                       "CAN-via-UDP, which needs no driver.",
                       &f);
  TS_CANvUDP = Tab(PageControl1, "TS_CANvUDP", "CAN via UDP", "CAN frames travel in UDP datagrams to and from a "
                   "CAN-via-UDP gateway or another program.", &f);
  // Client and server are separate check boxes rather than a choice between two, so both can be on
  // or both off.
  Chk_CvUDP_Client = Check(TS_CANvUDP, "Chk_CvUDP_Client", "CLIENT");
  Ed_VCAN_RemoteIP = Edit(TS_CANvUDP, "Ed_VCAN_RemoteIP", "", "numeric IP or hostname of the remote CAN-via-UDP server");
  // The texts take no more characters than the record keeps of them.
  Ed_VCAN_RemoteIP->setMaxLength(39);
  Ed_CvUDP_RemoteServerPort = Edit(TS_CANvUDP, "Ed_CvUDP_RemoteServerPort", "55556");
  Chk_CvUDP_Server = Check(TS_CANvUDP, "Chk_CvUDP_Server", "SERVER");
  // The list stays empty until FormShow fills it, and it cannot be edited, so only listed
  // addresses can be chosen.
  CB_LocalIPs = new QComboBox(TS_CANvUDP);
  CB_LocalIPs->setObjectName("CB_LocalIPs");
  CB_LocalIPs->setToolTip("select the local IP (a PC may have multiple interfaces to chose from)");
  Ed_CvUDP_LocalServerPort = Edit(TS_CANvUDP, "Ed_CvUDP_LocalServerPort", "55557");
  f->addRow(Chk_CvUDP_Client);
  f->addRow("Remote IP-address :", Ed_VCAN_RemoteIP);
  f->addRow("Remote server port:", Ed_CvUDP_RemoteServerPort);
  f->addRow(Chk_CvUDP_Server);
  f->addRow("Local IP-address  :", CB_LocalIPs);
  f->addRow("CAN-via-UDP port:", Ed_CvUDP_LocalServerPort);

  TS_Esd_NTCAN = Tab(PageControl1, "TS_Esd_NTCAN", "NTCAN", "Enter the logical net number of the NTCAN board.", &f);
  Ed_NTCAN_net_no = Edit(TS_Esd_NTCAN, "Ed_NTCAN_net_no");
  Chk_StartPCC = Check(TS_Esd_NTCAN, "Chk_StartPCC", "Start PCC on init");
  Chk_StopPCC = Check(TS_Esd_NTCAN, "Chk_StopPCC", "Stop PCC on exit");
  f->addRow("Net:", Ed_NTCAN_net_no);
  f->addRow(Chk_StartPCC);
  f->addRow(Chk_StopPCC);

  TS_PeakCanLight = Tab(PageControl1, "TS_PeakCanLight", "PCAN Light",
                        "Enter the I/O address and the interrupt of the dongle, for example address 0x0378 and "
                        "IRQ 7 for a dongle on the first printer port.",
                        &f);
  Ed_CanLightIO = Edit(TS_PeakCanLight, "Ed_CanLightIO", "0x0378");
  Ed_CanLightIRQ = Edit(TS_PeakCanLight, "Ed_CanLightIRQ", "7");
  f->addRow("CAN-I/O-Address", Ed_CanLightIO);
  f->addRow("IRQ:", Ed_CanLightIRQ);
  // This page has only its note, as do the Info and Kvaser pages, so the layout it returns is left
  // without rows.
  TS_PeakCanUSB = Tab(PageControl1, "TS_PeakCanUSB", "PCAN USB", "The USB light driver needs no further settings.", &f);
  TS_PeakCanApi = Tab(PageControl1, "TS_PeakCanApi", "PCAN API",
                      "Several net names may be given, separated by commas; the first name that works is used.", &f);
  Ed_PcanApiNetName = Edit(TS_PeakCanApi, "Ed_PcanApiNetName", "OrvNet", "you may enter a LIST of names here, separated by comma");
  Ed_PcanApiNetName->setMaxLength(254);
  f->addRow("CAN net names :", Ed_PcanApiNetName);
  f->addRow(new QLabel("(max. 20 char/name)", TS_PeakCanApi));
  TS_KvaserCanLib = Tab(PageControl1, "TS_KvaserCanLib", "Kvaser", "The first available Kvaser interface is used.", &f);
  TS_Vector = Tab(PageControl1, "TS_Vector", "Vector",
                  "A configured channel with the name below is preferred; the access mask is used only when no "
                  "configured channel has that name.",
                  &f);
  Ed_VectorChannelName = Edit(TS_Vector, "Ed_VectorChannelName", "", "leave this field EMPTY to use only the 'access Mask' below");
  Ed_VectorAccessMask = Edit(TS_Vector, "Ed_VectorAccessMask", "1", "will be used if none of the existing channels matches the name above");
  Ed_VectorChannelName->setMaxLength(254);
  Btn_VectorOpenControlPanel = NamedButton(TS_Vector, "Btn_VectorOpenControlPanel", "Open Vector Hardware Config tool");
  f->addRow("Channel Name :", Ed_VectorChannelName);
  f->addRow("\"access Mask\":", Ed_VectorAccessMask);
  f->addRow(Btn_VectorOpenControlPanel);

  Btn_Ok = NamedButton(this, "Btn_Ok", "OK");
  Btn_Cancel = NamedButton(this, "Btn_Cancel", "Cancel");
  Btn_Help = NamedButton(this, "Btn_Help", "&Help");
  // Makes Enter act as OK.
  Btn_Ok->setDefault(true);
  auto* top = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(Rg_InterfaceType);
  left->addWidget(Chk_UseDebugging);
  left->addStretch();
  top->addLayout(left);
  // The stretch factor gives the extra width of a larger window to the pages, not to the radio
  // buttons.
  top->addWidget(PageControl1, 1);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addLayout(ButtonRow({Btn_Ok, Btn_Cancel, Btn_Help}));

  // A change of the selection toggles two buttons, the old one off and the new one on; only the
  // second is passed on, so the handler runs once. The signal also comes when code checks a
  // button, which is why the handler looks at updateCount.
  connect(InterfaceButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) Rg_InterfaceTypeClick();
  });
  connect(Btn_Ok, &QPushButton::clicked, this, &TCanIntfForm1::Btn_OkClick);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Btn_Help, &QPushButton::clicked, this, &TCanIntfForm1::Btn_HelpClick);
  connect(Btn_VectorOpenControlPanel, &QPushButton::clicked, this, &TCanIntfForm1::Btn_VectorOpenControlPanelClick);
}

// The fields are filled before the base class handles the event. Each show event loads the record
// again, so values typed but not confirmed with OK are replaced by the stored ones.
void TCanIntfForm1::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

// Gives -1 when no button is checked.
int TCanIntfForm1::SelectedItem() const { return InterfaceButtons->checkedId(); }

void TCanIntfForm1::FormShow() {
  // Checking a radio button below fires Rg_InterfaceTypeClick at once; the raised count makes it
  // return without doing anything until all fields are filled.
  ++updateCount;
  const CanIntfFormValues v = CanIntf_ValuesOf(*record);
  // Product names stay as they are; "none" is said in the user's language.
  for (int i = 0; i < CANINTF_ITEM_COUNT; ++i)
    InterfaceButtons->button(i)->setText(QString::fromUtf8(TranslateString(CanIntf_ItemTexts[i])));
  // The item must be between 0 and CANINTF_ITEM_COUNT-1, because the group returns a null pointer
  // for an id it does not know.
  InterfaceButtons->button(v.item)->setChecked(true);
  // The page has to be chosen here explicitly, since the click handler is held back at this
  // moment.
  PageControl1->setCurrentIndex(CanIntf_TabOfItem(v.item));
  Chk_UseDebugging->setChecked(v.debug);
  Ed_NTCAN_net_no->setText(QString::fromStdString(v.ntcanNet));
  Chk_StartPCC->setChecked(v.startPcc);
  Chk_StopPCC->setChecked(v.stopPcc);
  Ed_CanLightIO->setText(QString::fromStdString(v.ioPort));
  Ed_CanLightIRQ->setText(QString::fromStdString(v.interrupt));
  Ed_PcanApiNetName->setText(QString::fromStdString(v.netNames));
  Ed_VectorAccessMask->setText(QString::fromStdString(v.vectorAccessMask));
  Ed_VectorChannelName->setText(QString::fromStdString(v.vectorChannelName));
  Chk_CvUDP_Client->setChecked(v.client);
  Chk_CvUDP_Server->setChecked(v.server);
  Ed_VCAN_RemoteIP->setText(QString::fromStdString(v.remoteIp));
  Ed_CvUDP_RemoteServerPort->setText(QString::fromStdString(v.remoteServerPort));
  Ed_CvUDP_LocalServerPort->setText(QString::fromStdString(v.localServerPort));
  // Without this, showing the dialog a second time would list the addresses twice.
  CB_LocalIPs->clear();
  // The record's address heads the list when no interface has it (0.0.0.0, all of them, or one
  // of an interface gone): OK keeps what it was, and a list that would select its first address
  // by itself does not put another one in its place.
  std::vector<std::string> ips = CanIntf_LocalIPv4Addresses();
  if (!v.localIp.empty() && std::find(ips.begin(), ips.end(), v.localIp) == ips.end())
    ips.insert(ips.begin(), v.localIp);
  for (const std::string& ip : ips) CB_LocalIPs->addItem(QString::fromStdString(ip));
  // A non-empty address is in the list by now, so it is found. An empty one gives -1, which clears
  // the selection; the current text is then empty and OK stores an empty address again.
  CB_LocalIPs->setCurrentIndex(CB_LocalIPs->findText(QString::fromStdString(v.localIp)));
  // Balances the increment at the start, after which clicks and OK work again.
  if (updateCount > 0) --updateCount;
}

void TCanIntfForm1::Rg_InterfaceTypeClick() {
  if (updateCount > 0) return;
  int tab = CanIntf_TabOfItem(SelectedItem());
  // An item without a page of its own gives a negative index, and the page shown so far stays.
  if (tab >= 0) PageControl1->setCurrentIndex(tab);
}

// Works in three steps: all fields go into a local copy, the copy is checked, and only an accepted
// copy reaches the record. Writing to the record field by field would leave it half changed after
// a refusal.
void TCanIntfForm1::Btn_OkClick() {
  if (updateCount > 0) return;
  CanIntfFormValues v;
  // FormShow checked one button, and the user can only move the selection to another, so a valid
  // item is expected here.
  v.item = SelectedItem();
  v.debug = Chk_UseDebugging->isChecked();
  v.ntcanNet = Ed_NTCAN_net_no->text().toStdString();
  v.startPcc = Chk_StartPCC->isChecked();
  v.stopPcc = Chk_StopPCC->isChecked();
  v.ioPort = Ed_CanLightIO->text().toStdString();
  v.interrupt = Ed_CanLightIRQ->text().toStdString();
  v.netNames = Ed_PcanApiNetName->text().toStdString();
  v.vectorAccessMask = Ed_VectorAccessMask->text().toStdString();
  v.vectorChannelName = Ed_VectorChannelName->text().toStdString();
  v.client = Chk_CvUDP_Client->isChecked();
  v.server = Chk_CvUDP_Server->isChecked();
  v.remoteIp = Ed_VCAN_RemoteIP->text().toStdString();
  v.remoteServerPort = Ed_CvUDP_RemoteServerPort->text().toStdString();
  v.localServerPort = Ed_CvUDP_LocalServerPort->text().toStdString();
  v.localIp = CB_LocalIPs->currentText().toStdString();
  // A number field that holds no number of its range is refused: the dialog stays open and the
  // record keeps all it had.
  const std::string refusal = CanIntf_Refusal(v, *record, [](const char* text) { return TranslateString(text); });
  if (!refusal.empty()) {
    ShowMsgBox(refusal.c_str(), TranslateString(kCaption), MB_OK);
    return;
  }
  // Stored before the dialog closes, so that a caller who sees Accepted finds the new values in
  // the record.
  CanIntf_Store(v, *record);
  accept();
}

void TCanIntfForm1::Btn_HelpClick() { OpenHelpTopic(320); }

void TCanIntfForm1::Btn_VectorOpenControlPanelClick() {
  // What counts is the interface that is running now, not the radio button chosen in the dialog.
  // Selecting Vector here without having applied it still leads to this message.
  if (!UCAN_IsInitialised() || UCAN_InterfaceType() != CANINTF_VECTOR_XL) {
    ShowMsgBox(TranslateString("Sorry, the VECTOR XL DRIVER LIBRARY must be loaded\r\nto open the Vector Hardware Config Tool from "
                               "here.\r\nMaybe you can find it in the system control - good luck !"),
               TranslateString(kCaption), MB_OK);
    return;
  }
  // A false result means the tool did not open, and the user is then pointed to the system's own
  // settings.
  if (!UCAN_ShowAdapterConfig(CANINTF_VECTOR_XL))
    ShowMsgBox(TranslateString("Sorry, couldn't open the CAN hardware configuration tool.\r\nMaybe you can find it in the system "
                               "control - good luck !"),
               TranslateString(kCaption), MB_OK);
}

// The form works directly on the global CanIntfSettings, so after OK they already hold the new
// values. The result is that of the dialog, whatever happens while the settings are applied.
int CanIntfForm_ShowAndApply(QWidget* parent) {
  TCanIntfForm1 form(&CanIntfSettings, parent);
  int result = form.exec();
  // After a cancel the settings are unchanged, so neither the update nor the channel is touched.
  if (result != QDialog::Accepted) return result;
  int rate = 0, fdRate = 0;
  // Read before the settings are updated, so that it describes the channel as it was in use.
  // Channel 0 is set up again only when it was open with a known rate: an open channel at 500000
  // gets 500000 back, and a closed one is not opened here.
  bool reopen = UCAN_IsChannelOpen(0) && UCAN_GetBaudrate(0, &rate, &fdRate, 0, nullptr) && rate > 0;
  KLV_Tool_UpdateCanSettings();
  if (UCAN_LastError[0]) {
    // The text goes through "%s" because a '%' inside it would otherwise be taken as a format. It
    // is cleared after logging so that the same error is not reported again later, and it does not
    // stop the channel from being set up below.
    LogMessage(LOG_WARNING, "%s", UCAN_LastError);
    UCAN_LastError[0] = 0;
  }
  // Uses the two rates saved above, since the dialog chooses the interface but has no field for
  // the bit rate.
  if (reopen) UCAN_InitCtrl(0, rate, fdRate);
  return result;
}

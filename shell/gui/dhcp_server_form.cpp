/*
 * Shows a DHCP discovery session in a non-modal window. The member work holds the session's state
 * and logic: button clicks and timer ticks go to it, and Refresh then copies its texts, device
 * list and visibility flags into the widgets. Through the work.host callbacks it reaches the
 * settings, the browser, the help and the closing of the window. Showing the window starts the
 * session and the timer; closeEvent and done end them. ShowDhcpServerWindow makes the one instance
 * at its first call and reuses it.
 */
#include "shell/gui/dhcp_server_form.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

TDHCP_Server* DHCP_Server = nullptr;

namespace {
// Memo1 gives its text back with bare LF line ends, so without this replacement the comparison in
// Refresh would find a CRLF text changed at every tick.
QString Text(const std::string& s) { return QString::fromUtf8(s.c_str()).replace("\r\n", "\n"); }
}  // namespace

TDHCP_Server::TDHCP_Server(QWidget* parent, DhcpSocketLayer* layer) : QDialog(parent), work(layer) {
  setObjectName("DHCP_Server");
  setWindowTitle(Text(work.caption));
  setMinimumSize(408, 360);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  Lab_Info = new QLabel(this);
  Lab_Info->setObjectName("Lab_Info");
  QFont bold = Lab_Info->font();
  bold.setBold(true);
  bold.setPointSize(16);
  Lab_Info->setFont(bold);
  Lab_Info->setWordWrap(true);   // the countdown is longer than the least width
  SetComponentTag(Lab_Info, TAG_NO_TRANSLATE);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  SetComponentTag(Memo1, TAG_NO_TRANSLATE);
  CB_Devices = new QComboBox(this);
  CB_Devices->setObjectName("CB_Devices");
  CB_Devices->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  SetComponentTag(CB_Devices, TAG_NO_TRANSLATE);
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    // Otherwise the focused button would become the default and take Enter from Btn_Ok.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  Btn_Ok = button("Btn_Ok", "OK");
  Btn_Ok->setDefault(true);
  Btn_Connect = button("Btn_Connect", "&Connect");
  Btn_Cancel = button("Btn_Cancel", "Cancel");
  Btn_Help = button("Btn_Help", "&Help");
  auto* blockRow = new QHBoxLayout;
  Lab_MacBlock = new QLabel(this);
  Lab_MacBlock->setObjectName("Lab_MacBlock");
  Lab_MacBlock->setText(QString::fromUtf8(TranslateString("Serve devices of the MAC block:")));
  SetComponentTag(Lab_MacBlock, TAG_NO_TRANSLATE);
  Ed_MacBlock = new QLineEdit(this);
  Ed_MacBlock->setObjectName("Ed_MacBlock");
  Ed_MacBlock->setPlaceholderText("XX:XX:XX:XX:X0");
  // Four bytes and four bits fix 36 of an address's 48 bits; the 12 left give 2^12 = 4096
  // addresses.
  Ed_MacBlock->setToolTip(QString::fromUtf8(TranslateString(
      "The devices that this program offers an IP address when no DHCP server answers them: their MAC "
      "addresses begin with these four bytes and the upper four bits of the fifth (4096 addresses).")));
  // Groups may be short or empty, so that half-typed text such as 12:3 can be entered;
  // DHCP_ParseMacBlock judges the text at each edit.
  Ed_MacBlock->setValidator(new QRegularExpressionValidator(
      QRegularExpression("^([0-9A-Fa-f]{0,2}(:[0-9A-Fa-f]{0,2}){0,4})$"), Ed_MacBlock));
  Ed_MacBlock->setMaxLength(14);
  Ed_MacBlock->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  SetComponentTag(Ed_MacBlock, TAG_NO_TRANSLATE);
  blockRow->addWidget(Lab_MacBlock);
  blockRow->addWidget(Ed_MacBlock, 1);
  layout->addWidget(Lab_Info);
  layout->addWidget(Memo1, 1);
  layout->addWidget(CB_Devices);
  layout->addLayout(blockRow);
  layout->addLayout(buttons);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(DhcpDiscoveryDialog::kTimerMs);

  work.host.localIp = [] { return ToolSettings.LocalIP; };
  work.host.macBlock = [] { return ToolSettings.DhcpMacBlock; };
  work.host.takeRemote = [](const std::string& remote, int medium) {
    ToolSettings.RemoteIP = remote;
    ToolSettings.TransferMedium = medium;
  };
  work.host.openUrl = [](const std::string& url) { return OpenInWebBrowser(url.c_str(), nullptr); };
  work.host.openHelp = [](int topic) { OpenHelpTopic(topic); };
  work.host.close = [this] { close(); };
  work.host.translate = [](const char* text) { return TranslateString(text); };

  connect(CB_Devices, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { work.selected = i; });
  // A complete block (or none) is taken at once, also while the dialog listens.
  connect(Ed_MacBlock, &QLineEdit::textEdited, this, [this](const QString& text) {
    DhcpMacBlock parsed;
    std::string t = text.trimmed().toStdString();
    bool valid = t.empty() || DHCP_ParseMacBlock(t.c_str(), &parsed);
    Ed_MacBlock->setStyleSheet(valid ? QString() : QString("color: #b00000"));
    if (!valid) return;
    // Stored first, because work reads the block through host.macBlock, which returns this
    // setting. Refused text has returned above, so the last accepted block stays in the settings.
    ToolSettings.DhcpMacBlock = t;
    work.MacBlockChanged();
  });
  connect(Btn_Ok, &QPushButton::clicked, this, [this] {
    work.Btn_OkClick();
    Refresh();
  });
  connect(Btn_Connect, &QPushButton::clicked, this, [this] {
    work.Btn_ConnectClick();
    Refresh();
  });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { work.Btn_CancelClick(); });
  connect(Btn_Help, &QPushButton::clicked, this, [this] { work.Btn_HelpClick(); });
  connect(Timer1, &QTimer::timeout, this, &TDHCP_Server::Timer1Timer);
}

void TDHCP_Server::FormShow() {
  // setText sends no textEdited, so loading the stored block does not run the edit handler; a red
  // colour left from refused text is cleared here instead.
  Ed_MacBlock->setText(QString::fromStdString(ToolSettings.DhcpMacBlock));
  Ed_MacBlock->setStyleSheet(QString());
  work.FormShow();
  Refresh();
  Timer1->start();
}

// The timer runs on in other states, but its ticks are ignored there; a return to discovering or
// offered needs no restart.
void TDHCP_Server::Timer1Timer() {
  int state = work.State();
  if (state != DHCPDLG_DISCOVERING && state != DHCPDLG_OFFERED) return;
  work.Timer1Timer();
  Refresh();
}

void TDHCP_Server::Refresh() {
  setWindowTitle(QString::fromUtf8(TranslateString(work.caption.c_str())));
  Lab_Info->setText(Text(work.labInfo));
  // Setting the same text again would drop the reader's selection and scroll position at each
  // tick.
  if (Memo1->toPlainText() != Text(work.memo)) {
    Memo1->setPlainText(Text(work.memo));
    Memo1->moveCursor(QTextCursor::End);
  }
  QStringList items;
  for (const std::string& d : work.devices) items << Text(d);
  QStringList shown;
  for (int i = 0; i < CB_Devices->count(); ++i) shown << CB_Devices->itemText(i);
  // clear() and addItems() would otherwise report index -1, then 0, to the handler that writes
  // work.selected: a choice of 2 would be lost before setCurrentIndex puts it back.
  const QSignalBlocker block(CB_Devices);
  if (shown != items) {
    CB_Devices->clear();
    CB_Devices->addItems(items);
  }
  CB_Devices->setCurrentIndex(work.selected);
  CB_Devices->setVisible(work.devicesVisible);
  Btn_Connect->setVisible(work.connectVisible);
}

void TDHCP_Server::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TDHCP_Server::closeEvent(QCloseEvent* e) {
  Timer1->stop();
  work.FormClose();
  QDialog::closeEvent(e);
}

// Esc ends up here, and so does QDialog::closeEvent, which rejects a visible dialog. FormClose can
// thus run twice for one closing and must allow it.
void TDHCP_Server::done(int r) {
  Timer1->stop();
  work.FormClose();
  QDialog::done(r);
}

void ShowDhcpServerWindow(QWidget* parent) {
  if (!DHCP_Server) {
    DHCP_Server = new TDHCP_Server(parent);
    TranslateForm(DHCP_Server);
  }
  // show() on a visible window sends no show event, so it is closed first to make the session
  // start afresh.
  if (DHCP_Server->isVisible()) DHCP_Server->close();
  DHCP_Server->show();
  DHCP_Server->raise();
  DHCP_Server->activateWindow();
}

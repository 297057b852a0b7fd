// The Settings tab's web-server controls of the main window: switching the emulated server on and
// off, its port and local address, the test in a browser, the passwords, and the line that tells
// where it serves or why it does not.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <string>

#include "shell/gui/form_translation.h"
#include "shell/translation.h"
#include "shell/gui/main_form.h"
#include "shell/gui/web_passwords.h"
#include "shell/help_topics.h"
#include "shell/main_window_state.h"
#include "shell/tool_settings.h"
#include "terminal/net/web_server.h"

void TMainForm::BuildWebServerRow(QVBoxLayout* settings) {
  auto* web = new QHBoxLayout;
  Chk_EnableHttpServer = new QCheckBox("emulate embedded web server", TS_Settings);
  Chk_EnableHttpServer->setObjectName("Chk_EnableHttpServer");
  web->addWidget(Chk_EnableHttpServer);
  auto* portLabel = new QLabel("Port", TS_Settings);
  portLabel->setObjectName("Lab_HttpPort");
  web->addWidget(portLabel);
  Ed_HttpPort = new QLineEdit("80", TS_Settings);
  Ed_HttpPort->setObjectName("Ed_HttpPort");
  Ed_HttpPort->setMaximumWidth(70);
  web->addWidget(Ed_HttpPort);
  auto* addressLabel = new QLabel("Address", TS_Settings);
  addressLabel->setObjectName("Lab_HttpAddress");
  web->addWidget(addressLabel);
  Ed_HttpAddress = new QLineEdit("127.0.0.1", TS_Settings);
  Ed_HttpAddress->setObjectName("Ed_HttpAddress");
  Ed_HttpAddress->setMaximumWidth(110);
  Ed_HttpAddress->setToolTip("Local address the web server serves on: 127.0.0.1 this PC only, * every network");
  web->addWidget(Ed_HttpAddress);
  Btn_TestWebServer = new QPushButton("TEST", TS_Settings);
  Btn_TestWebServer->setObjectName("Btn_TestWebServer");
  Btn_TestWebServer->setToolTip("Connect 127.0.0.1 via web browser (local test)");
  web->addWidget(Btn_TestWebServer);
  auto* passwords = new QPushButton("Passwords...", TS_Settings);
  passwords->setObjectName("Btn_WebPasswords");
  passwords->setToolTip("Set the web server's user and service login passwords");
  web->addWidget(passwords);
  connect(passwords, &QPushButton::clicked, this, [this] { SetWebPasswords(this); });
  web->addStretch();
  settings->addLayout(web);
  Lab_HttpServerState = new QLabel(TS_Settings);   // a line of its own: the reason may be long
  Lab_HttpServerState->setObjectName("Lab_HttpServerState");
  SetComponentTag(Lab_HttpServerState, TAG_NO_TRANSLATE);   // the server's own words, set as it goes
  settings->addWidget(Lab_HttpServerState);
}

void TMainForm::ConnectWebServerRow() {
  connect(Chk_EnableHttpServer, &QCheckBox::toggled, this, [this] { Chk_EnableHttpServerClick(); });
  // The port being typed is taken and opened once the edit is done (Return, or the focus leaves
  // it), not at every digit on the way: no prefix of what is typed (the 9999 of 99999) is kept.
  connect(Ed_HttpPort, &QLineEdit::editingFinished, this, [this] { Ed_HttpPortChange(); });
  connect(Ed_HttpAddress, &QLineEdit::editingFinished, this, [this] { Ed_HttpAddressChange(); });
  // The port is opened by the terminal's poll: the line beside the controls follows what came of it.
  auto* serverState = new QTimer(this);
  connect(serverState, &QTimer::timeout, this, [this] { ShowHttpServerState(); });
  serverState->start(500);
  connect(Btn_TestWebServer, &QPushButton::clicked, this, [this] { Btn_TestWebServerClick(); });
}

// The controls show the settings as loaded (the caller holds the change handlers off).
void TMainForm::ShowWebServerSettings() {
  Chk_EnableHttpServer->setChecked(ToolSettings.EmulateHttpServer != 0);
  Ed_HttpPort->setText(QString::number(HttpSrv_GetPort()));
  Ed_HttpAddress->setText(QString::fromStdString(ToolSettings.HttpServerAddress));
}

// Switching the server on tries the port again (a bind that failed before may work now).
void TMainForm::Chk_EnableHttpServerClick() {
  if (ChangeSuppressCount > 0) return;
  ToolSettings.EmulateHttpServer = Chk_EnableHttpServer->isChecked() ? 1 : 0;
  if (ToolSettings.EmulateHttpServer) HttpSrv_Relisten();
  HttpSrv_SetEnabled(ToolSettings.EmulateHttpServer);
  ShowHttpServerState();
}

// The port is kept in the settings; once the edit is done the server listens on it (from the next
// pass on).
void TMainForm::Ed_HttpPortChange() {
  if (ChangeSuppressCount > 0) return;
  const QString text = Ed_HttpPort->text().trimmed();
  bool ok = false;
  const qlonglong port = text.toLongLong(&ok);
  HttpAddressRefused.clear();
  if (!ok || port < 1 || port > 65535) {
    // The server stays on its port; the field shows it again and the line says why.
    const QString kept = QString::number(HttpSrv_GetPort());
    const QString name = QString::fromUtf8(TranslateString("Port"));
    HttpAddressRefused = QString::fromUtf8(TranslateString(ok ? "%1: \"%2\" is outside 1..65535; %1 stays %3."
                                                              : "%1: \"%2\" is no number (a port in 1..65535); %1 stays %3."))
                             .arg(name, text.left(40), kept);
    ChangeSuppress_Enter();
    Ed_HttpPort->setText(kept);
    ChangeSuppress_Leave();
    ShowHttpServerState();
    return;
  }
  ToolSettings.HttpServerPort = int(port);
  HttpSrv_SetPort(uint16_t(port));
  HttpSrv_Relisten();
  ShowHttpServerState();
}

void TMainForm::Ed_HttpAddressChange() {
  if (ChangeSuppressCount > 0) return;
  const std::string address = Ed_HttpAddress->text().trimmed().toStdString();
  if (address == ToolSettings.HttpServerAddress) return;
  HttpAddressRefused.clear();
  if (!HttpSrv_BindAddressReadable(address.c_str())) {
    // The server stays where it is; the line says why the text was not taken.
    HttpAddressRefused = QString::fromUtf8(TranslateString("\"%1\" is no IPv4 address (* serves every one)"))
                             .arg(QString::fromStdString(address));
    ShowHttpServerState();
    return;
  }
  ToolSettings.HttpServerAddress = address;
  HttpSrv_SetBindAddress(address.c_str());
  HttpSrv_Relisten();
  ShowHttpServerState();
}

// What became of the server's port: where it serves, or why it does not. A port set on the server's
// own network setup page is served at once: the port field and the settings follow it.
void TMainForm::ShowHttpServerState() {
  if (HttpSrv_PortMoves() != HttpPortMovesSeen) {
    HttpPortMovesSeen = HttpSrv_PortMoves();
    ToolSettings.HttpServerPort = HttpSrv_ServedPort();
    ChangeSuppress_Enter();
    Ed_HttpPort->setText(QString::number(ToolSettings.HttpServerPort));
    ChangeSuppress_Leave();
  }
  QString text = HttpAddressRefused;
  if (text.isEmpty() && HttpSrv_IsEnabled()) {
    const HttpServer* s = HttpSrv_Server();
    const char* failure = HttpSrv_ListenFailure();
    if (s->listenSocket >= 0) {
      QString address = HttpSrv_GetBindAddress();
      text = QString("serving on %1:%2").arg(address).arg(HttpSrv_ServedPort());
      // Reading asks for no login (only changes do): off the loopback the whole network reads along.
      if (!address.startsWith("127."))
        text += QString::fromUtf8(TranslateString(
            " - from the LAN: pages, screenshots, variables and files can be read there without a password"));
    }
    else if (failure[0])
      text = QString("not serving: ") + failure;
  }
  if (Lab_HttpServerState->text() != text) Lab_HttpServerState->setText(text);
}

void TMainForm::Btn_TestWebServerClick() {
  OpenInWebBrowser(("http://127.0.0.1:" + std::to_string(HttpSrv_ServedPort())).c_str(), nullptr);
}

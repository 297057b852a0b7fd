// The web server's controls in the main window: the port the user sets is kept in the settings
// file and listened on at the next start; a port that cannot be opened is named beside the controls
// with the reason, and a changed port, or the switch ticked again, is listened on at once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "gui_test_support.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/net/http_login.h"
#include "terminal/net/web_server.h"

namespace {
void Ticks(int n) {
  for (int i = 0; i < n; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
}

// A socket listening on 127.0.0.1 at a port of the system's choice (or at `port`), -1 on failure.
int ListenOn(int port, int* chosen) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  socklen_t n = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    close(s);
    return -1;
  }
  *chosen = ntohs(a.sin_port);
  return s;
}

// A whole exchange with the tool's server, which answers while the main timer runs: the answer until
// the server closes.
std::string Ask(int port, const std::string& request) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(s, request.data(), request.size(), 0) == ssize_t(request.size())) {
    for (int i = 0; i < 400; ++i) {
      Ticks(1);
      char buffer[4096];
      ssize_t n = recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) break;
      if (n > 0) answer.append(buffer, size_t(n));
    }
  }
  close(s);
  return answer;
}

bool Answers(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}
}  // namespace

TEST(WebServerSettings, PortIsKeptToldWhenTakenAndListenedOnAgainWhenChanged) {
  std::string folder = UseTemporaryUserFolders("web_settings");
  int taken = 0, other = 0;
  int holder = ListenOn(0, &taken);   // another program holds the port the settings name
  int spare = ListenOn(0, &other);
  ASSERT_GE(holder, 0);
  ASSERT_GE(spare, 0);
  close(spare);
  std::ofstream(ToolSettings_Path()) << "[ToolSettings]\nEmulateHttpServer=1\nHttpServerPort=" << taken << "\n";
  Plat_UseVirtualClock(true);
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  Ticks(6);
  auto* port = MainForm->findChild<QLineEdit*>("Ed_HttpPort");
  auto* state = MainForm->findChild<QLabel*>("Lab_HttpServerState");
  auto* enable = MainForm->findChild<QCheckBox*>("Chk_EnableHttpServer");
  ASSERT_TRUE(port && state && enable);
  EXPECT_EQ(port->text(), QString::number(taken));
  MainForm->ShowHttpServerState();
  EXPECT_EQ(state->text().toStdString(),
            "not serving: port " + std::to_string(taken) +
                ": bind: The address and port are in use already (another program, or another copy of this one, serves there)");

  // Another port: listened on from the next pass.
  port->setText(QString::number(other));
  emit port->editingFinished();
  Ticks(2);
  MainForm->ShowHttpServerState();
  EXPECT_TRUE(Answers(other));
  EXPECT_EQ(state->text().toStdString(), "serving on 127.0.0.1:" + std::to_string(other));

  // Back to the first port while it is still taken; freed, the switch ticked again takes it.
  port->setText(QString::number(taken));
  emit port->editingFinished();
  Ticks(2);
  MainForm->ShowHttpServerState();
  EXPECT_EQ(state->text().left(12), "not serving:");
  close(holder);
  enable->setChecked(false);
  enable->setChecked(true);
  Ticks(2);
  MainForm->ShowHttpServerState();
  EXPECT_EQ(state->text().toStdString(), "serving on 127.0.0.1:" + std::to_string(taken));
  EXPECT_TRUE(Answers(taken));

  // On every address the line says what that opens to the network.
  auto* address = MainForm->findChild<QLineEdit*>("Ed_HttpAddress");
  ASSERT_TRUE(address);
  address->setText("*");
  emit address->editingFinished();
  Ticks(2);
  MainForm->ShowHttpServerState();
  EXPECT_EQ(state->text().toStdString(), "serving on *:" + std::to_string(taken) +
                                             " - from the LAN: pages, screenshots, variables and files can be read "
                                             "there without a password");
  address->setText("127.0.0.1");
  emit address->editingFinished();
  Ticks(2);
  MainForm->ShowHttpServerState();
  EXPECT_EQ(state->text().toStdString(), "serving on 127.0.0.1:" + std::to_string(taken));

  // The port is kept for the next start.
  ASSERT_EQ(MainForm->SaveToolSettings(), 1);
  std::stringstream file;
  file << std::ifstream(ToolSettings_Path()).rdbuf();
  EXPECT_NE(file.str().find("HttpServerPort=" + std::to_string(taken) + "\n"), std::string::npos);
  enable->setChecked(false);
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
  std::filesystem::remove_all(folder);
}

// A port set on the server's own network setup page is served at once, and the tool's port field,
// its line and its settings follow it.
TEST(WebServerSettings, APortSetOnTheNetworkSetupPageIsServedAndShown) {
  std::string folder = UseTemporaryUserFolders("web_settings_page");
  int first = 0, second = 0;
  int a = ListenOn(0, &first), b = ListenOn(0, &second);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  close(a);
  close(b);
  std::ofstream(ToolSettings_Path()) << "[ToolSettings]\nEmulateHttpServer=1\nHttpServerPort=" << first << "\n";
  Plat_UseVirtualClock(true);
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  HttpSrv_SetPassword(0, "pw");
  Ticks(6);
  auto* port = MainForm->findChild<QLineEdit*>("Ed_HttpPort");
  auto* state = MainForm->findChild<QLabel*>("Lab_HttpServerState");
  ASSERT_TRUE(port && state);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(first) + "\r\n";
  std::string login = Ask(first, "POST /setup.htm HTTP/1.1\r\n" + host +
                                     "Content-Type: text/plain\r\nContent-Length: 14\r\n\r\npassword1=pw\r\n");
  size_t c = login.find("vistrel_session="), t = login.find("?token=");
  ASSERT_NE(c, std::string::npos);
  ASSERT_NE(t, std::string::npos);
  const std::string cookie = "Cookie: " + login.substr(c, 16 + 32) + "\r\n";
  const std::string body = "local_http_port=" + std::to_string(second) + "\r\n";
  std::string moved = Ask(first, "POST /nwsetup.htm?token=" + login.substr(t + 7, 32) + " HTTP/1.1\r\n" + host + cookie +
                                     "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\n\r\n" + body);
  EXPECT_NE(moved.find("name=\"local_http_port\" value=\"" + std::to_string(second) + "\""), std::string::npos) << moved;
  MainForm->ShowHttpServerState();   // as its timer does every half second
  EXPECT_EQ(state->text().toStdString(), "serving on 127.0.0.1:" + std::to_string(second));
  EXPECT_EQ(port->text(), QString::number(second));
  EXPECT_EQ(ToolSettings.HttpServerPort, second);
  EXPECT_FALSE(Answers(first));
  std::string page = Ask(second, "GET /nwsetup.htm HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(second) + "\r\n\r\n");
  EXPECT_EQ(page.rfind("HTTP/1.0 200 OK", 0), 0u) << page.substr(0, 80);
  HttpSrv_SetPassword(0, "");
  MainForm->findChild<QCheckBox*>("Chk_EnableHttpServer")->setChecked(false);
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
  std::filesystem::remove_all(folder);
}

#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "shell/translation.h"

// The Passwords button's two prompts: a password the login form cannot take (over 15 bytes: 16
// characters, or 15 with an umlaut) is refused in the prompt, which stays open with the reason, and
// the password in force stays; a password of 15 bytes is taken. The prompts speak the user's
// language and open beside the button.
TEST(WebServerSettings, APasswordOverFifteenBytesIsRefusedInItsPromptWhichStaysOpen) {
  std::string folder = UseTemporaryUserFolders("web_passwords");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  MainForm->show();
  WaitForSettledLayout(MainForm);
  auto* button = MainForm->findChild<QPushButton*>("Btn_WebPasswords");
  ASSERT_NE(button, nullptr);
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Settings);
  QApplication::processEvents();

  struct Step {
    const char* typed;
    bool refused;
  };
  for (int language : {1, 49, 33}) {
    SCOPED_TRACE(language);
    ASSERT_EQ(SetLanguage(language), 1);
    ASSERT_TRUE(HttpSrv_SetPassword(0, "old-user"));
    const std::string oldHash = ToolSettings.HttpUserPasswordHash;
    // The user prompt: 16 characters, 15 with an umlaut (16 bytes), then 15 characters; the
    // service prompt is left with Esc.
    const Step steps[] = {{"abcdefghijklmnop", true}, {"abcdefghijklmn\xc3\xa4", true}, {"abcdefghijklmno", false}};
    size_t step = 0;
    QStringList faults;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* prompt = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (!prompt || !prompt->isVisible()) return;
      QLabel* label = prompt->findChild<QLabel*>();
      const QString title = prompt->windowTitle(), text = label ? label->text() : QString();
      if (language != 1 && (title == "Web server passwords" || text.contains("at most 15 characters")))
        faults << "English in language " + QString::number(language) + ": " + title + " / " + text;
      const QRect frame = prompt->frameGeometry(), control(button->mapToGlobal(QPoint(0, 0)), button->size());
      if (!prompt->screen()->availableGeometry().contains(frame) || frame.intersects(control) ||
          (std::abs(frame.left() - control.right()) > 2 && std::abs(frame.top() - control.bottom()) > 2))
        faults << QString("prompt not beside the button: %1,%2").arg(frame.x()).arg(frame.y());
      if (prompt->objectName() == "WebServicePasswordPrompt") {
        QTest::keyClick(prompt, Qt::Key_Escape);
        return;
      }
      if (step > 0 && steps[step - 1].refused) {
        // The refusal before: the prompt stayed open and says why, naming the bytes.
        if (!text.contains(QString::number(int(std::strlen(steps[step - 1].typed)))) || !text.contains("15"))
          faults << "no reason shown after \"" + QString::fromUtf8(steps[step - 1].typed) + "\": " + text;
        if (ToolSettings.HttpUserPasswordHash != oldHash || !HttpSrv_CheckPassword("old-user"))
          faults << "the old password is gone after a refusal";
      }
      if (step >= std::size(steps)) {
        faults << "the prompt stays open after a password it takes";
        prompt->reject();
        return;
      }
      auto* field = prompt->findChild<QLineEdit*>();
      field->setText(QString::fromUtf8(steps[step++].typed));   // (the keys of an umlaut are no ASCII key)
      QTest::keyClick(field, Qt::Key_Return);
    });
    answer.start();
    QTest::mouseClick(button, Qt::LeftButton);
    answer.stop();
    EXPECT_EQ(step, std::size(steps));
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    EXPECT_TRUE(HttpSrv_CheckPassword("abcdefghijklmno"));
    EXPECT_FALSE(HttpSrv_CheckPassword("old-user"));
  }
  SetLanguage(1);
  HttpSrv_SetPasswordHash(0, "");
  HttpSrv_SetPasswordHash(1, "");
  ToolSettings.HttpUserPasswordHash.clear();
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

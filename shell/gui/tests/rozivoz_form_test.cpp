// The roziVOZ assignment window and the main window's roziVOZ menu items.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gui_test_support.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/net/rozivoz.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/gui/rozivoz_form.h"
#include "shell/please_wait.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"

namespace {

// Gives the rows' texts from top to bottom, so the comparisons below check the order too; an empty
// list widget gives an empty list.
QStringList Items(QListWidget* l) {
  QStringList s;
  for (int i = 0; i < l->count(); ++i) s << l->item(i)->text();
  return s;
}

TEST(RoziVozForm, MenuTogglesAndAssignment) {
  UseTemporaryUserFolders("rozivoz_form");
  Plat_UseVirtualClock(true);
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();

  // The two options start out opposite, so one trigger of each item covers both directions: the
  // server option goes from 0 to 2, the client option from 2 to 0.
  ToolSettings.roziVOZServerOptions = 0;
  ToolSettings.roziVOZClientOptions = 2;
  auto* server = MainForm->findChild<QAction*>("MI_roziVOZ_EnableBuiltInServer");
  auto* client = MainForm->findChild<QAction*>("MI_roziVOZ_EnableBuiltInClient");
  auto* submenu = MainForm->findChild<QMenu*>("MI_Tools_roziVOZ");
  ASSERT_TRUE(server && client && submenu);
  ASSERT_NE(MainForm->findChild<QAction*>("MI_RVZ_ReadVariableDefsFromServer"), nullptr);
  server->trigger();
  client->trigger();
  EXPECT_EQ(ToolSettings.roziVOZServerOptions, 2);
  EXPECT_EQ(ToolSettings.roziVOZClientOptions, 0);
  // QMenu emits this itself just before it opens; emitted by hand, it runs what is connected to it
  // without a popup on the screen.
  emit submenu->aboutToShow();
  EXPECT_TRUE(server->isChecked());
  EXPECT_FALSE(client->isChecked());

  TerminalConstants.max_nr_of_variables = 255;
  // The definitions outlive a window, and the checks of VAR_GetDef(0) below need slot 0 to be
  // empty at the start.
  VAR_ClearAll();
  ClearRvzVarDefs();
  const char* vars = "{\"VarList\":[\"alpha\",\"beta\"]}";
  RvzVarDef_ParseList(vars, int(strlen(vars)), 1, RVZ_MAIN_DEFS, RvzVarDef_MainTable(), 1);
  // The call returns with the window still up, so the test can go on and click in it.
  ASSERT_EQ(ShowRoziVozForm(1), 1);
  TroziVOZForm* f = RoziVozForm();
  EXPECT_EQ(Items(f->LB_RVZVariables), (QStringList{"alpha", "beta"}));
  EXPECT_EQ(f->Caption_VarsLeft->text(), "2 unused roziVOZ variables");
  EXPECT_EQ(f->Caption_VarsRight->text(), "connected KLV variables");
  // Rows count from 0, so this is "beta". Taking the second row shows that the button moves the
  // current row and not simply the first.
  f->LB_RVZVariables->setCurrentRow(1);   // as a click does
  f->Btn_Var_RVZ2KLV->click();
  EXPECT_EQ(Items(f->LB_KLVVariables), QStringList{"beta"});
  EXPECT_EQ(f->Caption_VarsLeft->text(), "unused roziVOZ variables");
  f->Btn_Cancel->click();
  // The move so far is only a mark in the window: after Cancel slot 0 still has an empty name. The
  // definition is there only after Ok below.
  EXPECT_EQ(VAR_GetDef(0)->name[0], 0);
  ShowRoziVozForm(1);
  EXPECT_EQ(Items(f->LB_KLVVariables), QStringList{"beta"});   // Cancel kept the mark
  f->Btn_Ok->click();
  EXPECT_STREQ(VAR_GetDef(0)->name, "beta");
  EXPECT_EQ(VAR_GetDef(0)->channel, 32);
  EXPECT_FALSE(f->isVisible());

  DestroyApplicationForms();
  // The accessor gives null once the forms are destroyed; `f` must not be used from here on.
  EXPECT_EQ(RoziVozForm(), nullptr);
  Plat_UseVirtualClock(false);
}

// A roziVOZ server on 127.0.0.1 that reads requests and answers them with `answers` in turn; with
// none it stays silent and only counts them. Its thread ends with the object.
class StandInServer {
public:
  explicit StandInServer(std::vector<std::string> answers) : answers(std::move(answers)) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is still 0, so bind lets the system pick a free port, and getsockname writes the
    // chosen one back into `a`.
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no listening socket on 127.0.0.1";
    port = ntohs(a.sin_port);
    // Started last, as Serve uses the listener from its first round.
    thread = std::thread([this] { Serve(); });
  }
  // The order matters: Serve sees `stop` after its current round, whose poll waits 20 ms at most,
  // and the listener is closed only after the join because the thread polls it until then.
  ~StandInServer() {
    stop = true;
    thread.join();
    close(listener);
  }
  uint16_t port = 0;
  // Atomic because the server's thread counts while the GUI thread reads.
  std::atomic<int> requests{0};

private:
  void Serve() {
    std::map<int, std::string> pending;   // connection -> bytes not yet taken as a request
    while (!stop) {
      // Built anew each round with the listener at index 0, so connections start at 1. One
      // accepted in this round is not in `fds` yet and is read in the next. The loop below walks
      // `fds`, so erasing from `pending` does not disturb it.
      std::vector<pollfd> fds{{listener, POLLIN, 0}};
      for (auto& [fd, bytes] : pending) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) pending[accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)];
      for (size_t i = 1; i < fds.size(); ++i) {
        // Hang-ups and errors are reported though only POLLIN was asked for; recv then gives 0 or
        // less and the connection is dropped.
        if (!fds[i].revents) continue;
        char buf[4096];
        ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0) {
          close(fds[i].fd);
          pending.erase(fds[i].fd);
          continue;
        }
        // append returns the string kept in the map, so what TakeRequests leaves of an unfinished
        // request waits there for the next bytes.
        TakeRequests(fds[i].fd, pending[fds[i].fd].append(buf, size_t(n)));
      }
    }
    for (auto& [fd, bytes] : pending) close(fd);
  }
  // Each whole request (head and the body its Content-Length names) is counted and answered.
  void TakeRequests(int fd, std::string& bytes) {
    // With the blank line at 100 and a Content-Length of 20, a request is 100 + 4 + 20 = 124
    // bytes: at 110 bytes the loop returns to wait for more, at 150 it takes 124 and looks for
    // another request in the other 26.
    for (size_t end; (end = bytes.find("\r\n\r\n")) != std::string::npos;) {
      size_t length = 0, at = bytes.find("Content-Length:");
      // 15 is the length of "Content-Length:"; strtoul skips the space after it and stops at the
      // line's end. A match past `end` is not in this head and does not count.
      if (at != std::string::npos && at < end) length = std::strtoul(bytes.c_str() + at + 15, nullptr, 10);
      if (bytes.size() < end + 4 + length) return;
      bytes.erase(0, end + 4 + length);
      // The count before the increment is the index of the answer: the first request gets
      // answers[0]. Past the last answer a request is counted and its connection stays open
      // without a reply.
      int r = requests++;
      if (r >= int(answers.size())) continue;
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(answers[size_t(r)].size()) + "\r\n\r\n" + answers[size_t(r)];
      // Without MSG_NOSIGNAL, a client that has already hung up would raise SIGPIPE, which by
      // default ends the whole test process.
      if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != ssize_t(reply.size())) ADD_FAILURE() << "send";
    }
  }
  std::vector<std::string> answers;
  int listener = -1;
  std::atomic<bool> stop{false};
  std::thread thread;
};

// The exchange with a server runs beside the windows: while a silent server is waited on, a timer of
// the GUI thread keeps firing and the menu item is greyed; the error box says which request went
// unanswered. A server that answers fills the window's lists.
TEST(RoziVozForm, ReadingFromAServerLeavesTheWindowsResponsive) {
  UseTemporaryUserFolders("rozivoz_read");
  Plat_UseVirtualClock(false);
  MsgBoxWindow_Install();
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  TerminalConstants.max_nr_of_variables = 255;
  VAR_ClearAll();
  auto* item = MainForm->findChild<QAction*>("MI_RVZ_ReadVariableDefsFromServer");
  ASSERT_NE(item, nullptr);

  auto read = [&](uint16_t port, QString* boxText) {
    ToolSettings.RemoteIP = "127.0.0.1:" + std::to_string(port);
    // Set up before the trigger, so that it is in place when the address window comes. The handler
    // for the error box is added only after OK was pressed there, so it waits for the next modal
    // window. `boxText` must outlive this call, since the box may come after it returned.
    WhenModalShows([boxText](QWidget* address) {
      ClickButton(address, "OK");
      if (boxText)
        WhenModalShows([boxText](QWidget* box) {
          for (QLabel* l : box->findChildren<QLabel*>()) *boxText += l->text();
          ClickButton(box, "OK");
        });
    });
    item->trigger();
  };

  {
    StandInServer silent({});
    int ticksWhileWaited = 0;
    bool itemEnabledMeanwhile = false;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
      // Only ticks with the wait window up and a request already at the server count, so a beat
      // before the wait proves nothing.
      if (!PleaseWait_IsShown() || silent.requests == 0) return;
      ++ticksWhileWaited;
      itemEnabledMeanwhile |= item->isEnabled();
    });
    beat.start(20);
    QString box;
    read(silent.port, &box);
    ASSERT_TRUE(WaitUntil([&] { return !box.isEmpty(); }));
    beat.stop();
    EXPECT_GE(ticksWhileWaited, 3) << "the GUI thread stood still while the server was waited on";
    EXPECT_FALSE(itemEnabledMeanwhile);
    EXPECT_TRUE(box.contains(QString("No answer from 127.0.0.1:%1 to /rvz/variables/mailbox_list within 1 s.")
                                 .arg(silent.port)))
        << box.toStdString();
    EXPECT_EQ(silent.requests, 2) << "the rest are not tried after two requests without an answer";
    EXPECT_TRUE(item->isEnabled());
  }

  // Answers go out by order of arrival, whatever path is asked for, so they must stand in the
  // order of the client's requests: variables, mailboxes, then the metadata.
  StandInServer answering({"{\"VarList\":[\"alpha\",\"beta\"]}", "{\"VarList\":[\"box1\"]}",
                           "{\"MetaData\":[{\"Name\":\"beta\",\"Unit\":\"bar\"}]}", "{\"MetaData\":[{}]}"});
  read(answering.port, nullptr);
  ASSERT_TRUE(WaitUntil([] { return RoziVozForm() && RoziVozForm()->isVisible(); }));
  TroziVOZForm* f = RoziVozForm();
  EXPECT_EQ(Items(f->LB_RVZVariables), (QStringList{"alpha", "beta"}));
  EXPECT_EQ(Items(f->LB_RVZMailboxes), QStringList{"box1"});
  ASSERT_NE(FindRvzVarDefByName("beta"), nullptr);
  // The unit comes from the third answer and is matched by name to the "beta" that the first one
  // brought.
  EXPECT_STREQ(FindRvzVarDefByName("beta")->unit, "bar");
  EXPECT_TRUE(item->isEnabled());
  f->Btn_Cancel->click();

  DestroyApplicationForms();
}

}  // namespace

// The terminal's 3964R instance on serial port 1 against an independent peer on a pty pair.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include "link/ser_win.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/protocol/terminal_protocol.h"
#include "serial_test_support.h"
#include "terminal/core/log_call.h"
#include "terminal/system/device_io.h"
#include "tests/support/harness_child.h"
#include "tests/support/run_capture.h"

namespace {

TEST(T3964RPort, ExchangesTelegramsWithAnIndependentPeer) {
  Log_Open();
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);   // the python peer opens the far end itself
  pty.peer = -1;
  SER_SetPortName(pty.a.c_str());
  ASSERT_EQ(SER_Init(1, 19200, 0), 1);
  SER_SetProtocol(1, 3);
  T3964R_Init(0);
  T3964R_ResetHooks();
  int before = T3964R_RxCount();
  std::string script = std::string(VISTREL_SOURCE_DIR) + "/link/tests/data/peer_3964r.py";
  // "!comp_date!" with a DLE inside; the answer carries two DLEs.
  auto peer = std::async(std::launch::async, [&] {
    int status = 0;
    std::string out = RunCapture("python3 " + script + " " + pty.b + " 21636f6d7010646174652100", &status);
    return std::make_pair(status, out);
  });
  bool answered = false;
  // Served until the peer has ended; the bound (a minute) only guards against a hanging peer.
  for (int t = 0; t < 6000 && peer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; t++) {
    KLV_Prot_ServeSerialPort();
    T3964R_10msTick();
    if (!answered && T3964R_RxCount() == before + 1) {
      T3964R_QueueAnswer("ok\x10\x10!", 5);
      answered = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto [status, out] = peer.get();
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "6f6b101021\n");
  EXPECT_TRUE(answered);
  SER_SetProtocol(1, 0);
  SER_SetPortName("");
  SerWin_Exit();
}

}  // namespace

namespace {

// The headless terminal on one pty end, in real time, with 3964R on port 1; the peer on the other.
TEST(T3964RPort, HarnessAcknowledgesAPeersTelegram) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);
  pty.peer = -1;
  std::string script = std::string(VISTREL_SOURCE_DIR) + "/link/tests/data/peer_3964r.py";
  HarnessChild term({"--serial", pty.a, "--serial-prot", "3", "--realtime", "--ticks", "240", "--log"});
  ASSERT_TRUE(term.WaitRunning()) << term.Output();   // the terminal has opened its end
  int status = 0;
  std::string out = RunCapture("python3 " + script + " " + pty.b + " 216869212110 sendonly", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "sent\n");
  EXPECT_EQ(term.Wait(), 0);
}

}  // namespace

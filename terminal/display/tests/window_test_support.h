// window_test_support.h — a fresh window manager on a fresh LCD, a test class whose procedure
// records every message it receives, and input events for the dispatcher.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "terminal/display/tests/lcd_test_support.h"
#include "terminal/display/window_input.h"
#include "terminal/display/window_manager.h"
#include "terminal/system/bios.h"

struct RecordedMessage {
  MWin_Window* window;
  int32_t message;
  MWin_Param first, second;
};

inline std::vector<RecordedMessage>& Recorded() {
  static std::vector<RecordedMessage> log;
  return log;
}

// Answers every message with -1 (default handling) unless a test sets an answer for it.
inline int32_t& RecorderAnswer(int32_t message) {
  static int32_t answers[1024];
  static bool init = false;
  if (!init) {
    for (auto& a : answers) a = -1;
    init = true;
  }
  return answers[message & 1023];
}

inline int32_t RecorderProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second) {
  Recorded().push_back({w, message, first, second});
  return RecorderAnswer(message);
}

inline const MWin_Class& RecorderClass() {
  static const MWin_Class cls = {44, 0, RecorderProc, 0, 0, nullptr, 0x1234, 0x4321, 8, 0, "Recorder"};
  return cls;
}

inline int CountMessages(const MWin_Window* w, int32_t message) {
  int n = 0;
  for (const RecordedMessage& m : Recorded()) n += m.window == w && m.message == message;
  return n;
}

inline InputMessage Event(int code, int p1, int p2, uint32_t time) {
  InputMessage m{};
  m.code = code;
  m.time = time;
  m.param1 = p1;
  m.param2 = p2;
  return m;
}

inline int Dispatch(int code, int p1, int p2, uint32_t time = 0) {
  InputMessage m = Event(code, p1, p2, time);
  return MWin_DispatchEvent(&m);
}

struct WindowTest : ::testing::Test {
  void SetUp() override {
    FreshLcd(320, 240, 16, 0);
    MWin_Terminate();
    MWin_Init();
    MWin_RegisterClass(&RecorderClass());
    Recorded().clear();
    for (int m = 0; m < 1024; ++m) RecorderAnswer(m) = -1;
    BIOS_SkipMessages(nullptr);
  }
  // Hidden or moved windows post redraw requests: none may reach the next test's terminal.
  void TearDown() override {
    MWin_Terminate();
    BIOS_SkipMessages(nullptr);
  }
  static MWin_Window* Make(MWin_Window* w, uint32_t style, int x, int y, int width, int height,
                           MWin_Window* parent = nullptr, const char* title = "") {
    return MWin_CreateWindow(w, "Recorder", title, style, nullptr, x, y, width, height, parent, 0);
  }
};

// errors_tab.h — the Errors tab's decisions without the window: when a click on the message list
// asks for a jump, where the jump goes for a message line, and the frame counters' reset.
#pragma once
#include <cstdint>

// The message list's double-click timer counts main-loop time, not wall-clock time.
struct MessageClickTimer {
  static constexpr int kDoubleClickMs = 200;
  int msLeft = 0;
  // A right-button release always acts; a left one only while the timer from the last release runs.
  // Every release restarts the timer.
  bool Release(bool rightButton) {
    const bool acts = rightButton || msLeft > 0;
    msLeft = kDoubleClickMs;
    return acts;
  }
  void Tick(int intervalMs) { msLeft = msLeft > intervalMs ? msLeft - intervalMs : 0; }
};

// What a message line asks the main window to show. Several parts may be set at once (a script
// error that also names a page shows both).
struct MessageJump {
  bool located = false;          // the line names a place: show it in the status line
  int scriptLine = -1;           // >= 0: Script tab, caret on this line (counted from 0)
  int page = -1;                 // valid page: stop a running terminal, show it in the page editor
  int pageItem = -1;             //   ... and select this line of the page grids (when >= 0)
  bool pageHeader = false;       // the page-header tab (of the named page, or the current one)
  int canopenTab = 0;            // 1 SDO servers, 2 SDO clients, 3 PDO channels
  int cdbRow = -1;               // CANdb tab, signal-table row
  int canSimSignal = -1;         // CAN simulator window, signal row
  int canSimAction = -1;         // CAN simulator window, conditional-action row
  int globalEvent = -1;          // Global Events tab, grid row globalEvent + 1
  bool Jumps() const {
    return scriptLine >= 0 || page >= 0 || pageHeader || canopenTab || cdbRow >= 0 || canSimSignal >= 0 ||
           canSimAction >= 0 || globalEvent >= 0;
  }
};

// The jump for one message line, given the application's page count and the CANdb table's rows.
MessageJump PlanMessageJump(const char* line, int pageCount, int cdbRowCount);

// The error-frame label: errors since the last reset, empty when there were none.
struct FrameCounterBase {
  uint32_t errorFramesAtReset = 0;
  void Reset(uint32_t errorFramesNow) { errorFramesAtReset = errorFramesNow; }
  uint32_t Since(uint32_t errorFramesNow) const { return errorFramesNow - errorFramesAtReset; }
};

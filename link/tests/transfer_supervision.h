// transfer_supervision.h — the main timer's part in a transfer, for tests that run one without the
// main window: answer the transfer's questions and end it when the sequencer is done.
#pragma once
#include <chrono>
#include <thread>

#include "link/transfer_host.h"
#include "platform/locks.h"
#include "terminal/core/terminal_start.h"
#include "terminal/protocol/transfer_sequencer.h"

// Answers every question with `answer` (counted in `questions` when given) and ends the transfer
// when the sequencer is done or the thread has ended: the sequencer's state then. Gives -1 when the
// transfer still runs after `limit`, and leaves it running for the caller to look at and stop.
inline int SuperviseTransfer(std::chrono::seconds limit, int answer, int* questions) {
  using namespace std::chrono;
  auto end = steady_clock::now() + limit;
  while (steady_clock::now() < end) {
    std::this_thread::sleep_for(milliseconds(20));
    if (TransferHost.questionState == TQ_ASKED) {
      if (questions) ++*questions;
      TransferHost.questionState = answer;
      CriticalSectionGuard guard(TransferLock);
      ServeTransferQuestion();
    }
    int state;
    bool done;
    {
      CriticalSectionGuard guard(TransferLock);   // the thread's state, as the main timer reads it
      done = TransferSeq.restoreRunMode >= 0 || (RunMode != 3 && TransferHost.threadAlive);
      state = TransferSeq.state;
    }
    if (done) {
      StopTransfer();
      return state;
    }
  }
  return -1;
}

/*
 * Runs one side of a 3964R link as a state machine fed with one character, or -1 for an idle poll,
 * at a time. An idle poll fetches a block and takes it through states 1 to 7, from STX to the
 * peer's final DLE; a received STX leads through 8 to 10 and on to the receive hook. step reads
 * the delays that tick counts down, so both have to be called regularly. txState_ is kept apart
 * from state_, so a block survives conflicts and repeats until it is acknowledged or abandoned.
 */
#include "terminal/protocol/t3964r.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

const char* T3964R_CharName(int c) {
  // One buffer per thread: an unnamed character's text lasts until the next such call on that
  // thread.
  static thread_local char buffer[16];
  switch (c) {
    case T3964R_STX: return "STX";
    case T3964R_ETX: return "ETX";
    case T3964R_DLE: return "DLE";
    case T3964R_NAK: return "NAK";
    case 0x17: return "ETB";
    default: snprintf(buffer, sizeof buffer, "chr #%d", c); return buffer;
  }
}

void T3964RMachine::log(int line, const char* format, ...) {
  if (!hooks.log) return;
  char text[200], full[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  snprintf(full, sizeof full, "T3964R, line %d: %s", line, text);
  hooks.log(full);
}

// The assignment resets counters, buffers and delays; the hooks are moved out and back because it
// would clear them too.
void T3964RMachine::init(int priority) {
  Hooks keep = std::move(hooks);
  *this = T3964RMachine();
  hooks = std::move(keep);
  priority_ = priority ? 1 : 0;
  idleReload_ = 1;
}

// Zero means run out: at 10 ms a tick, QVZ's 400 is 4 s and ZVZ's 222 is 2.22 s.
void T3964RMachine::tick() {
  if (qvz_) qvz_--;
  if (zvz_) zvz_--;
  if (idle_) idle_--;
}

void T3964RMachine::abandonSend() {
  txState_ = 0;
  txLength_ = 0;
  // In states 8 to 10 only the held block is dropped, so the reception goes on.
  if (state_ >= 1 && state_ <= 7) {
    state_ = 0;
    idle_ = idleReload_;
  }
}

// Nothing is sent to the peer here; its own acknowledge delay has to notice the loss.
void T3964RMachine::abandonReceive() {
  rxOccupied_ = 0;
  idle_ = idleReload_;
  state_ = 0;
}

int T3964RMachine::step(int c) {
  switch (state_) {
    case 0:   // IDLE
      if (c < 0) {
        if (idle_) return 0;
        // 2 means a block is still held, for example after giving way to the peer's STX; it is
        // sent before a new one is fetched.
        if (txState_ != 2) {
          int n = hooks.getTxBlock ? hooks.getTxBlock(tx_, T3964R_TX_CAPACITY) : 0;
          if (n <= 0) return 0;
          txLength_ = n > T3964R_TX_CAPACITY ? T3964R_TX_CAPACITY : n;
          txState_ = 2;
        }
        stxRetries_ = 0;
        endRetries_ = 0;
        state_ = 1;
        return 1;
      }
      if (c == T3964R_STX) {
        if (rxOccupied_) { log(101, "Rcvd STX but RX buffer occupied"); return 0; }
        state_ = 8;
        return 1;
      }
      return 0;
    case 1:   // SEND_STX
      send(T3964R_STX);
      stxSent_++;
      state_ = 2;
      qvz_ = T3964R_QVZ;
      return c >= 0 ? step(c) : 0;   // a character that came meanwhile belongs to the next state
    case 2:   // WAIT_DLE
      if (c < 0) {
        if (qvz_) return 0;
        log(102, "Ack-timeout");
        errors_++;
        stxRetries_++;
        repetitions_++;
        state_ = 1;
        return 1;
      }
      if (c == T3964R_DLE) {
        state_ = 3;
        return 1;
      }
      log(103, "TX-Conflict, rcvd=0x%02X", c);
      errors_++;
      conflicts_++;
      // When both sides send STX at once, the one with priority ignores the other's and waits on
      // for DLE, while the one without turns to receiving and keeps its block for later.
      if (priority_) return 0;
      if (c == T3964R_STX && !rxOccupied_) { state_ = 8; return 1; }
      if (c == T3964R_NAK && !rxOccupied_) { state_ = 1; return 1; }
      return 0;
    case 3:   // SEND_DATA
      bcc_ = 0;
      unexpected_ = 0;
      prevDle_ = 0;
      if (c >= 0) { log(104, "Rcvd unexpected %s after SEND_DATA", T3964R_CharName(c)); unexpected_ = c; }
      for (int i = 0; i < txLength_; i++) {
        send(tx_[i]);
        bcc_ ^= tx_[i];
        // The doubled DLE enters the check too, so the pair cancels out: 10 10 41 (hex) leaves 41.
        if (tx_[i] == T3964R_DLE) { send(T3964R_DLE); bcc_ ^= T3964R_DLE; }
      }
      state_ = 4;
      return 1;
    case 4:
    case 5:
    case 6:
      if (c >= 0) {
        if (state_ == 4) log(105, "Rcvd unexpected %s after SEND_DATA", T3964R_CharName(c));
        else if (state_ == 5) log(106, "Rcvd unexpected %s in SEND_ETX", T3964R_CharName(c));
        else log(107, "Rcvd unexpected %s in SEND_BCC", T3964R_CharName(c));
        if (!unexpected_) unexpected_ = c;
      }
      if (state_ == 4) { send(T3964R_DLE); state_ = 5; }
      else if (state_ == 5) { send(T3964R_ETX); state_ = 6; }
      else { send(uint8_t(bcc_ ^ 0x13)); state_ = 7; qvz_ = T3964R_QVZ; }
      return c < 0 ? 1 : 0;
    case 7:   // WAIT_END_DLE
      if (c < 0) {
        // A NAK that came while the block was still going out repeats it at the next idle poll,
        // without waiting for the delay.
        if (unexpected_ == T3964R_NAK || !qvz_) {
          log(108, "Timeout in WAIT_END_DLE, Chr=0x%02X, QVZtimer=%d", unexpected_, qvz_);
          errors_++;
          endRetries_++;
          repetitions_++;
          state_ = 1;
          return 1;
        }
        return 0;
      }
      if (c == T3964R_DLE) {
        txTelegrams_++;
        // Called before txState_ is cleared, so sending() is still true inside the hook.
        if (hooks.onTxBlockSent) hooks.onTxBlockSent(tx_, txLength_);
        txState_ = 0;
        idle_ = idleReload_;
        state_ = 0;
        return 0;
      }
      log(109, "Rcvd %s instead of DLE in WAIT_END_DLE", T3964R_CharName(c));
      endRetries_++;
      if (c == T3964R_NAK) naks_++;
      else log(110, "Rcvd neither DLE nor NAK in WAIT_END_DLE");
      if (stxRetries_ > 3) {
        // Keep waiting: the acknowledge delay then repeats the telegram.
        return 0;
      }
      repetitions_++;
      state_ = 1;
      return 1;
    case 8:   // GOT_STX
      rxOccupied_ = 1;
      rxLength_ = 0;
      bcc_ = 0;
      prevDle_ = 0;
      zvz_ = T3964R_ZVZ;
      send(T3964R_DLE);
      state_ = 9;
      return c >= 0 ? step(c) : 0;   // a character that came meanwhile is the first of the block
    case 9:   // RECEIVE_DATA
      if (c < 0) {
        if (zvz_) return 0;
        log(111, "Timeout in RECEIVE_DATA");
        errors_++;
        abandonReceive();
        return 0;
      }
      zvz_ = T3964R_ZVZ;
      bcc_ ^= uint8_t(c);
      if (prevDle_) {
        prevDle_ = 0;
        if (c == T3964R_DLE) return 0;   // the doubled DLE stands for one data byte
        if (c == T3964R_ETX) {
          rxLength_--;                   // the DLE before ETX is no data
          rxLast_ = rxLength_;
          rx_[rxLength_] = 0;
          state_ = 10;
          return 0;
        }
        log(112, "Obviously lost characters in RECEIVE_DATA");
        errors_++;
        abandonReceive();
        return 0;
      }
      // The closing DLE needs a place as well, so a block holds at most 4113 data bytes although
      // the capacity is 4114.
      if (rxLength_ >= T3964R_RX_CAPACITY) {
        log(113, "RX-Buffer-Overflow in RECEIVE_DATA");
        errors_++;
        abandonReceive();
        return 0;
      }
      rx_[rxLength_++] = uint8_t(c);
      if (c == T3964R_DLE) { prevDle_ = 1; dles_++; }
      return 0;
    case 10:  // RECEIVE_BCC
      if (c < 0) return 0;
      idle_ = idleReload_;
      state_ = 0;
      // bcc_ has taken in DLE and ETX by now, matching the sender's 0x13.
      if (uint8_t(c) == bcc_) {
        send(T3964R_DLE);
        rxOccupied_ = 2;
        rxTelegrams_++;
        // The peer has its DLE before the hook runs, and rx_ is free for the next block once the
        // hook returns.
        if (hooks.onRxBlock) hooks.onRxBlock(rx_, rxLast_);
        rxOccupied_ = 0;
      } else {
        log(114, "Checksum error in RECEIVE_BCC");
        errors_++;
        send(T3964R_NAK);
        rxOccupied_ = 0;
      }
      return 0;
    default:
      state_ = 0;
      return 0;
  }
}

/*
 * Turns a table of signal definitions into simulated CAN traffic, with the state in the global
 * CanSim, where one signal number indexes the definitions, values, stimuli, flags and send times
 * alike. While the simulation runs, each tick works through timers, actions and stimulus
 * expressions, marks what changed, then packs the values into one frame buffer per message and
 * sends the frames that are due. Depending on the options, a frame enters the terminal's own
 * receive path, goes out through the CAN driver, or both. The window is reached only through
 * optional hooks. The rest keeps a ring of seen frames and helps the editor with default stimuli,
 * value ranges and message ids.
 */
#include "can/can_simulator.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/can/terminal_can_driver.h"
#include "can/ucan_layer.h"
#include "candb/signal_type_range.h"
#include "terminal/can/can_signal_bits.h"
#include "terminal/can/can_signals.h"
#include "terminal/core/float_to_int.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/app_data.h"
#include "terminal/core/buf_file.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"

CanSimState CanSim;
CanSimWindowHooks CanSimWindow;

namespace {
// Marks "no multiplexer" in the mux arrays and, in the pass loop of CanSim_GenerateMessages, "no
// multiplexer value chosen yet".
constexpr int64_t kNoMux = INT64_MIN;

bool IsMotorola(int letter) { return letter == 'M' || letter == 'm'; }

// The multiplexer value a signal's reference names, kNoMux when it has none.
int64_t MuxValueOf(int s, CanSignalRef* ref) {
  const char* text = CanSim.signalDefs[s].mux;
  uint8_t first = uint8_t(text[0]);
  // Empty text, text that starts with a blank and text filled with 0xFF all count as no reference,
  // without a call to the parser.
  if (first <= ' ' || first == 0xFF) return kNoMux;
  CanSignalRef r;
  const char* p = text;
  if (!APPL_ParseCanSignalRef(&p, &r)) return kNoMux;
  if (ref) *ref = r;
  return r.id;
}

bool SameMessage(const CANdbFileDef& a, const CANdbFileDef& b) { return a.idWord == b.idWord && a.bus == b.bus; }

// Another signal of the same message and direction refers to s's position as its multiplexer.
bool IsMultiplexor(int s, const CanSignalRef* refs, const int64_t* mux) {
  const CANdbFileDef& d = CanSim.signalDefs[s];
  for (int i = 0; i < CanSim.signalCount; ++i) {
    const CANdbFileDef& o = CanSim.signalDefs[i];
    // Bit 0 of the flags must agree on both signals; it tells the direction.
    if (i == s || mux[i] == kNoMux || !SameMessage(o, d) || ((o.flags ^ d.flags) & 1)) continue;
    // Byte order is left out here but required in CountMuxMembers. A signal that is referenced
    // only in the other byte order therefore becomes CANSIM_SIG_MUX_NO_MEMBERS and is still packed
    // from its own value.
    if (refs[i].firstBit == d.startBit && refs[i].nbits == d.nbits) return true;
  }
  return false;
}

// Signals of s's message whose reference names s's position in s's own byte order.
int CountMuxMembers(int s, const CanSignalRef* refs, const int64_t* mux) {
  const CANdbFileDef& d = CanSim.signalDefs[s];
  int n = 0;
  for (int i = 0; i < CanSim.signalCount; ++i) {
    if (i == s || mux[i] == kNoMux || !SameMessage(CanSim.signalDefs[i], d)) continue;
    if (refs[i].firstBit == d.startBit && refs[i].nbits == d.nbits &&
        IsMotorola(refs[i].letter) == IsMotorola(d.byteOrder))
      ++n;
  }
  return n;
}

// The multiplexer signal of a reference: same message and the same layout.
int FindSignalByLayout(const CANdbFileDef& of, const CanSignalRef& ref) {
  for (int i = 0; i < CanSim.signalCount; ++i) {
    const CANdbFileDef& o = CanSim.signalDefs[i];
    if (SameMessage(o, of) && o.nbits == ref.nbits && o.startBit == ref.firstBit &&
        IsMotorola(o.byteOrder) == IsMotorola(ref.letter))
      return i;
  }
  return -1;
}

// Physical value to raw bits: offset first, then factor, where a factor of 0 counts as 1. With
// offset -40 and factor 0.5, the value 25 gives 65 / 0.5 = 130. The float types keep their IEEE
// bit pattern instead of being rounded to an integer.
uint64_t RawOf(const CANdbFileDef& d, double v) {
  if (d.offset != 0) v -= d.offset;
  if (d.factor != 1 && d.factor != 0) v /= d.factor;
  uint64_t raw = 0;
  if (d.type == 'D' || d.type == 'd') {
    std::memcpy(&raw, &v, 8);
  } else if (d.type == 'F' || d.type == 'f') {
    float f = float(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    raw = bits;
  } else {
    // Rounded half away from zero; values beyond the 64-bit range saturate instead of overflowing.
    raw = uint64_t(FloatToInt64(std::round(v)));
  }
  return raw;
}

void Pack(CanFrame& b, int nbits, int startBit, int order, int type, uint64_t raw) {
  int hi = CanSigInsertRaw(b.data, 64, type, nbits, startBit, order, raw);
  // The length only grows here, to cover the highest byte written so far, so a buffer keeps its
  // largest length until CanSim_ClearMessageBuffers zeroes it. A negative result leaves it alone.
  if (hi >= 0 && hi + 1 > b.length) b.length = uint8_t(hi + 1);
}

int TargetOf(const CanFrame& b, uint8_t bus) {
  // Definitions count buses from 1 and the driver from 0; 255 stands for all four. Any other value
  // leaves the choice to the bus in the frame id.
  if (bus >= 1 && bus <= 4) return bus - 1;
  if (bus == 255) return 255;
  return CanId_Bus(b.id);
}

// Message indices of all signals in one scan; the count of distinct pairs is the return value.
int IndexMessages(int count, int16_t* index) {
  int n = 0;
  int16_t first[CANSIM_MAX_SIGNALS];
  for (int s = 0; s < count; ++s) {
    index[s] = -1;
    for (int m = 0; m < n; ++m)
      if (SameMessage(CanSim.signalDefs[first[m]], CanSim.signalDefs[s])) {
        index[s] = int16_t(m);
        break;
      }
    if (index[s] < 0) {
      first[n] = int16_t(s);
      index[s] = int16_t(n++);
    }
  }
  for (int m = 0; m < CANSIM_MAX_MESSAGES; ++m) CanSim.messageSignal[m] = int16_t(m < n ? first[m] : -1);
  return n;
}
}  // namespace

void CanSim_ClearMessageBuffers() {
  std::memset(CanSim.messages, 0, sizeof CanSim.messages);
  for (int16_t& m : CanSim.messageSignal) m = -1;
}

void CanSim_Init() {
  SetFaultLocation("CANS", __LINE__);
  std::memset(CanSim.signalDefs, 0, sizeof CanSim.signalDefs);
  CanSim.signalCount = 0;
  for (int s = 0; s < CANSIM_MAX_SIGNALS; ++s) {
    CanSim.value[s] = CanSim.previous[s] = 0;
    CanSim.stimulus[s][0] = 0;
    CanSim.flags[s] = CANSIM_SIG_ENABLE_STIMULUS;
    CanSim.lastSent[s] = 0;
    CanSim.stimulusFailed[s] = 0;
  }
  CanSim_ClearActions();
  for (CanSim_Button& b : CanSim.buttons) b = CanSim_Button{};
  CanSim_ClearVariablesAndTimers();
  CanSim_ConsoleReset();
  CanSim_ClearMessageBuffers();
  CanSim.updateIntervalMs = 100;
  CanSim.running = 0;
  CanSim.infoText[0] = 0;
  CanSim.infoKind = CANSIM_INFO_NONE;
  CanSim.watchExpression[0] = 0;
  CanSim_InstallLanguage();
  // The path outlives the reset, so a definition file chosen earlier is loaded again. The probe
  // comes first so that a file that cannot be opened simply leaves the table empty.
  if (CanSim.path[0]) {
    BufFile probe;
    if (BufFile_Open(&probe, CanSim.path, BUFFILE_O_RDONLY)) {
      BufFile_Close(&probe);
      CanSim_LoadDefinitions(CanSim.path);
    }
  }
  // Reset after the load, so that a freshly loaded table counts as unmodified.
  CanSim.modified = 0;
  CanSim.paused = 0;
  CanSim.startTime = CanSim.lastTickTime = TIM_GetSeconds();
  CanSim.initialising = 1;
}

// Restarts simulation time at zero but leaves values, stimuli and message buffers as they are.
void CanSim_Run() {
  CanSim.running = 1;
  CanSim.paused = 0;
  CanSim.displayPaused = 0;
  CanSim.startTime = CanSim.lastTickTime = TIM_GetSeconds();
  CanSim.initialising = 1;
  // Plain assignment: it switches on stimuli that had been switched off and drops pending change
  // marks as well as the multiplexer roles, which the next CanSim_GenerateMessages works out
  // again.
  for (int s = 0; s < CANSIM_MAX_SIGNALS; ++s) CanSim.flags[s] = CANSIM_SIG_ENABLE_STIMULUS;
  CanSim.refreshSignals = 1;
}

void CanSim_Stop() { CanSim.running = 0; }

// Half of a handshake: CanSim_Tick sets the request when it is done, and in RunMode 1 with
// injection on the next tick does nothing until the request is cleared.
int CanSim_UpdateRequested() { return CanSim.injectPending; }
void CanSim_ClearUpdateRequest() { CanSim.injectPending = 0; }

// Counted in whole 25 us ticks of the firmware clock, so that 0.1 s steps add up to exact tenths.
double CanSim_GetTsim() {
  // Measured up to lastTickTime rather than to the present moment, so expressions evaluated
  // between two updates of it see the same time. A difference of 0.3000001 s is 12000.004 ticks,
  // rounds to 12000 and gives 0.3.
  return CanSim.running ? std::round((CanSim.lastTickTime - CanSim.startTime) * 40000.0) / 40000.0 : 0;
}

void CanSim_SetTsim(double seconds) {
  double now = TIM_GetSeconds();
  // Moves the start rather than storing a time: setting 5 s puts the start 5 s back, and time runs
  // on from there.
  CanSim.startTime = now - seconds;
  CanSim.lastTickTime = now;
}

int CanSim_MessageIndex(int signal) {
  if (signal < 0 || signal >= CanSim.signalCount || signal >= CANSIM_MAX_SIGNALS) return -1;
  int16_t index[CANSIM_MAX_SIGNALS];
  // Scanning up to this signal is enough, since numbers go by first appearance and later signals
  // cannot change them.
  IndexMessages(signal + 1, index);
  return index[signal];
}

void CanSim_Tick() {
  SetFaultLocation("CANS", __LINE__);
  if (!CanSim.running) return;
  if (CanSim.injectPending && RunMode == 1 && (CanSim.options & CANSIM_OPT_INJECT)) return;
  SetFaultLocation("CANS", __LINE__);
  // The previous values are the ones the last tick left: a value set since then (typed into the
  // signals grid or the value box, or set with the slider) is a change of this tick as a stimulus's
  // is, so that a signal without TX cycle goes out with it.
  if (!CanSim.paused)
    for (int s = 0; s < CANSIM_MAX_SIGNALS; ++s) CanSim.flags[s] &= ~CANSIM_SIG_TX_FLAG;
  SetFaultLocation("CANS", __LINE__);
  // Timers and actions run even while paused; only the stimuli stop. They come before the stimuli
  // because a signal that carries the TX flag by then is skipped there and keeps its value.
  CanSim_AdvanceTimers();
  CanSim_RunActions();
  SetFaultLocation("CANS", __LINE__);
  if (!CanSim.paused) CanSim_EvaluateStimuli(CanSim.holdOffSignal);
  SetFaultLocation("CANS", __LINE__);
  // Only signals without a cycle are marked here, as they are sent on change; those with flag bit
  // value 4 are left out.
  for (int s = 0; s < CANSIM_MAX_SIGNALS; ++s)
    if (CanSim.value[s] != CanSim.previous[s] && CanSim.signalDefs[s].cycle <= 0 && !(CanSim.signalDefs[s].flags & 4))
      CanSim.flags[s] |= CANSIM_SIG_CHANGED;
  SetFaultLocation("CANS", __LINE__);
  CanSim.framesPassedOn += uint32_t(CanSim_GenerateMessages());
  // Copied after the frames are generated, because that step also writes the current multiplexer
  // value into the multiplexer signal. This way such a write does not look like a change in the
  // next tick.
  for (int s = 0; s < CANSIM_MAX_SIGNALS; ++s) CanSim.previous[s] = CanSim.value[s];
  CanSim.injectPending = 1;
}

// Evaluates the stimuli into CanSim.value and returns 1 if at least one value changed. The signal
// given as skip is left alone.
int CanSim_EvaluateStimuli(int skip) {
  int32_t savedReports = IntpReportsOff;
  IntpReportsOff = 1;   // errors come back as codes, nothing is logged per evaluation
  int changed = 0;
  int count = CanSim.signalCount > CANSIM_MAX_SIGNALS ? CANSIM_MAX_SIGNALS : CanSim.signalCount;
  for (int s = 0; s < count; ++s) {
    int32_t f = CanSim.flags[s];
    // The multiplexer flag is the one left by the last CanSim_GenerateMessages, which sets the
    // value of such a signal itself.
    if ((f & (CANSIM_SIG_MULTIPLEXER | CANSIM_SIG_TX_FLAG)) || !(f & CANSIM_SIG_ENABLE_STIMULUS) || s == skip ||
        !CanSim.stimulus[s][0])
      continue;
    const char* p = CanSim.stimulus[s];
    double v = INTP_EvalNumberAt(&p);
    if (v == CANSIM_NO_VALUE) {
      // A stimulus that cannot be evaluated leaves the value as it was; the fault is told once.
      if (!CanSim.stimulusFailed[s]) {
        CanSim.stimulusFailed[s] = 1;
        SetFaultLocation("CANS", __LINE__);
        LogMessage(LOG_WARNING, "CANS: stimulus of signal \"%s\" cannot be evaluated: %s",
                   CanSim.signalDefs[s].varName, CanSim.stimulus[s]);
      }
      continue;
    }
    // A success arms the warning again, so a stimulus that fails later is reported once more.
    CanSim.stimulusFailed[s] = 0;
    if (v != CanSim.value[s]) {
      CanSim.value[s] = v;
      changed = 1;
      if (CanSim.signalDefs[s].cycle <= 0) CanSim.flags[s] |= CANSIM_SIG_CHANGED;
    }
  }
  IntpReportsOff = savedReports;
  return changed;
}

// Packs and sends in passes and returns the number of frames sent. Pass 0 handles messages without
// multiplexing; each later pass takes the next higher multiplexer value found in the table. With
// values 3, 1 and 7 the passes run none, 1, 3, 7, and the loop ends when no higher value is left
// or after 256 passes.
int CanSim_GenerateMessages() {
  TIM_UpdateTicks();
  uint32_t now = TIM_GetTicksLow();
  int count = CanSim.signalCount > CANSIM_MAX_SIGNALS ? CANSIM_MAX_SIGNALS : CanSim.signalCount;
  if (count < 0) count = 0;
  int16_t index[CANSIM_MAX_SIGNALS];
  int n = IndexMessages(count, index);
  if (n > CANSIM_MAX_MESSAGES) n = CANSIM_MAX_MESSAGES;
  bool hasMux[CANSIM_MAX_MESSAGES] = {};
  int64_t mux[CANSIM_MAX_SIGNALS];
  CanSignalRef refs[CANSIM_MAX_SIGNALS] = {};
  for (int s = 0; s < CANSIM_MAX_SIGNALS; ++s) {
    mux[s] = s < count ? MuxValueOf(s, &refs[s]) : kNoMux;
    // Entries from count on have kNoMux, so their index, which was not filled in, is not read.
    if (mux[s] != kNoMux && index[s] < n) hasMux[index[s]] = true;
  }
  // Which signals are multiplexers does not change between the passes: found once.
  int32_t role[CANSIM_MAX_SIGNALS];
  for (int s = 0; s < count; ++s)
    role[s] = !IsMultiplexor(s, refs, mux)              ? 0
              : CountMuxMembers(s, refs, mux) > 0 ? CANSIM_SIG_MULTIPLEXER
                                                  : CANSIM_SIG_MUX_NO_MEMBERS;
  int sent = 0;
  int64_t cur = kNoMux;
  for (int pass = 0; pass < 256; ++pass) {
    int64_t next = kNoMux;
    bool due[CANSIM_MAX_MESSAGES] = {};
    for (int s = 0; s < count; ++s) {
      const CANdbFileDef& d = CanSim.signalDefs[s];
      int32_t f = CanSim.flags[s] & ~(CANSIM_SIG_MULTIPLEXED | CANSIM_SIG_MULTIPLEXER | CANSIM_SIG_MUX_NO_MEMBERS);
      f |= role[s];
      bool muxWithMembers = role[s] == CANSIM_SIG_MULTIPLEXER;
      if (mux[s] != kNoMux) {
        f |= CANSIM_SIG_MULTIPLEXED;
        // Finds the smallest value above the current one, which becomes the next pass.
        if ((cur == kNoMux || mux[s] > cur) && (next == kNoMux || mux[s] < next)) next = mux[s];
      }
      int m = index[s];
      // Signals without a reference are packed in every pass, multiplexed ones only in the pass of
      // their value. A multiplexer with members is not packed from its own value; its bits come
      // from the member's reference below.
      bool pack = !muxWithMembers && (mux[s] == kNoMux || (cur != kNoMux && mux[s] == cur));
      if (pack && m < n) {
        CanFrame& b = CanSim.messages[m];
        // Buses 1 to 4 go into the top two id bits as 0 to 3, replacing what the definition had
        // there. Otherwise the id word is used unchanged.
        b.id = (d.bus >= 1 && d.bus <= 4) ? ((d.idWord & 0x3FFFFFFF) | (uint32_t(d.bus - 1) << 30)) : d.idWord;
        if (b.id & CANID_EXTENDED) b.flags |= CANFRAME_FLAG_EXTENDED;
        Pack(b, d.nbits, d.startBit, d.byteOrder, d.type, RawOf(d, CanSim.value[s]));
        if (mux[s] != kNoMux)
          Pack(b, refs[s].nbits, refs[s].firstBit, refs[s].letter, 'U', uint64_t(mux[s]));
      }
      if (CanSim.running && m < n) {
        // Unsigned subtraction stays right when the tick counter wraps.
        uint32_t elapsed = now - CanSim.lastSent[s];
        // 40 ticks of 25 us make one millisecond, so a cycle of 100 is due once more than 4000
        // ticks have passed. The 64-bit product cannot overflow.
        if (d.cycle > 0 && uint64_t(d.cycle) * 40 < elapsed) {
          due[m] = true;
          CanSim.messages[m].timeStamp = now;
        }
        // One due signal makes its whole message due. A signal with a cycle goes out early only if
        // it is both changed and carries the TX flag.
        if ((f & CANSIM_SIG_CHANGED) && (d.cycle <= 0 || (f & CANSIM_SIG_TX_FLAG))) due[m] = true;
      }
      if (f != CanSim.flags[s]) CanSim.refreshSignals = 1;
      CanSim.flags[s] = f;
    }
    for (int m = 0; m < n; ++m) {
      // Messages without multiplexing go out in pass 0 only and multiplexed ones from pass 1 on;
      // otherwise a plain message could be repeated for each multiplexer value.
      if (!due[m] || hasMux[m] != (pass >= 1)) continue;
      ++sent;
      CanFrame& b = CanSim.messages[m];
      b.timeStamp = now;
      const CANdbFileDef& first = CanSim.signalDefs[CanSim.messageSignal[m]];
      int target = TargetOf(b, first.bus);
      if (b.length > 8) {
        b.flags |= CANFRAME_FLAG_FD;
        // Bit rate switching needs a single target bus with an FD data rate, so a frame for all
        // buses goes without it.
        if ((CanSim.options & CANSIM_OPT_FD_BRS) && target != 255 && CanDrv_HasFdDataRate(target))
          b.flags |= CANFRAME_FLAG_BRS;
        else
          b.flags &= uint8_t(~CANFRAME_FLAG_BRS);
      }
      CanFrame out = b;
      CanSim_SendFrame(target, &out);
      for (int s = 0; s < count; ++s) {
        if (!SameMessage(CanSim.signalDefs[s], first)) continue;
        // Only signals this frame carried count as sent; those of other multiplexer values keep
        // their send time and change mark for their own pass.
        if (mux[s] != kNoMux && mux[s] != cur) continue;
        CanSim.lastSent[s] = now;
        CanSim.flags[s] &= ~CANSIM_SIG_CHANGED;
        if (mux[s] != kNoMux) {
          // Shows the value just sent in the multiplexer signal itself.
          int x = FindSignalByLayout(first, refs[s]);
          if (x >= 0 && CanSim.value[x] != double(cur)) {
            CanSim.value[x] = double(cur);
            CanSim.refreshValues = 1;
          }
        }
      }
    }
    cur = next;
    if (next == kNoMux) break;
  }
  return sent;
}

// Takes a bus from 0 to 3, or 255 for all four. The result combines the return values of the
// receive path with OR, so it stays 0 when the frame only goes to the driver or the bus is out of
// range.
int CanSim_SendFrame(int busIndex, CanFrame* given) {
  if (!given) return 0;
  // A CAN FD frame only comes in the lengths its DLC can state: a longer message goes out at the next
  // such length, filled with zero bytes, so that the simulated terminal takes in the very frame that a
  // real bus carries.
  CanFrame whole = *given;
  CanFrame* frame = &whole;
  if (frame->length > 64) frame->length = 64;
  if (frame->length > 8) {
    int length = CanDrv_DlcToLength(CanDrv_LengthToDlc(frame->length));
    // A length of 13 becomes 16, with bytes 13 to 15 set to zero.
    std::memset(frame->data + frame->length, 0, size_t(length - frame->length));
    frame->length = uint8_t(length);
  }
  // While this is set, CanSim_QueueSeenFrame drops frames of direction 1, so every way out of the
  // function has to clear it.
  CanSim.sending = 1;
  int first = busIndex == 255 ? 0 : busIndex, last = busIndex == 255 ? 3 : busIndex;
  if (first < 0 || last > 3) {
    CanSim.sending = 0;
    return 0;
  }
  int result = 0;
  if (CanSimWindow.framePassedOn) CanSimWindow.framePassedOn(busIndex, frame);
  if (CanSim.options & CANSIM_OPT_INJECT) {
    // A received frame as the Errors tab counts them: through the hook the layer calls for each frame
    // it hands on.
    if (UCAN_RxHook) UCAN_RxHook(frame);
    // Hook and trace get the frame once, however many buses it goes to; the loop below then
    // delivers it per bus.
    TraceHist_AddCanFrame(*frame);
    if (busIndex == 0 || busIndex == 255) ++UCAN_RxCount;
    for (int t = first; t <= last; ++t) {
      // A fresh copy for each bus, with the bus number in the top two id bits.
      CanFrame f = *frame;
      f.id = (f.id & 0x3FFFFFFF) | (uint32_t(t) << 30);
      result |= HandleCanRxMsg(&f);
      int length = f.length > 64 ? 64 : f.length;
      result |= CanRxFifoPut(f.id, f.timeStamp, length, f.data);
    }
  }
  if (CanSim.options & CANSIM_OPT_SEND)
    for (int t = first; t <= last; ++t) {
      CanFrame f = *frame;
      f.id = (f.id & 0x3FFFFFFF) | (uint32_t(t) << 30);
      CanDrv_SendFrame(t, &f);
    }
  CanSim.sending = 0;
  return result;
}

// The count runs on and only the slot number wraps, so each frame keeps a number that readers can
// ask for. With a ring of 4 and 10 frames queued, numbers 6 to 9 can still be read.
void CanSim_QueueSeenFrame(int bus, const CanFrame* frame, int direction) {
  if (!frame || (direction == 1 && CanSim.sending)) return;
  CanSim_SeenFrame& e = CanSim.seen[CanSim.seenCount % CANSIM_SEEN_FRAMES];
  e.frame = *frame;
  e.direction = direction;
  e.bus = bus;
  ++CanSim.seenCount;
}

uint32_t CanSim_OldestSeenFrame() {
  return CanSim.seenCount >= CANSIM_SEEN_FRAMES ? CanSim.seenCount - CANSIM_SEEN_FRAMES : 0;
}

// Returns null for a number already overwritten or not yet reached. The pointer leads into the
// ring, so its contents change once the ring comes round to that slot.
const CanSim_SeenFrame* CanSim_SeenFrameAt(uint32_t number) {
  if (number >= CanSim.seenCount || number < CanSim_OldestSeenFrame()) return nullptr;
  return &CanSim.seen[number % CANSIM_SEEN_FRAMES];
}

namespace {
// Numbers by magnitude with "." and as many decimals as the magnitude asks, trailing zeros cut.
void FormatScaled(double v, char* out, int size) {
  double a = std::fabs(v);
  int decimals = a >= 1000 ? 0 : a > 100 ? 1 : a > 10 ? 2 : a > 1 ? 3 : a > 0.01 ? 4 : a > 0.001 ? 5 : a > 0.0001 ? 6 : 7;
  std::snprintf(out, size_t(size), "%.*f", decimals, v);
  char* dot = std::strchr(out, '.');
  // Without a point there is nothing to cut, which keeps the zeros of a number such as 1000.
  if (!dot) return;
  char* end = out + std::strlen(out) - 1;
  while (end > dot && *end == '0') *end-- = 0;
  if (end == dot) *end = 0;
  // A tiny negative value such as -0.00000001 is cut down to "-0" and ends up here.
  if (std::strcmp(out, "-0") == 0) std::strcpy(out, "0");
}
}  // namespace

// Writes a default expression that sweeps the signal's range, at a pace that differs by signal
// number. A multiplexer gets none, as message generation sets its value.
void CanSim_GenerateStimulus(int s) {
  if (s < 0 || s >= CANSIM_MAX_SIGNALS) return;
  char* text = CanSim.stimulus[s];
  if (CanSim.flags[s] & CANSIM_SIG_MULTIPLEXER) {
    text[0] = 0;
    return;
  }
  const CANdbFileDef& d = CanSim.signalDefs[s];
  double lo = d.minimum, hi = d.maximum, scale, offset;
  char buf[CANSIM_STIMULUS_SIZE];
  // Wider signals get a sine around the middle of the range, scaled as if isin spanned 65535
  // steps. Signal 2 with range 0 to 100 becomes "isin(tsim_ms/3)*0.00153+50".
  if (d.nbits > 3) {
    std::snprintf(buf, sizeof buf, "isin(tsim_ms/%d)", s + 1);
    scale = (hi - lo) / 65535;
    offset = (hi + lo) / 2;
  } else {
    // Up to 3 bits the expression counts through all raw steps: 2 bits and range 0 to 6 give m = 4
    // and scale 6 / 3 = 2, so signal 0 becomes "((tsim_ms/1)%4)*2". The test on m - 1 avoids
    // dividing by zero when there are no bits.
    int m = 1 << (d.nbits < 0 ? 0 : d.nbits);
    std::snprintf(buf, sizeof buf, "((tsim_ms/%d)%%%d)", s + 1, m);
    scale = m - 1 ? (hi - lo) / (m - 1) : 1;
    offset = lo;
  }
  char number[64];
  size_t used = std::strlen(buf);
  if (scale != 1 && scale != 0) {
    FormatScaled(scale, number, sizeof number);
    used += size_t(std::snprintf(buf + used, sizeof buf - used, "*%s", number));
  }
  // Offsets between -0.5 and 0.5 are left out. The size check matters because snprintf returns the
  // full length even when it had to cut the text.
  if (used < sizeof buf && offset >= 0.5) {
    FormatScaled(offset, number, sizeof number);
    used += size_t(std::snprintf(buf + used, sizeof buf - used, "+%s", number));
  } else if (used < sizeof buf && offset <= -0.5) {
    FormatScaled(offset, number, sizeof number);
    // A negative number brings its own sign, so no operator is added.
    std::snprintf(buf + used, sizeof buf - used, "%s", number);
  }
  std::snprintf(text, CANSIM_STIMULUS_SIZE, "%.79s", buf);
  CanSim.modified = 1;
}

// Derives the physical range from type, width, factor and offset. An unsigned 8-bit signal has raw
// 0 to 255; factor 0.5 and offset -40 turn that into -40 to 87.5.
void CanSim_SetRangeFromType(int s) {
  if (s < 0 || s >= CANSIM_MAX_SIGNALS) return;
  CANdbFileDef& d = CanSim.signalDefs[s];
  int code = (d.type == 'D' || d.type == 'd') ? COM_FLOAT64
             : (d.type == 'F' || d.type == 'f') ? COM_FLOAT32
             : (d.type == 'S' || d.type == 's') ? COM_SINT32 : COM_UINT32;
  double lo = 0, hi = 0;
  if (code == COM_FLOAT64) lo = -1e308, hi = 1e308;
  else if (code == COM_FLOAT32) lo = -3.4028235e38, hi = 3.4028235e38;
  else if (d.nbits <= 0 || d.nbits > 64) ComSignalTypeRange(code, 0, &lo, &hi);
  else if (code == COM_SINT32) lo = -std::ldexp(1.0, d.nbits - 1), hi = std::ldexp(1.0, d.nbits - 1) - 1;
  else hi = std::ldexp(1.0, d.nbits) - 1;
  if (d.factor != 0) {
    lo *= d.factor;
    hi *= d.factor;
    // A negative factor turns the range round, so the ends are swapped back into order.
    if (lo > hi) std::swap(lo, hi);
  }
  d.minimum = float(lo + d.offset);
  d.maximum = float(hi + d.offset);
}

// Reads the id as hexadecimal with or without a "0x" or "$" prefix and stops at the first other
// character. Text without digits gives 0, the same as id 0.
uint32_t CanSim_ParseMessageId(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  else if (*p == '$') ++p;
  uint32_t v = 0;
  int digits = 0;
  for (;; ++p) {
    int c = *p, d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v * 16 + uint32_t(d);
    ++digits;
  }
  if (!digits) return 0;
  v &= CANID_MASK;
  // The length of the text, prefix and leading zeros included, decides the format: "0x123" has 5
  // characters and is standard, "0x00000123" has 10 and is extended.
  if (p - text > 5) v |= CANID_EXTENDED;
  return v;
}

void CanSim_FormatMessageId(uint32_t word, char* out, int size) {
  if (!out || size <= 0) return;
  unsigned long id = word & CANID_MASK;
  // Eight digits for extended and three for standard ids, so that CanSim_ParseMessageId recognises
  // the format again from the length.
  std::snprintf(out, size_t(size), (word & CANID_EXTENDED) ? "0x%08lX" : "0x%03lX", id);
}

// The window functions do nothing, or return 0, as long as the matching hook is not set.
int CanSim_IsWindowVisible() { return CanSimWindow.isVisible ? CanSimWindow.isVisible() : 0; }
int CanSim_ShowWindow() { return CanSimWindow.show ? CanSimWindow.show() : 0; }
void CanSim_CloseWindow() {
  if (CanSimWindow.close) CanSimWindow.close();
}
void CanSim_GoToSignal(int n) {
  if (n >= 0 && n < CANSIM_MAX_SIGNALS && CanSimWindow.goToSignal) CanSimWindow.goToSignal(n);
}
void CanSim_GoToAction(int n) {
  if (n >= 0 && n < CANSIM_ACTION_LINES && CanSimWindow.goToAction) CanSimWindow.goToAction(n);
}

void CanSim_ShowInfo(const char* text, uint32_t rgb, int kind) {
  // Kept in CanSim even without a hook, and the hook gets this stored copy, cut to the buffer
  // size. Null text clears the line.
  std::snprintf(CanSim.infoText, sizeof CanSim.infoText, "%s", text ? text : "");
  CanSim.infoColour = rgb;
  CanSim.infoKind = kind;
  if (CanSimWindow.infoLine) CanSimWindow.infoLine(CanSim.infoText, rgb, kind);
}

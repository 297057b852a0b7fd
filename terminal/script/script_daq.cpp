/*
 * Keeps a ring of recent samples for each DAQ channel, timed in ticks of 25 us, and reads windows
 * of it back by time. DAQ_AddSample and DAQ_FeedAudio convert incoming values to the channel's
 * interval, write them with Put and make them visible with Publish. DAQ_ReadWindow starts from the
 * matching index, count and time given by DAQ_GetBufferState and serves both DAQ_EvalNewestSample
 * and the script call in DAQ_Run. A channel without a positive interval stores nothing. Jumps in
 * the feeds' time are counted as breaks, which DAQ_CheckTiming reports.
 */
#include "terminal/script/script_daq.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_math.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_vm.h"
#include "terminal/system/audio.h"
#include "terminal/system/error_history.h"
#include "terminal/system/sim_hardware.h"

const ScriptKeywordRow ScriptDaqSubTable[] = {
    {"read_channel", 0, nullptr, nullptr, 1, 4, 0, nullptr, nullptr, 0x201000, 1, 0, "(chn,dest-array[,time[,len]]) read from DAQ"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};


namespace {

// Replaces a modulo on ring positions, which holds only while DAQ_RING is a power of two.
constexpr int kMask = DAQ_RING - 1;
// A 32-bit tick count wraps after about 29.8 hours, so times are compared through their signed
// difference.
constexpr double kTicksPerSecond = 40000.0;

DaqChannel channels[DAQ_CHANNELS];
std::atomic<int32_t> breaks{0};
int32_t reportedBreaks;
uint32_t expectedAudioTime;
int audioFedBefore;

// The index is the caller's local copy; readers do not see it move until Publish stores it. The
// first return to 0 sets wrapped, and from then on the ring counts as full until DAQ_ClearBuffers.
void Put(DaqChannel& c, int32_t& wi, uint32_t word) {
  c.samples[wi].store(word, std::memory_order_relaxed);
  wi = (wi + 1) & kMask;
  if (wi == 0) c.wrapped.store(1, std::memory_order_release);
}

void Publish(DaqChannel& c, int32_t wi, uint32_t newest) {
  c.newestTime.store(newest, std::memory_order_release);
  c.writeIndex.store(wi, std::memory_order_release);
}

// A newest time of 0 means that the channel holds no sample yet, so a real tick count of 0 is
// moved to 1.
uint32_t NonZero(uint32_t t) { return t ? t : 1; }

}  // namespace

DaqChannel* DAQ_Channel(int channel) { return channel >= 0 && channel < DAQ_CHANNELS ? &channels[channel] : nullptr; }

void DAQ_ClearBuffers() {
  for (DaqChannel& c : channels) {
    c.writeIndex.store(0);
    c.wrapped.store(0);
    c.newestTime.store(0);
    c.fraction = 0;
  }
  DAQ_ConnectMicrophone();   // the application reset has assigned the channels afresh
}

// The maps are rebuilt with the channel assignment of the variable module; the microphone's feed
// follows its map entry.
void DAQ_ResetInputMaps() { DAQ_ConnectMicrophone(); }

void DAQ_ResetChannels() { DAQ_ResetInputMaps(); }

namespace {
void MicFeed(int channel, const int16_t* samples, int n, double period, double fraction, uint32_t tick) {
  DAQ_FeedAudio(channel, samples, n, float(period), float(fraction), tick);
}
}  // namespace

void DAQ_ConnectMicrophone() {
  int ch = VAR_DaqAnalogChannel(8);
  Audio_SetMicrophoneFeed(ch >= 0 && ch < DAQ_CHANNELS ? ch : -1, MicFeed);
}

int DAQ_FindFreeChannel() {
  for (int i = 0; i < DAQ_CHANNELS; ++i)
    if (VAR_DaqChannelSource(i) == 0) return i;
  return -1;
}

int DAQ_IsSourceAvailable(int channel) {
  if (channel < 0 || channel >= DAQ_CHANNELS) return 0;
  int32_t source = VAR_DaqChannelSource(channel);
  // A variable's source number is its definition index plus one, which leaves 0 for a free
  // channel: source 5 is definition 4.
  if (source >= 1 && source <= 255) {
    const EEP_VarDef* v = VAR_GetDef(source - 1);
    return v && v->name[0] ? 1 : 0;
  }
  if (source == 1008) return 1;
  if (source >= 1018 && source <= 1020) return 1;   // pulse counters are reported, though nothing feeds them
  return 0;
}

float DAQ_GetIntervalSeconds(int channel) {
  if (channel < 0 || channel >= DAQ_CHANNELS) channel = 0;
  return channels[channel].interval;
}

int DAQ_GetSampleRate(int channel) {
  float iv = DAQ_GetIntervalSeconds(channel);
  return iv > 0 ? FloatToInt(1.0f / iv + 0.5f) : 0;
}

// The interval is kept in seconds and in whole ticks, 0.001 s giving 40. The ring is not emptied:
// samples already in it are timed with the new interval from here on.
void DAQ_SetInterval(int channel, float seconds) {
  if (channel < 0 || channel >= DAQ_CHANNELS) return;
  channels[channel].interval = seconds;
  channels[channel].intervalTicks = FloatToInt(seconds * 40000.0f + 0.5f);
}

// Stores the value once for each whole channel step since the newest sample, so the ring stays
// evenly spaced when the calls are not. With a step of 40 ticks, newest 1000 and time 1090, the
// value goes in twice and newest becomes 1080; the other 10 ticks count towards the next call. A
// call less than one step after the newest sample stores nothing.
void DAQ_AddSample(int channel, uint32_t valueWord, int isFloat, uint32_t time) {
  time = NonZero(time);
  if (uint32_t(channel) >= uint32_t(DAQ_CHANNELS)) return;
  DaqChannel& c = channels[channel];
  // Without a positive interval there is no sample step to hold the value over.
  if (!(c.interval > 0)) return;
  c.floatSamples.store(isFloat ? 1 : 0, std::memory_order_relaxed);
  int32_t wi = c.writeIndex.load(std::memory_order_relaxed) & kMask;
  const double step = double(c.interval * 40000.0f);   // in single precision, as the interval is kept
  const int32_t period = FloatToInt(step + 0.5);
  uint32_t newest = c.newestTime.load(std::memory_order_relaxed);
  int32_t n;
  if (newest == 0) {
    n = 1;
    newest = time - uint32_t(period);
    c.fraction = 0;
  } else {
    int32_t d = int32_t(time - newest);
    if (d < -period) {
      n = 1;
      newest = time - uint32_t(period);
      c.fraction = 0;
      breaks.fetch_add(1);
    } else {
      double k = d / step;
      // The limit is tested on the double, before the cast, since the quotient for a very small
      // step may not fit 32 bits.
      n = k > DAQ_RING ? DAQ_RING + 1 : int32_t(k);
      if (n > DAQ_RING) {
        n = DAQ_RING;
        breaks.fetch_add(1);
      }
    }
  }
  if (n < 1) return;
  for (int32_t i = 0; i < n; ++i) Put(c, wi, valueWord);
  // The part of a tick left over is carried in the channel, so a step of 2.5 ticks moves the time
  // by 2 and 3 in turn instead of drifting.
  double fraction = double(c.fraction) + n * step;
  int64_t whole = int64_t(fraction);
  if (whole > 0) {
    newest += uint32_t(whole);
    fraction -= double(whole);
  }
  c.fraction = float(fraction);
  int32_t drift = int32_t(time - newest);
  if (drift < -period || drift > period) {
    newest = time - uint32_t(period);
    c.fraction = 0;
    breaks.fetch_add(1);
  }
  Publish(c, wi, NonZero(newest));
}

void DAQ_FeedAnalogInputs(const uint16_t* values, int count, uint32_t time) {
  if (!values) return;
  for (int i = 0; i < count && i < 8; ++i) {
    int ch = VAR_DaqAnalogChannel(i);
    if (ch < 0 || ch >= DAQ_CHANNELS) continue;
    float f = float(values[i]) * (1.0f / 32767.0f);
    uint32_t word;
    std::memcpy(&word, &f, 4);
    DAQ_AddSample(ch, word, 1, time);
  }
}

// Resamples a block of audio to the channel's interval. A is the time of the current input sample
// and e the input period in ticks; T is the channel's time, moved on by one step p for each word
// stored.
void DAQ_FeedAudio(int channel, const int16_t* samples, int count, float samplePeriod, float startFraction,
                   uint32_t startTime) {
  const double e = double(samplePeriod * 40000.0f);
  startTime = NonZero(startTime);
  // Done before the channel is tested, so the expected time is kept up while no channel takes the
  // audio. 160 samples of 5 ticks put the next start 800 ticks on, and a start more than 10 ticks
  // off that is a break.
  if (audioFedBefore && std::abs(int32_t(startTime - expectedAudioTime)) > 2 * int32_t(e)) breaks.fetch_add(1);
  expectedAudioTime = startTime + uint32_t(int32_t(count * e));
  audioFedBefore = 1;
  if (channel < 0 || channel >= DAQ_CHANNELS || !samples || count <= 0) return;
  DaqChannel& c = channels[channel];
  c.floatSamples.store(0, std::memory_order_relaxed);
  int32_t wi = c.writeIndex.load(std::memory_order_relaxed) & kMask;
  const double p = double(c.interval * 40000.0f);
  if (!(p > 0)) return;
  uint32_t T = c.newestTime.load(std::memory_order_relaxed);
  double fracC = c.fraction;
  // An empty channel, or one more than 80000 ticks (2 s) away from the block, starts over one step
  // before the block, so that the first sample is already due.
  if (T == 0 || std::abs(int32_t(T - startTime)) > 80000) {
    T = NonZero(startTime - uint32_t(int32_t(p + 0.99)));
    fracC = 0;
  }
  uint32_t A = startTime;
  double fracA = startFraction;
  int64_t sum = 0;
  int32_t summed = 0;
  auto advanceT = [&] {
    fracC += p;
    int64_t k = int64_t(fracC);
    T += uint32_t(k);
    fracC -= double(k);
    T = NonZero(T);
  };
  for (int i = 0; i < count; ++i) {
    int16_t s = samples[i];
    int64_t k = int64_t(fracA);
    A += uint32_t(k);
    fracA -= double(k);
    fracA += e;
    // When the channel is slower than the audio, each word is the mean of the samples since the
    // last one: normally four for 5-tick samples and a 20-tick step. When it is faster, a sample
    // is repeated until T has passed it.
    if (p > e) {
      sum += s;
      ++summed;
      if (int32_t(A - T) >= 0) {
        Put(c, wi, uint32_t(int32_t(sum / summed)));
        sum = 0;
        summed = 0;
        advanceT();
      }
    } else if (p == e) {
      Put(c, wi, uint32_t(int32_t(s)));
    } else {
      for (int guard = 0; int32_t(A - T) >= 0 && guard < DAQ_RING; ++guard) {
        Put(c, wi, uint32_t(int32_t(s)));
        advanceT();
      }
    }
  }
  // With equal rates the loop has not moved T, so the length of the whole block is added here at
  // once.
  if (p == e) fracC += count * p;
  int64_t k = int64_t(fracC);
  T += uint32_t(k);
  fracC -= double(k);
  c.fraction = float(fracC);
  Publish(c, wi, NonZero(T));
}

// The three fields are separate atomics, so they are read again until both passes agree; otherwise
// an index could be paired with the time of another block. Before the first wrap, index 5 means
// five samples. Each out pointer may be null, but the channel may not.
void DAQ_GetBufferState(const DaqChannel* ch, int32_t* writeIndex, int32_t* count, uint32_t* newestTime) {
  int32_t wi, wrapped;
  uint32_t newest;
  for (;;) {
    wi = ch->writeIndex.load(std::memory_order_acquire);
    newest = ch->newestTime.load(std::memory_order_acquire);
    wrapped = ch->wrapped.load(std::memory_order_acquire);
    if (wi == ch->writeIndex.load(std::memory_order_acquire) && newest == ch->newestTime.load(std::memory_order_acquire) &&
        wrapped == ch->wrapped.load(std::memory_order_acquire))
      break;
  }
  if (writeIndex) *writeIndex = wi & kMask;
  if (count) *count = wrapped ? DAQ_RING : (wi & kMask);
  if (newestTime) *newestTime = newest;
}

uint32_t DAQ_GetLastSampleTime(const DaqChannel* ch) {
  int32_t count = 0;
  uint32_t newest = 0;
  DAQ_GetBufferState(ch, nullptr, &count, &newest);
  return count ? newest : 0;
}

int32_t DAQ_UsableSamples(const DaqChannel* ch) {
  int32_t count = 0;
  DAQ_GetBufferState(ch, nullptr, &count, nullptr);
  // In a nearly full ring the oldest samples are the next to be overwritten, so for intervals
  // below 1 ms the oldest 2 ms are left out: 16 samples at 0.000125 s.
  if (count >= DAQ_RING - 40 && ch->interval > 1e-6f && ch->interval < 0.001f) count -= int32_t(0.002f / ch->interval);
  return count < 0 ? 0 : count;
}

uint32_t DAQ_GetOldestSampleTime(const DaqChannel* ch) {
  int32_t count = 0;
  uint32_t newest = 0;
  DAQ_GetBufferState(ch, nullptr, &count, &newest);
  if (!count) return 0;
  return NonZero(newest - uint32_t(DAQ_UsableSamples(ch) * ch->intervalTicks));
}

// Copies up to n values from a time window and returns how many were written, padding included.
// DAQ_RD_NEWEST goes before DAQ_RD_OLDEST, and startTime counts only without both. An interval of
// 0 means the channel's own. Returns made before the window is worked out leave outTime untouched.
int DAQ_ReadWindow(int channel, int n, uint32_t startTime, int* status, uint32_t* outTime, int flags, int destType,
                   void* dest, float interval) {
  if (status) *status = 0;
  if (uint32_t(channel) >= uint32_t(DAQ_CHANNELS) || !dest || n <= 0) return 0;
  DaqChannel& c = channels[channel];
  int32_t wi = 0, count = 0;
  uint32_t newest = 0;
  DAQ_GetBufferState(&c, &wi, &count, &newest);
  if (count == 0 || !(c.interval > 0)) return 0;
  const double step = double(c.interval * 40000.0f);   // in single precision, as the interval is kept
  uint32_t oldest = newest - uint32_t(c.intervalTicks * count);
  double dt = interval;
  bool ownRate = false;
  if (dt == 0 || float(dt) == c.interval) {
    dt = c.interval;
    ownRate = true;
  }
  if (!(dt > 0)) {
    if (n > 1) return 0;
    dt = 0.000025;
    ownRate = true;
  }
  int st = 0;
  int32_t span = FloatToInt(n * dt * kTicksPerSecond);
  if (span < 1) span = 1;
  uint32_t start = flags & DAQ_RD_NEWEST ? newest - uint32_t(span) : flags & DAQ_RD_OLDEST ? oldest : startTime;
  uint32_t requestedEnd = start + uint32_t(span), end = requestedEnd;
  // The window slides forward to the oldest sample with its length kept, while the next test still
  // uses the end first requested.
  if (int32_t(start - oldest) < 0) {
    start = oldest;
    end = oldest + uint32_t(span);
    st |= DAQ_ST_MOVED;
  }
  if (int32_t(requestedEnd - newest) > 0) {
    st |= DAQ_ST_PAST_NEWEST;
    if (!(flags & DAQ_RD_FILL)) end = newest;
  }
  int32_t available = FloatToInt(int32_t(end - start) / step + 0.5);
  if (available < n) {
    st |= DAQ_ST_SHORT;
    if ((flags & DAQ_RD_REFUSE_SHORT) && !(flags & DAQ_RD_FILL)) {
      st |= DAQ_ST_REFUSED;
      if (outTime) *outTime = oldest;
      if (status) *status = st;
      return 0;
    }
  }
  // Counts the samples from the start to the newest. With the write index at 10 and back at 3,
  // reading takes positions 7, 8 and 9; the mask carries this across the end of the ring.
  int32_t back = FloatToInt(int32_t(newest - start) / step + 0.4);
  if (back > count) {
    back = count;
    st |= DAQ_ST_BEFORE_BUFFER;
  }
  if (back < 0) back = 0;
  int32_t pos = (wi - back) & kMask;
  const bool floatWords = c.floatSamples.load(std::memory_order_relaxed) != 0;
  auto store = [&](int i, uint32_t word) {
    if (destType == ST_FLOAT) {
      float f;
      if (floatWords) std::memcpy(&f, &word, 4);
      else f = float(int32_t(word));
      static_cast<float*>(dest)[i] = f;
    } else {
      int32_t v;
      if (floatWords) {
        float f;
        std::memcpy(&f, &word, 4);
        // Casting a float that is not finite or does not fit 32 bits is undefined in C++, so such
        // values become the no-data mark.
        v = std::isfinite(f) && std::fabs(f) < 2.1e9f ? int32_t(f) : DAQ_INT_NODATA;
      } else {
        v = int32_t(word);
      }
      static_cast<int32_t*>(dest)[i] = v;
    }
  };
  int written = 0;
  double elapsed = 0;
  if (ownRate) {
    // Only samples that exist: a window reaching past the newest sample is padded, never read.
    int32_t m = available < n ? available : n;
    if (m > back) m = back;
    for (int i = 0; i < m; ++i) store(i, c.samples[(pos + i) & kMask].load(std::memory_order_relaxed));
    written = m;
    elapsed = m * dt;
  } else {
    double inTime = 0, outT = 0;
    for (int32_t i = 0; i < back && written < n; ++i) {
      uint32_t word = c.samples[(pos + i) & kMask].load(std::memory_order_relaxed);
      inTime += c.interval;
      // A word is held until the output time passes its end. A 1 ms channel read at 0.5 ms repeats
      // words; read at 2 ms it gives words 0, 1, 3, 5 and so on.
      while (outT <= inTime && written < n && outT < n * dt) {
        store(written++, word);
        outT += dt;
      }
    }
    elapsed = outT;
  }
  if ((flags & DAQ_RD_FILL) && written < n) {
    for (int i = written; i < n; ++i) {
      if (destType == ST_FLOAT) std::memcpy(static_cast<float*>(dest) + i, &DAQ_FLOAT_NODATA, 4);
      else static_cast<int32_t*>(dest)[i] = DAQ_INT_NODATA;
    }
    // The padding counts as elapsed, so outTime is the end of the full window and not of the last
    // real sample.
    elapsed += (n - written) * dt;
    written = n;
  }
  if (outTime) *outTime = start + uint32_t(FloatToInt(elapsed * kTicksPerSecond + 0.499));
  if (status) *status = st;
  return written;
}

int32_t DAQ_TimingBreaks() { return breaks.load(); }

void DAQ_ReportTimingBreaks() {
  int32_t b = breaks.load();
  // A changed count is reported only up to three, so a feed that keeps breaking cannot flood the
  // error history.
  if (b == reportedBreaks || b > 3) return;
  reportedBreaks = b;
  char text[64];
  std::snprintf(text, sizeof text, "DAQ detected %d timing breaks", int(b));
  ErrHist_Add(2, text);
  LogMessage(3, "%s", text);
}

// The main task's pass: the simulated analog inputs (0..1023 from the tool) are sampled, and new
// timing breaks are reported.
void DAQ_CheckTiming() {
  uint16_t values[4];
  for (int i = 0; i < 4; ++i) {
    int32_t v = HW_AnalogIn(i + 1);
    values[i] = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
  }
  bool any = false;
  for (int i = 0; i < 4; ++i) any = any || VAR_DaqAnalogChannel(i) >= 0;
  if (any) {
    TIM_UpdateTicks();
    DAQ_FeedAnalogInputs(values, 4, TIM_GetTicksLow());
  }
  DAQ_ReportTimingBreaks();
}

// Parses a channel number in square brackets, such as [3], and returns that channel's newest
// sample. An error already set is kept, and an unknown or empty channel gives 0.0 without an
// error. With no opening bracket the cursor stays where it was.
double DAQ_EvalNewestSample(const char** cursor, int* error) {
  const char* p = *cursor;
  while (*p == ' ') ++p;
  if (*p != '[') {
    if (error && !*error) *error = 2;
    return 0.0;
  }
  ++p;
  while (*p == ' ') ++p;
  int ch = 0;
  bool digits = false;
  // Stopping at 1000 keeps the number from overflowing: in [10000] the last 0 stays unread and
  // then fails the test for the closing bracket.
  while (*p >= '0' && *p <= '9' && ch < 1000) {
    ch = ch * 10 + (*p++ - '0');
    digits = true;
  }
  while (*p == ' ') ++p;
  if (!digits || *p != ']') {
    if (error && !*error) *error = 2;
    *cursor = p;
    return 0.0;
  }
  *cursor = p + 1;
  float value = 0.0f;
  if (ch < DAQ_CHANNELS && DAQ_ReadWindow(ch, 1, 0, nullptr, nullptr, DAQ_RD_NEWEST, ST_FLOAT, &value, 0) == 1)
    return value;
  return 0.0;
}

int DAQ_Compile(ParseContext* c, const ScriptKeywordRow*) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordRow* row = ScriptKwPath[1].row;
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  ScriptContext* ctx = c->script;
  const char* starts[SCRIPT_MAX_CALL_ARGS];
  int lines[SCRIPT_MAX_CALL_ARGS];
  int count = 0;
  if (int err = CollectCallArguments(c, 0, SCRIPT_MAX_CALL_ARGS, &count, starts, lines)) return err;
  if (count > row->argCount) return 25;
  const char* after = c->cursor;
  if (count && CompileCallArguments(c, count, (row->usage >> 20) & 7, nullptr, starts, lines)) return c->error;
  c->cursor = after;
  // The count goes on top of the arguments because time and length may be left out, and DAQ_Run
  // learns from it how many cells to take.
  ScriptEmitPushInt(ctx, count);
  if (mode == 1) {
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    if (CompileExpr(c, 0)) return c->error;
  }
  ScriptEmitOpcode(ctx, 0xE6);
  ScriptEmitByte(ctx, int(row->token & 0x7F) | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  if (mode == 2) ScriptEmitDrop(ctx, 1);
  return c->error;
}

// Expects the argument count on top of the stack, below it the channel, the array and then the
// optional time and length. It leaves the number of values read. For a bad channel or array
// argument the remaining cells are dropped before the error is raised.
void DAQ_Run(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  int byte = *ScriptVm_Operand(ctx);
  ++ctx->codePtr;
  if (byte & SCRIPT_SUBTOKEN_WRITE) {
    ScriptRaiseError(ctx, 91);
    return;
  }
  if ((byte & 0x7F) != 0) {
    ScriptRaiseError(ctx, 103);
    return;
  }
  int32_t argc = 0, ch = 0;
  if (!ScriptStack_PopInt(ctx, &argc)) return;
  if (argc < 2 || argc > 4 || int32_t(ctx->depth) < argc) {
    ScriptRaiseError(ctx, 3);
    return;
  }
  ScriptStack_PopInt(ctx, &ch);
  if (ch < 0 || ch >= DAQ_CHANNELS) {
    ScriptStack_DropN(ctx, argc - 1);
    ScriptRaiseError(ctx, 45);
    return;
  }
  ScriptArrayArg arr = ScriptArrayOfCell(ctx, ScriptStack_Top(ctx));
  ScriptStack_Drop(ctx);
  if (!arr.referenced) {
    ScriptStack_DropN(ctx, argc - 2);
    ScriptRaiseError(ctx, 110);
    return;
  }
  int flags = DAQ_RD_NEWEST;
  uint32_t start = 0;
  int32_t len = -1;
  // Without a time the newest samples are read. A positive time is the start in seconds, and zero
  // or less means from the oldest sample on.
  if (argc >= 3) {
    double t = 0;
    ScriptStack_PopDouble(ctx, &t);
    if (t > 0) {
      start = TIM_TimeUsToTicks32(uint64_t(FloatToInt64(t * 1e6)));
      flags = 0;
    } else {
      flags = DAQ_RD_OLDEST;
    }
  }
  if (argc >= 4) {
    ScriptStack_PopInt(ctx, &len);
    flags |= DAQ_RD_FILL;
  }
  if (!arr.isArray) {
    ScriptStack_PushInt(ctx, 0);
    return;
  }
  if (!arr.header) {
    ScriptRaiseError(ctx, 22);
    return;
  }
  if (arr.elementType != ST_FLOAT) {
    ScriptRaiseError(ctx, 11);
    return;
  }
  int n = arr.size;
  // A negative length means the whole array, and one beyond its size is cut to it.
  if (len >= 0 && len < n) n = len;
  uint32_t outTime = 0;
  int got = DAQ_ReadWindow(ch, n, start, nullptr, &outTime, flags, ST_FLOAT, arr.elements, 0);
  const DaqChannel& c = channels[ch];
  arr.header->t_sample = c.interval;
  arr.header->len[0] = got;
  uint64_t us = 0;
  TIM_TicksToTimeUs(outTime, &us);
  // outTime is the end of the window, so the first value lies got intervals before it: 100 values
  // at 1 ms go back 100000 us.
  int64_t first = int64_t(us) - int64_t(double(got) * double(c.interval) * 1e6);
  arr.header->unix_time[0] = int32_t(uint32_t(uint64_t(first)));
  arr.header->unix_time[1] = int32_t(uint32_t(uint64_t(first) >> 32));
  ScriptStack_PushInt(ctx, got);
}

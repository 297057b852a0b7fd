// diagram_record.cpp — filling the 12 sample rings: each recording channel at its own interval from a
// display variable or expression, a DAQ channel or a script array; start, stop and clear; the frozen
// window of a data-acquisition plot; moving the time window onto the recorded data.
#include <cstring>

#include "terminal/core/expr_sum.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/diagram.h"
#include "terminal/display/diagram_daq.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_ops.h"

namespace {
// Refreshed on each DIA_SampleChannels pass and read by start, stop, clear and plot as the current
// time. It begins at 1 and is never set to 0, because a newestTime of 0 stands for a ring without
// a known time.
uint64_t samplingTime = 1;
const DiagramDaqFeed* daqFeed = nullptr;

// newestSampleTime is not part of this test, as a feed counts as usable with only the availability
// check and readWindow.
bool DaqAvailable(int channel) {
  return daqFeed && daqFeed->isSourceAvailable && daqFeed->readWindow && daqFeed->isSourceAvailable(channel);
}

// head is the slot written next, so the newest sample sits just before it. count stops at
// DIA_SAMPLES, after which each new value overwrites the oldest one, and newestTime moves on by
// exactly one interval.
void Push(DiagramSampleBuffer& b, float v, int ticks) {
  b.samples[b.head] = v;
  b.head = uint16_t((b.head + 1) % DIA_SAMPLES);
  if (b.count < DIA_SAMPLES) ++b.count;
  b.newestTime += uint64_t(ticks);
}

// Replaces the whole ring with the first elements of a script array, at most DIA_SAMPLES of them.
// All checks come before the first write to the ring, so an array that is missing, empty or out of
// bounds leaves the old samples in place.
void CopyScriptArray(int32_t symbol, DiagramSampleBuffer& b) {
  const ScriptGlobalSlot* slot = Script_GlobalSlot(symbol - 1);
  if (!slot || slot->kind != 3) return;
  const auto* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(slot->value.payload, sizeof(tArrayHeader)));
  if (!h) return;
  int32_t n = ScriptArray_Count(h);
  if (n > DIA_SAMPLES) n = DIA_SAMPLES;
  if (n < 1) return;
  // A data address of 0 means that the elements follow directly after the array header.
  uint32_t data = h->data ? h->data : slot->value.payload + uint32_t(sizeof(tArrayHeader));
  uint32_t element = ScriptBaseType(h->type) & 0xFF;
  int size = ScriptArray_ElementSize(h->type);
  if (!IsValidScriptPointer(data) || size < 1 || !ScriptSpace_Span(data, uint32_t(n * size))) return;
  // The sampler passes over this ring from now on, until recording is switched on again.
  b.recording = 0;
  b.count = uint16_t(n);
  b.head = uint16_t(n % DIA_SAMPLES);
  // Both halves go through uint32_t first, since a negative lower half would otherwise be
  // sign-extended over the upper one.
  uint64_t stamp = uint64_t(uint32_t(h->unix_time[0])) | (uint64_t(uint32_t(h->unix_time[1])) << 32);
  if (stamp == 0) {
    b.newestTime = 0;
  } else {
    uint64_t ticks = 0;
    TIM_TimeUsToTicks64(&stamp, &ticks);
    // The stamp marks the start of the array, so its length in time is added to reach the newest
    // end: 100 elements at 0.01 s add one second of ticks. The range check also rejects NaN before
    // the conversion to an integer.
    double span = double(n) * h->t_sample * DIA_TICKS_PER_SECOND;
    b.newestTime = ticks + (span > 0 && span < 1e15 ? uint64_t(span) : 0);
  }
  b.interval = h->t_sample > 0 && h->t_sample < 50000 ? h->t_sample : 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t at = data + uint32_t(i * size);
    if (element == ST_FLOAT) {
      std::memcpy(&b.samples[i], ScriptSpace_At(at), 4);
    } else if (ScriptIsIntegerKind(element)) {
      b.samples[i] = float(ScriptReadRawAsInt(at, h->type));
    }
  }
}

// Symbol numbers are kept one higher than the slot index, which leaves 0 free for "no array".
bool ScriptArraySource(const DiagramChannel& c) {
  if (c.scriptSymbol <= 0) return false;
  const ScriptGlobalSlot* slot = Script_GlobalSlot(c.scriptSymbol - 1);
  return slot && slot->kind == 3;
}

void SetRecording(const DiagramStruct* d, int on) {
  for (int n = d->firstChannel; n <= d->lastChannel && n < DIA_CHANNELS; ++n) DiaBuffers[n].recording = on;
}

// Both edges belong to the plot: x1 = 10 and x2 = 309 give 300 pixels.
int PlotWidth(const DiagramStruct* d) { return d->stripRect[0].x2 - d->stripRect[0].x1 + 1; }
}  // namespace

void DIA_SetDaqFeed(const DiagramDaqFeed* feed) { daqFeed = feed; }
const DiagramDaqFeed* DIA_DaqFeed() { return daqFeed; }

uint64_t DIA_SamplingTime() { return samplingTime; }

// Rounds to the nearest tick, so 12.6 ticks become 13. The result is 0 for an interval below half
// a tick, a huge one or NaN, and callers must take 0 as "no usable interval" before dividing by
// it.
int DIA_TicksPerSample(const DiagramSampleBuffer* b) {
  double t = double(b->interval) * DIA_TICKS_PER_SECOND + 0.5;
  return t >= 1 && t < 2e9 ? int(t) : 0;   // intervals from script arrays may be anything
}

void DIA_SampleChannels() {
  uint64_t now = 0;
  TIM_GetTicks64(&now);
  // Sampling runs 2000 ticks behind the clock and is rounded down to a whole step: now = 10007
  // with a step of 50 gives 8007 and then 8000. Steps longer than a second are not aligned.
  uint64_t t = now > 2000 ? now - 2000 : 1;
  int32_t step = Diagram.ticksPerStep;
  if (step >= 1 && step <= DIA_TICKS_PER_SECOND) t -= t % uint64_t(step);
  if (t == 0) t = 1;
  samplingTime = t;
  // The time above is updated even for a stopped diagram, because DIA_Run, DIA_Clear and
  // DIA_PlotDaq rely on it.
  if (!Diagram.live) return;
  for (int n = 0; n < DIA_CHANNELS; ++n) {
    DiagramSampleBuffer& b = DiaBuffers[n];
    DiagramChannel& c = DiaChannels[n];
    if (!b.recording) continue;
    int ticks = DIA_TicksPerSample(&b);
    // Script arrays are not sampled by interval; they are copied whole, and only when a reload has
    // been asked for.
    if (ScriptArraySource(c)) {
      if (b.reloadArray) {
        CopyScriptArray(c.scriptSymbol, b);
        b.reloadArray = 0;
      }
      continue;
    }
    if (ticks <= 0) continue;
    uint64_t due = b.newestTime + uint64_t(ticks);
    int32_t gap = int32_t(uint32_t(t) - uint32_t(b.newestTime));
    // The ring is ahead of the sampling time, for example after the clock was set back. It is
    // placed one interval before t so that exactly one sample is due: t = 5000 with 100 ticks
    // gives newestTime 4900.
    if (gap < 0) {
      b.newestTime = t > uint64_t(ticks) ? t - uint64_t(ticks) : 1;
      due = b.newestTime + uint64_t(ticks);
      gap = ticks;
    }
    if (gap < ticks && b.count != 0) continue;
    // Only whole intervals count. A gap of 250 with 100 ticks gives 2 samples, and the remaining
    // 50 ticks carry over because newestTime advances by 200.
    int32_t m = gap / ticks;
    if (m < 2 && b.count == 0 && gap > 399999) m = 1;
    // The gap is longer than the ring can hold, so the older part is given up and a full ring of
    // samples ends at t.
    if (m > DIA_SAMPLES) {
      m = DIA_SAMPLES;
      b.newestTime = t - uint64_t(DIA_SAMPLES) * uint64_t(ticks);
      due = b.newestTime + uint64_t(ticks);
    }
    if (c.daqChannel < 0) {
      if (m < 1) continue;
      const char* p = c.source;
      // The expression is evaluated once, and its value fills all intervals missed since the last
      // pass.
      double v = INTP_EvalNumberAt(&p);
      for (int32_t k = 0; k < m; ++k) Push(b, float(v), ticks);
      if (b.newestTime == 0) b.newestTime = 1;
      Diagram.redrawAll = 1;
    } else if (DaqAvailable(c.daqChannel)) {
      int64_t d = int64_t(daqFeed->newestSampleTime ? daqFeed->newestSampleTime(c.daqChannel) : 0) - int64_t(due);
      // The wanted time lies more than a second and more than one interval after the feed's newest
      // sample. Reading then restarts five intervals before that sample: newest = 10000 with 100
      // ticks gives 9500.
      if (d < -DIA_TICKS_PER_SECOND && d < -ticks) {
        m = 5;
        uint64_t newest = daqFeed->newestSampleTime(c.daqChannel);
        due = newest > uint64_t(5 * ticks) ? newest - uint64_t(5 * ticks) : 1;
      }
      if (gap <= 0) continue;
      // readWindow fills one contiguous block, so a read across the end of the ring takes two
      // rounds: with 3 slots left and 5 samples due, 3 go to the end and 2 to the start.
      for (int round = 0; round < 2 && m > 0; ++round) {
        int head = b.head % DIA_SAMPLES;
        int chunk = m < DIA_SAMPLES - head ? m : DIA_SAMPLES - head;
        uint32_t after = 0;
        int got = daqFeed->readWindow(c.daqChannel, chunk, uint32_t(due), &after, &b.samples[head], b.interval);
        if (got < 1) break;
        if (got > chunk) got = chunk;
        b.head = uint16_t((head + got) % DIA_SAMPLES);
        // after is the time following the last sample read, hence one interval is taken off. The
        // feed works with 32-bit times, so the value passes through TIM_ExtendTicks before it is
        // stored.
        uint64_t newest = uint64_t(after - uint32_t(ticks));
        TIM_ExtendTicks(&newest);
        b.newestTime = newest ? newest : 1;
        due = uint64_t(after);
        TIM_ExtendTicks(&due);
        b.count = uint16_t(b.count + got > DIA_SAMPLES ? DIA_SAMPLES : b.count + got);
        m -= got;
      }
    }
  }
}

void DIA_Run(DiagramStruct* d, int run) {
  if (run) {
    d->sweepDone = 0;
    if (!d->live) {
      d->rightEdgeTime = samplingTime;
      DIA_LoadDaqHistory(d, samplingTime);
      // Must follow DIA_LoadDaqHistory, which switches recording off for all rings.
      SetRecording(d, 1);
    }
    d->live = 1;
    d->paused = 0;
    if (d->flags & DIAF_STATIC) {
      d->anchorTime = samplingTime;
      d->flags &= uint8_t(~DIAF_STATIC);
    }
  } else {
    if (d->live) {
      // stopTime is the place to which a triple tap returns the time axis while the diagram is
      // stopped.
      d->rightEdgeTime = d->stopTime = samplingTime;
      SetRecording(d, 0);
      DIA_LoadDaqHistory(d, samplingTime);
    }
    d->live = 0;
  }
}

void DIA_Clear(DiagramStruct* d) {
  d->redrawAll = 1;
  DIA_UpdateDashPatterns(d, DiaChannels);
  // Only the fill state is reset. newestTime and the recording flag stay, so a running channel
  // carries on with its next interval.
  for (int n = d->firstChannel; n <= d->lastChannel && n < DIA_CHANNELS; ++n) DiaBuffers[n].head = DiaBuffers[n].count = 0;
  d->anchorTime = samplingTime;
  d->sweepDone = 0;
}

// Fills the rings of DAQ channels with one sample per pixel of plot width, ending at endTime: 300
// pixels at 10 ticks per step reach back 3000 ticks. Returns 1 if at least one ring was filled.
int DIA_LoadDaqHistory(DiagramStruct* d, uint64_t endTime) {
  int n = PlotWidth(d);
  if (n < 1 || n > DIA_SAMPLES) n = DIA_SAMPLES;
  if (endTime == 0) endTime = samplingTime > 400 ? samplingTime - 400 : 1;
  uint64_t span = uint64_t(n) * uint64_t(d->ticksPerStep > 0 ? d->ticksPerStep : 0);
  uint64_t start = endTime > span ? endTime - span : 0;
  // This happens before the search for DAQ channels, so recording ends even when there are none. A
  // caller that wants to go on recording must switch it on again.
  for (DiagramSampleBuffer& b : DiaBuffers) b.recording = 0;
  bool any = false;
  for (const DiagramChannel& c : DiaChannels) any = any || c.daqChannel >= 0;
  if (!any) return 0;
  int result = 0;
  for (int k = 0; k < DIA_CHANNELS; ++k) {
    const DiagramChannel& c = DiaChannels[k];
    DiagramSampleBuffer& b = DiaBuffers[k];
    if (c.daqChannel < 0 || !DaqAvailable(c.daqChannel)) continue;
    uint32_t after = 0;
    int got = daqFeed->readWindow(c.daqChannel, n, uint32_t(start), &after, b.samples, c.sampleInterval);
    if (got <= 0) continue;
    if (got > n) got = n;
    b.interval = c.sampleInterval;
    uint64_t newest = uint64_t(after - uint32_t(DIA_TicksPerSample(&b)));
    TIM_ExtendTicks(&newest);
    b.newestTime = newest ? newest : 1;
    b.count = uint16_t(got);
    // The samples were written from slot 0, so the next free slot is got, or 0 when the ring is
    // full.
    b.head = uint16_t(got % DIA_SAMPLES);
    result = 1;
  }
  return result;
}

// The picture freezes because loading the history ends recording; live itself is not touched. An
// endTime of 0 means the present sampling time.
void DIA_PlotDaq(DiagramStruct* d, uint64_t endTime) {
  d->flags |= DIAF_STATIC;
  d->rightEdgeTime = d->anchorTime = samplingTime;
  DIA_LoadDaqHistory(d, endTime ? endTime : samplingTime);
  d->redrawAll = 1;
}

// Bit n of mask selects channel n, so 5 loads channels 0 and 2, while 0 loads each channel that
// has an array.
void DIA_LoadScriptArrays(DiagramStruct* d, uint32_t mask) {
  (void)d;
  for (int n = 0; n < DIA_CHANNELS; ++n) {
    if (!ScriptArraySource(DiaChannels[n]) || (mask && !(mask & (1u << n)))) continue;
    DiaBuffers[n].reloadArray = 1;
    CopyScriptArray(DiaChannels[n].scriptSymbol, DiaBuffers[n]);
    DiaBuffers[n].reloadArray = 0;
  }
}

// Moves only the right edge and leaves the zoom alone. Rings that are empty or have no known time
// do not count.
void DIA_FitTimeToData(DiagramStruct* d) {
  uint64_t newest = 0, oldest = UINT64_MAX;
  bool any = false;
  for (int n = d->firstChannel; n <= d->lastChannel && n < DIA_CHANNELS; ++n) {
    const DiagramSampleBuffer& b = DiaBuffers[n];
    if (!b.count || !b.newestTime) continue;
    any = true;
    if (b.newestTime > newest) newest = b.newestTime;
    uint64_t span = uint64_t(b.count) * uint64_t(DIA_TicksPerSample(&b));
    uint64_t o = b.newestTime > span ? b.newestTime - span : 0;
    if (o < oldest) oldest = o;
  }
  if (!any) return;
  uint64_t w = uint64_t(double(d->stripRect[0].x2 - d->stripRect[0].x1) * DIA_SecondsPerPixel(d) * DIA_TICKS_PER_SECOND);
  if (oldest >= newest || w == 0) return;
  // The order matters, as the second correction wins when the data is shorter than the window.
  // With data from 400 to 1000, a window of 800 and the edge at 1500, the edge goes to 1000 and
  // then to 1200, which puts the oldest sample at the left.
  if (d->rightEdgeTime > newest) {
    d->rightEdgeTime = newest;
    d->redrawAll = 1;
  }
  if (d->rightEdgeTime < oldest + w) {
    d->rightEdgeTime = oldest + w;
    d->redrawAll = 1;
  }
}

// The diagram's feed from the script's data acquisition: channel availability, the newest sample's
// time on the 64-bit clock, window reads as floats, and the channels' sampling intervals.
#include "terminal/core/tick_timer.h"
#include "terminal/display/diagram_daq.h"
#include "terminal/script/script_daq.h"
#include "terminal/script/script_value.h"

namespace {

uint64_t NewestSampleTime(int channel) {
  const DaqChannel* c = DAQ_Channel(channel);
  if (!c) return 0;
  int32_t index = 0, count = 0;
  uint32_t newest = 0;
  DAQ_GetBufferState(c, &index, &count, &newest);
  if (count <= 0) return 0;
  uint64_t t = newest;
  TIM_ExtendTicks(&t);
  return t ? t : 1;
}

int ReadWindow(int channel, int n, uint32_t startTime, uint32_t* timeAfter, float* dest, float interval) {
  int status = 0;
  uint32_t after = startTime;
  int got = DAQ_ReadWindow(channel, n, startTime, &status, &after, 0, int(ST_FLOAT), dest, interval);
  if (timeAfter) *timeAfter = after;
  return got;
}

const DiagramDaqFeed kScriptDaqFeed = {DAQ_IsSourceAvailable, NewestSampleTime, ReadWindow, DAQ_SetInterval};

}  // namespace

void DIA_InstallScriptDaqFeed() { DIA_SetDaqFeed(&kScriptDaqFeed); }

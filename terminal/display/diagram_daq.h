// diagram_daq.h — what the diagram needs of the data-acquisition unit (the script's DAQ, which samples
// faster in the background). The unit installs its feed with DIA_SetDaqFeed; without one every DAQ
// channel counts as absent and diagrams record only variables, expressions and script arrays.
#pragma once
#include <cstdint>

struct DiagramDaqFeed {
  // 1 when the channel's source exists on this terminal.
  int (*isSourceAvailable)(int channel);
  // Clock time (ticks) of the channel's newest sample, 0 when empty.
  uint64_t (*newestSampleTime)(int channel);
  // Copies up to n float samples beginning at startTime, resampled to intervalSeconds, into dest;
  // returns the count and in *timeAfter the time after the last copied sample.
  int (*readWindow)(int channel, int n, uint32_t startTime, uint32_t* timeAfter, float* dest,
                    float intervalSeconds);
  // Sets the channel's sampling interval in seconds.
  void (*setChannelInterval)(int channel, float seconds);
};

void DIA_SetDaqFeed(const DiagramDaqFeed* feed);   // null removes it
void DIA_InstallScriptDaqFeed();                     // the script's data acquisition as the feed
const DiagramDaqFeed* DIA_DaqFeed();

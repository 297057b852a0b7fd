// script_daq.h — data acquisition: eight channels that resample display variables, the simulated
// analog inputs and the microphone onto their own time grid (25 us firmware ticks) into rings of
// 16,384 samples; window reads for diagrams, screens, the script's daq.read_channel and the
// display language's daq[n].
// Rules a caller must know: the microphone writer (DAQ_FeedAudio) runs on the audio thread, every
// other writer and every reader on the terminal's thread. There is no lock: the writer stores the
// samples before it publishes the write index (release), readers take index, newest time and
// wrapped flag through a repeated snapshot (acquire).
#pragma once
#include <atomic>
#include <cstdint>

#include "terminal/core/var_update.h"
#include "terminal/script/script_keywords.h"

struct ParseContext;
struct ScriptContext;

constexpr int DAQ_RING = 16384;
constexpr uint32_t DAQ_FLOAT_NODATA = 0xFDB48E52u;
constexpr int32_t DAQ_INT_NODATA = int32_t(0x80000001u);

struct DaqChannel {
  std::atomic<uint32_t> samples[DAQ_RING];
  std::atomic<int32_t> floatSamples;
  std::atomic<int32_t> writeIndex;
  std::atomic<int32_t> wrapped;
  std::atomic<uint32_t> newestTime;
  float fraction;
  int32_t intervalTicks;
  float interval;
};

// Window-read flags and status bits.
constexpr int DAQ_RD_OLDEST = 1, DAQ_RD_NEWEST = 2, DAQ_RD_FILL = 8, DAQ_RD_REFUSE_SHORT = 0x10;
constexpr int DAQ_ST_MOVED = 1, DAQ_ST_PAST_NEWEST = 2, DAQ_ST_SHORT = 4, DAQ_ST_REFUSED = 8,
              DAQ_ST_BEFORE_BUFFER = 0x20;

extern const ScriptKeywordRow ScriptDaqSubTable[];
DaqChannel* DAQ_Channel(int channel);   // 0..7, else null

void DAQ_ClearBuffers();
void DAQ_ResetInputMaps();
void DAQ_ResetChannels();               // the configuration start: input maps cleared
// DAQ_SourceName, the source texts of the editors, lives with the page editor's list fillers.
int DAQ_FindFreeChannel();
int DAQ_IsSourceAvailable(int channel);
float DAQ_GetIntervalSeconds(int channel);
int DAQ_GetSampleRate(int channel);
void DAQ_SetInterval(int channel, float seconds);
void DAQ_AddSample(int channel, uint32_t valueWord, int isFloat, uint32_t time);
void DAQ_FeedAnalogInputs(const uint16_t* values, int count, uint32_t time);
void DAQ_FeedAudio(int channel, const int16_t* samples, int count, float samplePeriod, float startFraction,
                   uint32_t startTime);
void DAQ_GetBufferState(const DaqChannel* ch, int32_t* writeIndex, int32_t* count, uint32_t* newestTime);
uint32_t DAQ_GetLastSampleTime(const DaqChannel* ch);
int32_t DAQ_UsableSamples(const DaqChannel* ch);
uint32_t DAQ_GetOldestSampleTime(const DaqChannel* ch);
int DAQ_ReadWindow(int channel, int n, uint32_t startTime, int* status, uint32_t* outTime, int flags, int destType,
                   void* dest, float interval);
void DAQ_ReportTimingBreaks();
void DAQ_CheckTiming();                 // the main task's pass: reports timing breaks
int32_t DAQ_TimingBreaks();
// The display language's daq[n] at the cursor (just behind the name); the newest sample as a float.
double DAQ_EvalNewestSample(const char** cursor, int* error);
// The channel-to-source table and the input maps belong to the variable module (VAR_DaqChannelSource,
// VAR_DaqAnalogChannel). The microphone's channel is handed to the audio input thread here.
void DAQ_ConnectMicrophone();

int DAQ_Compile(ParseContext* c, const ScriptKeywordRow* row);
void DAQ_Run(ScriptContext* ctx);

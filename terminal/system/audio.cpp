#include "terminal/system/audio.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/locks.h"
#include "terminal/core/tick_timer.h"

namespace {

constexpr uint32_t kRingMask = AUDIO_RING_SAMPLES - 1;
constexpr int kBlocks = 4;

std::atomic<int> sampleRate{11025};

CriticalSection audioErrorLock;
char audioErrorText[128];
std::atomic<int> lastErrorCode;

std::mutex factoryLock;
AudioDeviceFactory deviceFactory;

std::unique_ptr<AudioSink> MakeSink() {
  std::lock_guard<std::mutex> g(factoryLock);
  if (deviceFactory.makeSink) return deviceFactory.makeSink();
  return MakeNullAudioSink(true);
}
std::unique_ptr<AudioSource> MakeSource() {
  std::lock_guard<std::mutex> g(factoryLock);
  if (deviceFactory.makeSource) return deviceFactory.makeSource();
  return MakeNullAudioSource(true);
}

void SetMessageOnce(const char* format, const char* arg) {
  char text[128];
  std::snprintf(text, sizeof text, format, arg);
  Audio_SetErrorText(text);
}

// A worker thread with a polled stop request. Device calls wait with time-outs, so the thread
// always sees the request.
struct Worker {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<int> exitCode{0};   // 0 running, 2 ended normally, 3 ended on a failure
};
Worker inWorker, outWorker;

// ---- output side ----
int16_t outRing[AUDIO_RING_SAMPLES];
std::atomic<uint32_t> outWrite, outRead;   // writer: terminal thread; reader: output thread
std::atomic<bool> outOn, outLoop;
std::atomic<int> outQueued;                // samples at the device
std::atomic<uint64_t> outPlayed;
// The block being filled belongs to the output thread only.
int16_t outBlock[AUDIO_BLOCK_SAMPLES];
std::atomic<int> outFill;
// Samples the output thread has taken from the ring and not yet put into the block: without them a
// reader would see the ring empty and nothing begun, and take a sound for played before it was.
std::atomic<int> outTaking;
std::unique_ptr<AudioSink> outSink;       // output thread only
std::atomic<bool> outOpen;
// Emptying the ring or restarting a loop moves both indices; the output thread takes this lock
// around its own index update so that such a reset never meets a half-done read. Samples themselves
// pass without it.
std::mutex outControl;

uint32_t RingUsed(uint32_t w, uint32_t r) { return (w - r) & kRingMask; }

// ---- input side ----
int16_t inBlocks[kBlocks][AUDIO_BLOCK_SAMPLES];
std::mutex inLock;                     // guards the block counters between the device feeder and the reader
std::condition_variable inSignal;
uint64_t inFilled = 0;                 // blocks the device has filled
uint64_t inConsumed = 0;               // blocks the reader has finished
int inPos = 0;                         // sample position in the block being read
bool inOverflow = false;
std::atomic<int> inOverflowCount;
std::atomic<bool> inOpen;
std::thread inFeeder;                  // plays the role of the device's completion callback
std::atomic<bool> inFeederStop;
std::unique_ptr<AudioSource> inSource;

int16_t capRing[AUDIO_RING_SAMPLES];
std::atomic<uint32_t> capWrite, capRead;
std::atomic<bool> capOn;

std::atomic<int> micChannel{-1};
std::atomic<AudioMicFeed> micFeed{nullptr};
uint32_t micExpectedTick = 0;
double micFraction = 0;
bool micStarted = false;
std::atomic<int> micJitterUs;
std::atomic<int> inPeak8{127};

}  // namespace

int Audio_Init() { return 1; }
int AUDIO_SetSampleRate(int rate) {
  if (rate == 0) return 0;
  sampleRate = rate < 0 ? 11025 : rate > 22050 ? 22050 : rate;
  return 1;
}
int Audio_SetSampleRate(int rate) { return AUDIO_SetSampleRate(rate); }
int AUDIO_GetSampleRate() { return sampleRate; }

void Audio_SetErrorText(const char* text) {
  CriticalSectionGuard guard(audioErrorLock);
  if (audioErrorText[0]) return;   // the first message since the last take stays
  std::strncpy(audioErrorText, text ? text : "", sizeof audioErrorText - 1);
  audioErrorText[sizeof audioErrorText - 1] = 0;
}

int Audio_TakeErrorText(char* out, int size) {
  CriticalSectionGuard guard(audioErrorLock);
  if (!audioErrorText[0] || !out || size <= 0) return 0;
  std::strncpy(out, audioErrorText, size_t(size - 1));
  out[size - 1] = 0;
  audioErrorText[0] = 0;
  return 1;
}
void Audio_SetError(int code) { lastErrorCode = code; }
int Audio_LastError() { return lastErrorCode; }

const char* AUDIO_ErrorText(int code) {
  struct Row {
    int code;
    const char* text;
  };
  static const Row rows[] = {
      {0, "no error"}, {1, "unspecified MMSYS error"}, {2, "device ID out of range"},
      {3, "driver failed enable"}, {4, "device already allocated"}, {5, "device handle is invalid"},
      {6, "no device driver present"}, {7, "memory allocation error"}, {8, "function isn't supported"},
      {9, "error value out of range"}, {10, "invalid flag passed"}, {11, "invalid parameter passed"},
      {12, "handle being used"}, {20, "driver does not call DriverCallback"}, {32, "unsupported wave format"},
      {33, "still something playing"}, {34, "header not prepared"}, {35, "device is synchronous"},
      {2101, "can't open wave file for input"}, {2102, "file is not a RIFF wave type"},
      {2103, "invalid wave file"}, {2104, "no data in file"}, {2105, "not a supported data type"},
      {2106, "error reading data from file"}, {2107, "tried to read and file is not open"},
      {2108, "can't open wave file for output"}, {2109, "error writing to wave file"},
      {2110, "tried to write and file is not open"}, {2111, "tried to read and soundcard is not open"},
      {2112, "input buffers overflowed"}, {2113, "input buffer critically full"},
      {2114, "timed out waiting for input buffers"}, {2115, "tried to write and soundcard is not open"},
      {2116, "output buffers underflowed"}, {2117, "output buffer critically empty"},
      {2118, "timed out waiting for output buffers"},
  };
  for (const Row& r : rows)
    if (r.code == code) return r.text;
  // No system message table exists here; every other code is unknown.
  thread_local char unknown[40];
  std::snprintf(unknown, sizeof unknown, "unknown error #%d", code);
  return unknown;
}

void Audio_SetDeviceFactory(AudioDeviceFactory factory) {
  std::lock_guard<std::mutex> g(factoryLock);
  deviceFactory = std::move(factory);
}

// ---------------------------------------------------------------- output ring

int AUDIO_OutFree() {
  if (!outOn) return AUDIO_RING_SAMPLES - 1;
  return int(AUDIO_RING_SAMPLES - 1 - RingUsed(outWrite.load(std::memory_order_acquire),
                                              outRead.load(std::memory_order_acquire)));
}

int AUDIO_OutPending() {
  if (!outOn) return 0;
  int n = int(RingUsed(outWrite.load(std::memory_order_acquire), outRead.load(std::memory_order_acquire)));
  if (outOpen) n += outTaking + outFill + outQueued;
  return n;
}

namespace {
int FreeSlots() {
  return int(AUDIO_RING_SAMPLES - 1 - RingUsed(outWrite.load(std::memory_order_relaxed),
                                              outRead.load(std::memory_order_acquire)));
}
template <typename Convert>
void PutSamples(int n, Convert convert) {
  uint32_t w = outWrite.load(std::memory_order_relaxed);
  for (int i = 0; i < n; i++) outRing[(w + uint32_t(i)) & kRingMask] = convert(i);
  outWrite.store((w + uint32_t(n)) & kRingMask, std::memory_order_release);
}
int16_t From8(uint8_t b) { return int16_t(int(b) * 256 - 32768); }
}  // namespace

int AUDIO_OutWrite16(const int16_t* samples, int n) {
  if (!samples || n < 0 || n > FreeSlots()) return 0;
  PutSamples(n, [&](int i) { return samples[i]; });
  outLoop = false;
  outOn = true;
  return 1;
}

int AUDIO_OutWrite8(const uint8_t* bytes, int n) {
  if (!bytes || n < 0 || n > FreeSlots()) return 0;
  PutSamples(n, [&](int i) { return From8(bytes[i]); });
  outLoop = false;
  outOn = true;
  return 1;
}

namespace {
// Restarting a loop: output goes off first so the output thread stops reading; the ring then
// belongs to this thread until output is on again.
template <typename Convert>
int PlayLoop(int n, Convert convert) {
  if (n < 0 || n > AUDIO_RING_SAMPLES - 1) return 0;
  std::lock_guard<std::mutex> g(outControl);
  outOn = false;
  outLoop = false;
  outRead.store(0, std::memory_order_release);
  outWrite.store(0, std::memory_order_release);
  PutSamples(n, convert);
  outLoop = true;
  outOn = true;
  return 1;
}
}  // namespace

int AUDIO_OutPlayLoop16(const int16_t* samples, int n) {
  if (!samples) return 0;
  return PlayLoop(n, [&](int i) { return samples[i]; });
}
int AUDIO_OutPlayLoop8(const uint8_t* bytes, int n) {
  if (!bytes) return 0;
  return PlayLoop(n, [&](int i) { return From8(bytes[i]); });
}

void AUDIO_OutClear() {
  std::lock_guard<std::mutex> g(outControl);
  outLoop = false;
  outWrite.store(outRead.load(std::memory_order_acquire), std::memory_order_release);
}
void AUDIO_OutStart() { outOn = true; }
void AUDIO_OutStop() { outOn = false; }
int AUDIO_OutIsOn() { return outOn; }
uint64_t AUDIO_OutSamplesPlayed() { return outPlayed; }

namespace {

bool OutOpenDevice() {
  if (outOpen) return true;
  outSink = MakeSink();
  if (!outSink || !outSink->Open(sampleRate)) {
    outSink.reset();
    Audio_SetError(6);
    SetMessageOnce("waveOutOpen() failed, EC=%s .", AUDIO_ErrorText(6));
    return false;
  }
  outFill = 0;
  outQueued = 0;
  outOpen = true;
  return true;
}

void OutCloseDevice() {
  if (outSink) outSink->Close();
  outSink.reset();
  outOpen = false;
  outFill = 0;
  outQueued = 0;
}

// Sends the full block to the device.
bool OutFlushBuffer() {
  if (!outOpen || outFill < AUDIO_BLOCK_SAMPLES) return false;
  int sent = outSink->Write(outBlock, AUDIO_BLOCK_SAMPLES, 1000);
  if (sent < AUDIO_BLOCK_SAMPLES) {
    Audio_SetError(2118);
    SetMessageOnce("waveOutWrite() failed; EC=%s .", AUDIO_ErrorText(2118));
  }
  if (sent > 0) outPlayed += uint64_t(sent);
  outQueued = outSink->Queued();
  outFill = 0;
  return sent == AUDIO_BLOCK_SAMPLES;
}

int OutWriteSamples(const int16_t* samples, int n) {
  if (n < 1) return -1;
  if (!outOpen) {
    Audio_SetError(2115);
    return -1;
  }
  int done = 0;
  while (done < n) {
    int room = AUDIO_BLOCK_SAMPLES - outFill;
    int take = n - done < room ? n - done : room;
    if (samples)
      std::memcpy(outBlock + outFill, samples + done, size_t(take) * 2);
    else
      std::memset(outBlock + outFill, 0, size_t(take) * 2);
    outFill += take;
    done += take;
    if (outFill == AUDIO_BLOCK_SAMPLES && !OutFlushBuffer()) break;
  }
  return done;
}

void OutPadBlock() {
  if (!OutOpenDevice()) return;
  if (outFill > 0) OutWriteSamples(nullptr, AUDIO_BLOCK_SAMPLES - outFill);
}

void OutputThread() {
  int16_t chunk[AUDIO_BLOCK_SAMPLES];
  bool wroteSincePause = false;
  while (!outWorker.stop) {
    bool wrote = false;
    std::unique_lock<std::mutex> control(outControl);
    if (outOn) {
      uint32_t r = outRead.load(std::memory_order_relaxed);
      uint32_t w = outWrite.load(std::memory_order_acquire);
      if (outLoop && r == w && w != 0) {
        r = 0;
        outRead.store(0, std::memory_order_release);
      }
      int avail = int(RingUsed(w, r));
      if (avail == 0) {
        control.unlock();
        if (wroteSincePause) {
          OutPadBlock();
          wroteSincePause = false;
        } else if (outOpen) {
          outQueued = outSink->Queued();
        }
      } else {
        if (!OutOpenDevice()) {
          control.unlock();
          Audio_SetErrorText("AUDIO_W32_OutOpen() failed; exiting output thread .");
          outWorker.exitCode = 3;
          return;
        }
        int n = avail < AUDIO_BLOCK_SAMPLES ? avail : AUDIO_BLOCK_SAMPLES;
        for (int i = 0; i < n; i++) chunk[i] = outRing[(r + uint32_t(i)) & kRingMask];
        outTaking = n;
        outRead.store((r + uint32_t(n)) & kRingMask, std::memory_order_release);
        control.unlock();
        int written = OutWriteSamples(chunk, n);
        outTaking = 0;
        if (written != n) {
          char text[128];
          std::snprintf(text, sizeof text, "Output failed: Only %d instead of %d samples written.", written, n);
          Audio_SetErrorText(text);
        }
        wrote = wroteSincePause = true;
      }
    }
    if (control.owns_lock()) control.unlock();
    if (!wrote) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  OutCloseDevice();
  outWorker.exitCode = 2;
}

// ---------------------------------------------------------------- input side

void InFeederLoop() {
  // The device fills a block of its own; it goes into the ring under the lock, so that a reader
  // that fell behind never reads a block while it is being written over.
  int16_t block[AUDIO_BLOCK_SAMPLES];
  while (!inFeederStop) {
    int got = inSource->Read(block, AUDIO_BLOCK_SAMPLES, 200);
    if (got <= 0) continue;
    if (got < AUDIO_BLOCK_SAMPLES) std::memset(block + got, 0, size_t(AUDIO_BLOCK_SAMPLES - got) * 2);
    {
      std::lock_guard<std::mutex> g(inLock);
      std::memcpy(inBlocks[inFilled % kBlocks], block, sizeof block);
      inFilled++;
      // The device has written over the block the reader was on: the reader fell four blocks behind.
      if (inFilled - inConsumed > kBlocks) {
        inOverflow = true;
        inOverflowCount++;
      }
    }
    inSignal.notify_all();
  }
}

}  // namespace

int AUDIO_InOpenDevice() {
  if (inOpen) return 1;
  inSource = MakeSource();
  if (!inSource || !inSource->Open(sampleRate)) {
    inSource.reset();
    Audio_SetError(6);
    SetMessageOnce("waveInOpen() failed, EC=%s .", AUDIO_ErrorText(6));
    return 0;
  }
  {
    std::lock_guard<std::mutex> g(inLock);
    inFilled = inConsumed = 0;
    inPos = 0;
    inOverflow = false;
  }
  inFeederStop = false;
  inFeeder = std::thread(InFeederLoop);
  inOpen = true;
  return 1;
}

void AUDIO_InCloseDevice() {
  if (!inOpen) return;
  inFeederStop = true;
  if (inFeeder.joinable()) inFeeder.join();
  inSource->Close();
  inSource.reset();
  inOpen = false;
}

int AUDIO_InRead(int16_t* samples, int n) {
  if (!inOpen) {
    Audio_SetError(2111);
    return -1;
  }
  std::unique_lock<std::mutex> g(inLock);
  if (inOverflow) {
    inOverflow = false;
    Audio_SetError(2112);
    // Go on with the newest complete block.
    inConsumed = inFilled ? inFilled - 1 : 0;
    inPos = 0;
    return -1;
  }
  int done = 0;
  while (done < n) {
    if (inFilled <= inConsumed &&
        !inSignal.wait_for(g, std::chrono::milliseconds(1000), [] { return inFilled > inConsumed; })) {
      if (!Audio_LastError()) Audio_SetError(2114);
      Audio_SetErrorText("Timed out waiting for input from soundcard");
      return -1;
    }
    const int16_t* block = inBlocks[inConsumed % kBlocks];
    int take = AUDIO_BLOCK_SAMPLES - inPos < n - done ? AUDIO_BLOCK_SAMPLES - inPos : n - done;
    if (samples) std::memcpy(samples + done, block + inPos, size_t(take) * 2);
    inPos += take;
    done += take;
    if (inPos == AUDIO_BLOCK_SAMPLES) {
      inPos = 0;
      inConsumed++;
    }
  }
  return n;
}

// ---------------------------------------------------------------- capture ring

int AUDIO_CaptureStart() {
  // A new capture starts with new samples: what an earlier one left unread (the tail of the last
  // recording) is dropped. Only the reader moves its own index, so the input thread is not disturbed.
  if (!capOn) capRead.store(capWrite.load(std::memory_order_acquire), std::memory_order_release);
  capOn = true;
  return 1;
}
void AUDIO_CaptureStop() { capOn = false; }
int AUDIO_CaptureIsOn() { return capOn; }
int AUDIO_CaptureAvailable() {
  return int(RingUsed(capWrite.load(std::memory_order_acquire), capRead.load(std::memory_order_acquire)));
}

namespace {
template <typename Store>
int CaptureTake(int n, Store store) {
  uint32_t r = capRead.load(std::memory_order_relaxed);
  int avail = int(RingUsed(capWrite.load(std::memory_order_acquire), r));
  if (n > avail) n = avail;
  if (n < 0) n = 0;
  for (int i = 0; i < n; i++) store(i, capRing[(r + uint32_t(i)) & kRingMask]);
  capRead.store((r + uint32_t(n)) & kRingMask, std::memory_order_release);
  return n;
}

void CapturePut(const int16_t* samples, int n) {
  uint32_t w = capWrite.load(std::memory_order_relaxed);
  uint32_t r = capRead.load(std::memory_order_acquire);
  for (int i = 0; i < n; i++) {
    if (((w + 1) & kRingMask) == r) break;   // full: the rest is dropped
    capRing[w] = samples[i];
    w = (w + 1) & kRingMask;
  }
  capWrite.store(w, std::memory_order_release);
}
}  // namespace

int AUDIO_CaptureRead16(int16_t* samples, int n) {
  if (!samples) return 0;
  return CaptureTake(n, [&](int i, int16_t s) { samples[i] = s; });
}
int AUDIO_CaptureRead8(uint8_t* bytes, int n) {
  if (!bytes) return 0;
  return CaptureTake(n, [&](int i, int16_t s) { bytes[i] = s == -32768 ? 0 : uint8_t((s + 32767) >> 8); });
}

void Audio_SetMicrophoneFeed(int channel, AudioMicFeed feed) {
  micFeed = nullptr;
  micChannel = channel;
  micStarted = false;
  micFeed = channel >= 0 ? feed : nullptr;
}
int Audio_MicJitterUs() { return micJitterUs; }
int AUDIO_InputPeak8() { return inPeak8; }

namespace {

void FeedMicrophone(const int16_t* block) {
  AudioMicFeed feed = micFeed;
  int channel = micChannel;
  if (!feed || channel < 0) return;
  TIM_UpdateTicks();
  uint32_t now = TIM_GetTicksLow();
  int rate = sampleRate;
  int32_t diff = int32_t(now - micExpectedTick);
  if (!micStarted || diff > 4000 || diff < -4000) {
    micExpectedTick = now;
    micFraction = 0;
    micStarted = true;
  } else {
    int us = (diff < 0 ? -diff : diff) * 25;
    int j = micJitterUs;
    micJitterUs = us > j ? us : (j > 0 ? j - 1 : 0);
  }
  feed(channel, block, AUDIO_BLOCK_SAMPLES, 1.0 / rate, micFraction, micExpectedTick);
  double advance = 40000.0 / rate * AUDIO_BLOCK_SAMPLES + micFraction;
  uint32_t whole = uint32_t(advance);
  micFraction = advance - whole;
  micExpectedTick += whole;
}

void InputThread() {
  static int16_t block[AUDIO_BLOCK_SAMPLES];
  int lastReported = 0;
  while (!inWorker.stop) {
    if (!inOpen && !AUDIO_InOpenDevice()) {
      Audio_SetErrorText("AUDIO_W32_InOpen() failed; exiting input thread .");
      inWorker.exitCode = 3;
      return;
    }
    Audio_SetError(0);
    if (AUDIO_InRead(block, AUDIO_BLOCK_SAMPLES) == AUDIO_BLOCK_SAMPLES) {
      if (capOn) CapturePut(block, AUDIO_BLOCK_SAMPLES);
      int peak = 0;
      for (int16_t v : block) peak = v > peak ? v : peak;
      inPeak8 = (peak + 32767) >> 8;
      FeedMicrophone(block);
      continue;
    }
    int code = Audio_LastError();
    if ((code >= 32 && code <= 35) || code == 2112 || code == 2114) {
      if (code != lastReported) SetMessageOnce("wave-Input failed, EC=%s .", AUDIO_ErrorText(code));
      lastReported = code;
      AUDIO_InCloseDevice();
    } else if (code == 2111) {
      char text[128];
      std::snprintf(text, sizeof text, "wave-Input failed, Surprise in line %d .", 1134);
      Audio_SetErrorText(text);
      AUDIO_InCloseDevice();
    }
  }
  AUDIO_InCloseDevice();
  inWorker.exitCode = 2;
}

bool StopWorker(Worker& w) {
  if (!w.thread.joinable()) return true;
  w.stop = true;
  // The thread's device calls end within their time-outs, so it ends by itself and is waited for,
  // however long a busy machine takes: nothing is ever killed, so it may always be started again.
  w.thread.join();
  return w.exitCode == 2;
}

}  // namespace

int AUDIO_W32_StartThreads() {
  int ok = 1;
  if (!inWorker.thread.joinable()) {
    inWorker.stop = false;
    inWorker.exitCode = 0;
    try {
      inWorker.thread = std::thread(InputThread);
    } catch (...) {
      ok = 0;
    }
  }
  if (!outWorker.thread.joinable()) {
    outWorker.stop = false;
    outWorker.exitCode = 0;
    try {
      outWorker.thread = std::thread(OutputThread);
    } catch (...) {
      ok = 0;
    }
  }
  return ok;
}

int AUDIO_W32_StopThreads() {
  bool a = StopWorker(inWorker);
  bool b = StopWorker(outWorker);
  return a && b ? 1 : 0;
}

int AUDIO_W32_ThreadsRunning() {
  return (inWorker.thread.joinable() && inWorker.exitCode == 0) ||
         (outWorker.thread.joinable() && outWorker.exitCode == 0);
}

std::unique_ptr<AudioSink> Audio_MakeOutputSink() { return MakeSink(); }

namespace {
// A program that ends with the threads running stops them first: a joinable thread must not be
// destroyed. Defined last, so destroyed before everything above.
struct StopAtExit {
  ~StopAtExit() {
    AUDIO_W32_StopThreads();
    AUDIO_InCloseDevice();
  }
} stopAtExit;
}  // namespace

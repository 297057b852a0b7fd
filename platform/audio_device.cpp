/*
 * Moves 16-bit mono samples between the program and a null device, a WAV file or ALSA, behind one
 * sink and one source interface. The null kinds and the WAV sink take their timing from Pacer,
 * which compares the samples handed over with the steady clock. The ALSA kinds both wrap AlsaPcm,
 * which repeats non-blocking transfers until the count is met or a deadline passes. All PCM
 * handles share one table of library functions, loaded on first use. Open must succeed before
 * samples are moved, and the factories at the end choose the kind.
 */
#include "platform/audio_device.h"
#include "platform/safe_file.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps a null device honest about time: a write returns once the samples before the last
// two blocks would have been played.
class Pacer {
 public:
  // A rate of zero or less falls back to 11025; with a rate of 0 no sample would ever count as
  // heard and Take could only time out.
  void Start(int rate) {
    rate_ = rate > 0 ? rate : 11025;
    start_ = Clock::now();
    total_ = 0;
  }
  // Samples accepted but not yet due. At 11025 Hz with 11025 samples taken and half a second gone,
  // 5512 are heard and 5513 are ahead. Once the clock has overtaken the samples the result is 0,
  // not negative.
  int Ahead() const {
    auto elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    long long heard = (long long)(elapsed * rate_);
    long long ahead = total_ - heard;
    return ahead > 0 ? int(ahead) : 0;
  }
  // Returns false when the time-out ends the wait before the samples fit.
  bool Take(int n, int timeoutMs, int slack) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The test looks at samples taken earlier, not at n, so a block larger than the slack still
    // gets through. With a time-out of 0 the backlog is checked without sleeping.
    while (Ahead() > slack) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A long idle gap restarts the clock instead of letting the device race to catch up.
    if (Ahead() == 0) Start(rate_);
    // Counted only on acceptance: after a time-out the total is unchanged and the caller can offer
    // the same samples again.
    total_ += n;
    return true;
  }

 private:
  int rate_ = 11025;
  Clock::time_point start_;
  long long total_ = 0;
};

class NullSink : public AudioSink {
 public:
  explicit NullSink(bool realTime) : realTime_(realTime) {}
  bool Open(int rate) override {
    pacer_.Start(rate);
    return true;
  }
  int Write(const int16_t*, int n, int timeoutMs) override {
    if (n <= 0) return 0;
    // Up to 8192 earlier samples may be waiting, about 0.74 s at 11025 Hz, before a write has to
    // wait. A time-out takes the whole block or nothing, so the answer is n or 0.
    if (realTime_ && !pacer_.Take(n, timeoutMs, 8192)) return 0;
    return n;
  }
  int Queued() override { return realTime_ ? pacer_.Ahead() : 0; }
  void Close() override {}

 private:
  bool realTime_;
  Pacer pacer_;
};

class NullSource : public AudioSource {
 public:
  explicit NullSource(bool realTime) : realTime_(realTime) {}
  bool Open(int rate) override {
    pacer_.Start(rate);
    return true;
  }
  int Read(int16_t* samples, int n, int timeoutMs) override {
    if (n <= 0) return 0;
    // A source is behind the clock, not ahead: wait until the samples would have been recorded.
    if (realTime_ && !pacer_.Take(n, timeoutMs, 0)) return 0;
    // Two bytes for each sample; a null buffer is allowed and only the timing happens.
    if (samples) std::memset(samples, 0, size_t(n) * 2);
    return n;
  }
  void Close() override {}

 private:
  bool realTime_;
  Pacer pacer_;
};

// Stores the low bytes of v, lowest first, whatever the byte order of the host: 11025 (0x2B11) in
// two bytes becomes 11 2B. More than 4 bytes would shift past the width of v.
void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = uint8_t(v >> (8 * i));
}

// Lets a NullSink decide how many samples are accepted and when, then puts exactly those into the
// file. The header is written twice: at Open to hold its place, at Close with the final length.
class WavSink : public AudioSink {
 public:
  WavSink(std::string path, bool realTime) : path_(std::move(path)), null_(realTime) {}
  // Finishes the header even when the owner never called Close.
  ~WavSink() override { Close(); }
  bool Open(int rate) override {
    // Finishes a file still open from before. This must come before rate_ and samples_ change,
    // because the old file's header is written from them.
    Close();
    rate_ = rate;
    file_ = Plat_FileOpenRegularForWriting(path_.c_str(), "wb");
    if (!file_) return false;
    samples_ = 0;
    WriteHeader();
    return null_.Open(rate);
  }
  int Write(const int16_t* samples, int n, int timeoutMs) override {
    if (!file_) return -1;
    if (n <= 0) return 0;
    // On a time-out this gives 0 and nothing reaches the file, so a retry does not store samples
    // twice.
    int taken = null_.Write(samples, n, timeoutMs);
    if (taken <= 0) return taken;
    std::vector<uint8_t> bytes(size_t(taken) * 2);
    // A null buffer is stored as silence. The cast keeps the two's complement bits: -2 becomes
    // 0xFFFE, stored as FE FF.
    for (int i = 0; i < taken; i++) PutLe(&bytes[size_t(i) * 2], uint16_t(samples ? samples[i] : 0), 2);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return -1;
    samples_ += uint32_t(taken);
    return taken;
  }
  int Queued() override { return null_.Queued(); }
  void Close() override {
    if (!file_) return;
    // Going back to the start overwrites the 44 placeholder bytes and leaves the samples behind
    // them as they are.
    std::fseek(file_, 0, SEEK_SET);
    WriteHeader();
    std::fclose(file_);
    file_ = nullptr;
  }

 private:
  void WriteHeader() {
    uint8_t h[44];
    uint32_t data = samples_ * 2;
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data. For 11025
    // samples data is 22050 and this field 22086.
    PutLe(h + 4, 36 + data, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // Format chunk: 16 bytes long, PCM, one channel, the rate, bytes per second, bytes per sample
    // frame, bits per sample.
    PutLe(h + 16, 16, 4);
    PutLe(h + 20, 1, 2);
    PutLe(h + 22, 1, 2);
    PutLe(h + 24, uint32_t(rate_), 4);
    PutLe(h + 28, uint32_t(rate_) * 2, 4);
    PutLe(h + 32, 2, 2);
    PutLe(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    PutLe(h + 40, data, 4);
    std::fwrite(h, 1, sizeof h, file_);
  }

  std::string path_;
  NullSink null_;
  FILE* file_ = nullptr;
  int rate_ = 11025;
  uint32_t samples_ = 0;
};

// The few entry points of the ALSA library this layer uses, resolved at run time.
struct AlsaLib {
  using OpenFn = int (*)(void**, const char*, int, int);
  using SetParamsFn = int (*)(void*, int, int, unsigned, unsigned, int, unsigned);
  using WriteFn = long (*)(void*, const void*, unsigned long);
  using ReadFn = long (*)(void*, void*, unsigned long);
  using RecoverFn = int (*)(void*, int, int);
  using CloseFn = int (*)(void*);
  using WaitFn = int (*)(void*, int);
  using NonblockFn = int (*)(void*, int);
  using DelayFn = int (*)(void*, long*);
  // Stays open once loaded, since the pointers below lead into the library.
  void* handle = nullptr;
  OpenFn open = nullptr;
  SetParamsFn setParams = nullptr;
  WriteFn writei = nullptr;
  ReadFn readi = nullptr;
  RecoverFn recover = nullptr;
  CloseFn close = nullptr;
  WaitFn wait = nullptr;
  NonblockFn nonblock = nullptr;
  DelayFn delay = nullptr;
  // Set only when all the functions were found, so callers test this one flag instead of each
  // pointer.
  bool ok = false;
};

// Constants of the library's stable interface.
constexpr int kStreamPlayback = 0, kStreamCapture = 1, kFormatS16Le = 2, kAccessRwInterleaved = 3;
// Open mode in which a busy device or a full buffer gives an error code at once instead of
// blocking the thread.
constexpr int kNonblock = 1;

// The first caller loads the library while others wait in call_once. A failed load is remembered
// too: ok stays false and it is not tried again.
const AlsaLib& Alsa() {
  static AlsaLib lib;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of playing.
    lib.handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) return;
    auto sym = [](const char* name) { return dlsym(lib.handle, name); };
    lib.open = reinterpret_cast<AlsaLib::OpenFn>(sym("snd_pcm_open"));
    lib.setParams = reinterpret_cast<AlsaLib::SetParamsFn>(sym("snd_pcm_set_params"));
    lib.writei = reinterpret_cast<AlsaLib::WriteFn>(sym("snd_pcm_writei"));
    lib.readi = reinterpret_cast<AlsaLib::ReadFn>(sym("snd_pcm_readi"));
    lib.recover = reinterpret_cast<AlsaLib::RecoverFn>(sym("snd_pcm_recover"));
    lib.close = reinterpret_cast<AlsaLib::CloseFn>(sym("snd_pcm_close"));
    lib.wait = reinterpret_cast<AlsaLib::WaitFn>(sym("snd_pcm_wait"));
    lib.nonblock = reinterpret_cast<AlsaLib::NonblockFn>(sym("snd_pcm_nonblock"));
    lib.delay = reinterpret_cast<AlsaLib::DelayFn>(sym("snd_pcm_delay"));
    lib.ok = lib.open && lib.setParams && lib.writei && lib.readi && lib.recover && lib.close && lib.wait &&
             lib.nonblock && lib.delay;
  });
  return lib;
}

// A PCM handle in non-blocking mode: waits go through snd_pcm_wait with the caller's time-out.
class AlsaPcm {
 public:
  AlsaPcm(std::string device, int stream) : device_(device.empty() ? "default" : std::move(device)), stream_(stream) {}
  ~AlsaPcm() { Close(); }
  bool Open(int rate) {
    Close();
    const AlsaLib& a = Alsa();
    if (!a.ok) return false;
    if (a.open(&pcm_, device_.c_str(), stream_, kNonblock) < 0) {
      // Keeps Close from handing a handle that never opened to the library.
      pcm_ = nullptr;
      return false;
    }
    // One channel at the asked rate, with resampling by the library allowed and a latency of
    // 200000 us: 0.2 s, or 2205 samples at 11025 Hz.
    if (a.setParams(pcm_, kFormatS16Le, kAccessRwInterleaved, 1, unsigned(rate), 1, 200000) < 0) {
      Close();
      return false;
    }
    return true;
  }
  // Moves n samples in the direction of the stream. A time-out returns the part done so far,
  // possibly 0; an error that cannot be recovered returns that part too, or -1 when nothing was
  // moved.
  int Transfer(int16_t* samples, int n, int timeoutMs) {
    const AlsaLib& a = Alsa();
    if (!pcm_) return -1;
    // Declared outside the branch because samples may point into it for the whole loop.
    std::vector<int16_t> silence;
    if (!samples) {
      silence.assign(size_t(n), 0);
      samples = silence.data();
    }
    int done = 0;
    // One deadline covers the whole call; progress does not extend it.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (done < n) {
      long r = stream_ == kStreamPlayback ? a.writei(pcm_, samples + done, (unsigned long)(n - done))
                                          : a.readi(pcm_, samples + done, (unsigned long)(n - done));
      if (r > 0) {
        done += int(r);
        continue;
      }
      // A full or empty device buffer is normal here, so it is handled before the error recovery
      // below.
      if (r == -11 /* try again */) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        // Waits in steps of at most 50 ms and looks at the deadline between them: with 120 ms
        // left, about 50, 50 and 20.
        a.wait(pcm_, int(left < 50 ? left : 50));
        continue;
      }
      // Brings the stream back after an underrun, overrun or suspend, without printing a message.
      // The loop then goes on from done, so samples already moved are not repeated.
      if (a.recover(pcm_, int(r), 1) < 0) return done ? done : -1;
    }
    return done;
  }
  int Queued() {
    long d = 0;
    // A closed handle, a failed query and a negative delay all count as nothing queued.
    if (!pcm_ || Alsa().delay(pcm_, &d) < 0 || d < 0) return 0;
    return int(d);
  }
  void Close() {
    if (pcm_) Alsa().close(pcm_);
    pcm_ = nullptr;
  }

 private:
  std::string device_;
  int stream_;
  void* pcm_ = nullptr;
};

class AlsaSink : public AudioSink {
 public:
  explicit AlsaSink(const std::string& device) : pcm_(device, kStreamPlayback) {}
  bool Open(int rate) override { return pcm_.Open(rate); }
  int Write(const int16_t* samples, int n, int timeoutMs) override {
    // Dropping const does no harm: a playback stream only passes the buffer to writei, which reads
    // it.
    return pcm_.Transfer(const_cast<int16_t*>(samples), n, timeoutMs);
  }
  int Queued() override { return pcm_.Queued(); }
  void Close() override { pcm_.Close(); }

 private:
  AlsaPcm pcm_;
};

class AlsaSource : public AudioSource {
 public:
  explicit AlsaSource(const std::string& device) : pcm_(device, kStreamCapture) {}
  bool Open(int rate) override { return pcm_.Open(rate); }
  int Read(int16_t* samples, int n, int timeoutMs) override {
    // Transfer would replace a null buffer with its own scratch memory and the recorded samples
    // would be lost.
    if (!samples) return -1;
    return pcm_.Transfer(samples, n, timeoutMs);
  }
  void Close() override { pcm_.Close(); }

 private:
  AlsaPcm pcm_;
};

}  // namespace

std::unique_ptr<AudioSink> MakeNullAudioSink(bool realTime) { return std::make_unique<NullSink>(realTime); }
std::unique_ptr<AudioSource> MakeNullAudioSource(bool realTime) { return std::make_unique<NullSource>(realTime); }
std::unique_ptr<AudioSink> MakeWavFileSink(const std::string& path, bool realTime) {
  return std::make_unique<WavSink>(path, realTime);
}
// Only the library is checked here. A device that cannot be opened shows later, when Open returns
// false.
std::unique_ptr<AudioSink> MakeAlsaSink(const std::string& device) {
  if (!Alsa().ok) return nullptr;
  return std::make_unique<AlsaSink>(device);
}
std::unique_ptr<AudioSource> MakeAlsaSource(const std::string& device) {
  if (!Alsa().ok) return nullptr;
  return std::make_unique<AlsaSource>(device);
}
// Really opens a playback device; the probe's destructor closes it on return, so it is not held
// against a sink made afterwards.
bool AlsaAvailable() {
  if (!Alsa().ok) return false;
  AlsaPcm probe("", kStreamPlayback);
  return probe.Open(11025);
}

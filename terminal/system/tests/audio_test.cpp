#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tests/log_lines.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/calc_arg.h"
#include "terminal/system/audio.h"
#include "terminal/system/audio_recorder.h"
#include "terminal/system/wav_file.h"

namespace {

using namespace std::chrono_literals;

// Everything played, kept in memory. Writes wait a little so a loop cannot flood the test.
struct Tape {
  std::mutex lock;
  std::vector<int16_t> samples;
  std::atomic<int> delayUs{0};
  std::atomic<int> writes{0};   // writes begun, also those still waiting out their delay
  size_t Size() {
    std::lock_guard<std::mutex> g(lock);
    return samples.size();
  }
  std::vector<int16_t> Copy() {
    std::lock_guard<std::mutex> g(lock);
    return samples;
  }
};

class TapeSink : public AudioSink {
 public:
  explicit TapeSink(Tape* tape) : tape_(tape) {}
  bool Open(int) override { return true; }
  int Write(const int16_t* s, int n, int) override {
    ++tape_->writes;
    if (tape_->delayUs) std::this_thread::sleep_for(std::chrono::microseconds(tape_->delayUs.load()));
    std::lock_guard<std::mutex> g(tape_->lock);
    for (int i = 0; i < n; i++) tape_->samples.push_back(s ? s[i] : 0);
    return n;
  }
  void Close() override {}

 private:
  Tape* tape_;
};

// A microphone that hands out its blocks at once, each sample from a function of its index.
class ToneSource : public AudioSource {
 public:
  explicit ToneSource(int16_t (*f)(uint64_t)) : f_(f) {}
  bool Open(int) override { return true; }
  int Read(int16_t* s, int n, int) override {
    for (int i = 0; i < n; i++) s[i] = f_(index_++);
    std::this_thread::sleep_for(200us);
    return n;
  }
  void Close() override {}

 private:
  int16_t (*f_)(uint64_t);
  uint64_t index_ = 0;
};

int16_t Ramp(uint64_t i) { return int16_t(i * 7); }

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 30000ms) {   // generous: sanitizers on a busy machine
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct Audio : ::testing::Test {
  Tape tape;
  std::string root;
  void SetUp() override {
    Log_Open();
    TraceHist_Clear();
    Install(Ramp);
    AUDIO_SetSampleRate(11025);
    AUDIO_OutStop();
    AUDIO_OutClear();
    AUDIO_CaptureStop();
    int16_t stale[1024];   // what an earlier test captured stays in the ring: read it away
    while (AUDIO_CaptureRead16(stale, 1024) > 0) {
    }
    char tmpl[] = "/tmp/vistrel_audioXXXXXX";
    root = mkdtemp(tmpl);
    mkdir((root + "/audio").c_str(), 0700);
    PFS_SetFolder(PFS_DRIVE_AUDIO_FLASH, (root + "/audio").c_str());
    FlashMan_Init(0);
    PFS_FormatRamdisk();
  }
  void TearDown() override {
    AudioRec_Stop(AudioRec_Default());
    AUDIO_CaptureStop();   // a test that ends with the capture on would have the next one record
    AUDIO_W32_StopThreads();
    AUDIO_InCloseDevice();
    MidiBeep_Close();
    Beeper_SetMidiMode(0);
    Audio_SetMicrophoneFeed(-1, nullptr);
    char text[128];
    Audio_TakeErrorText(text, sizeof text);
    Audio_SetDeviceFactory({});
    ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
  }
  void Install(int16_t (*mic)(uint64_t)) {
    Tape* t = &tape;
    Audio_SetDeviceFactory({[t] { return std::make_unique<TapeSink>(t); },
                            [mic] { return std::make_unique<ToneSource>(mic); }});
  }
  // An 8-bit (or other) WAV file written by python's wave module, our outside reference.
  void PyWav(const std::string& name, int rate, int width, int frames) {
    std::string script = "import wave\nw=wave.open('" + root + "/audio/" + name +
                         "','wb')\nw.setnchannels(1)\nw.setsampwidth(" + std::to_string(width) +
                         ")\nw.setframerate(" + std::to_string(rate) +
                         ")\nw.writeframes(bytes((i*13+5)%256 for i in range(" + std::to_string(frames * width) +
                         ")))\nw.close()\n";
    FILE* f = popen("python3 -", "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    ASSERT_EQ(pclose(f), 0);
  }
  // The same samples as PyWav, converted from raw bytes by sox, the second outside reference.
  void SoxWav(const std::string& name, int rate, int width, int frames) {
    std::string raw = root + "/samples.raw";
    FILE* f = std::fopen(raw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < frames * width; i++) std::fputc((i * 13 + 5) % 256, f);
    std::fclose(f);
    std::string cmd = "sox -t raw -r " + std::to_string(rate) + (width == 1 ? " -e unsigned -b 8" : " -e signed -b 16") +
                      " -c 1 '" + raw + "' '" + root + "/audio/" + name + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  std::string Run(const std::string& cmd) {
    FILE* f = popen(cmd.c_str(), "r");
    char buf[256] = {};
    std::string out;
    while (f && std::fgets(buf, sizeof buf, f)) out += buf;
    if (f) pclose(f);
    return out;
  }
  std::string Python(const std::string& code) { return Run("python3 -c \"" + code + "\""); }
};

TEST_F(Audio, OutputRingRefusesWhatDoesNotFitAndCountsFreeSlots) {
  std::vector<uint8_t> big(40000, 200);
  EXPECT_EQ(AUDIO_OutWrite8(big.data(), 40000), 0);
  EXPECT_EQ(AUDIO_OutFree(), 32767);
  EXPECT_EQ(AUDIO_OutPending(), 0);
  EXPECT_EQ(AUDIO_OutWrite8(big.data(), 32767), 1);   // exactly full (threads not running)
  EXPECT_EQ(AUDIO_OutFree(), 0);
  EXPECT_EQ(AUDIO_OutWrite8(big.data(), 1), 0);
  AUDIO_OutClear();
  EXPECT_EQ(AUDIO_OutFree(), 32767);
  EXPECT_TRUE(AUDIO_OutIsOn());
  AUDIO_OutStop();
  EXPECT_EQ(AUDIO_OutPending(), 0);
}

TEST_F(Audio, PlayedBytesReachTheSinkConvertedAndALoopKeepsSoundingUntilStopped) {
  tape.delayUs = 2000;
  ASSERT_EQ(AUDIO_W32_StartThreads(), 1);
  uint8_t period[100];
  for (int i = 0; i < 100; i++) period[i] = uint8_t(i * 2 + 1);
  ASSERT_EQ(AUDIO_OutPlayLoop8(period, 100), 1);
  ASSERT_TRUE(WaitFor([&] { return tape.Size() > 5 * 4096; }));
  std::vector<int16_t> got = tape.Copy();
  for (size_t i = 0; i < 5 * 4096; i++) ASSERT_EQ(got[i], period[i % 100] * 256 - 32768) << i;
  AUDIO_OutStop();
  std::this_thread::sleep_for(100ms);
  size_t after = tape.Size();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(tape.Size(), after) << "nothing more is played after the stop";
  EXPECT_EQ(AUDIO_W32_StopThreads(), 1);
}

// The ALSA back-end on a device of the sound library itself, no sound card needed: its "file" plugin
// (with the discarding "null" device behind it) keeps what was played, and "null" also records.
TEST_F(Audio, TheAlsaBackEndPlaysTheRingIntoTheLibrarysFileDeviceAndRecordsFromNull) {
  if (!MakeAlsaSink("null")) GTEST_SKIP() << "the ALSA library is not installed";
  std::string raw = root + "/played.raw";
  std::string device = "file:'" + raw + "',raw";
  std::unique_ptr<AudioSink> probe = MakeAlsaSink(device);
  ASSERT_TRUE(probe && probe->Open(11025)) << device;
  probe->Close();
  Audio_SetDeviceFactory({[device] { return MakeAlsaSink(device); },
                          [] { return MakeNullAudioSource(true); }});
  const uint64_t playedBefore = AUDIO_OutSamplesPlayed();   // the output clock runs for the whole process
  ASSERT_EQ(AUDIO_W32_StartThreads(), 1);
  std::vector<uint8_t> bytes(2 * 4096 + 1000);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + 3);
  ASSERT_EQ(AUDIO_OutWrite8(bytes.data(), int(bytes.size())), 1);
  // The last part block is padded with silence and sent once the ring is empty.
  ASSERT_TRUE(WaitFor([&] { return AUDIO_OutSamplesPlayed() >= playedBefore + 3 * 4096; }));
  EXPECT_EQ(AUDIO_W32_StopThreads(), 1);
  FILE* f = std::fopen(raw.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<int16_t> got(3 * 4096 + 10);
  size_t n = std::fread(got.data(), 2, got.size(), f);
  std::fclose(f);
  ASSERT_EQ(n, 3u * 4096) << "three whole blocks reached the device";
  for (size_t i = 0; i < bytes.size(); i++) ASSERT_EQ(got[i], bytes[i] * 256 - 32768) << i;
  for (size_t i = bytes.size(); i < n; i++) ASSERT_EQ(got[i], 0) << i;

  // The "null" device's recording comes back whole within the time-out (what it holds is up to the
  // library), so an input thread on it keeps its pace.
  std::unique_ptr<AudioSource> mic = MakeAlsaSource("null");
  ASSERT_TRUE(mic && mic->Open(11025));
  std::vector<int16_t> in(4096);
  EXPECT_EQ(mic->Read(in.data(), 4096, 1000), 4096);
  mic->Close();
}

TEST_F(Audio, AReaderFourBlocksBehindGetsTheOverflowOnce) {
  ASSERT_EQ(AUDIO_InOpenDevice(), 1);
  std::vector<int16_t> block(AUDIO_BLOCK_SAMPLES);
  // On a busy machine the source may have run four blocks ahead before the first read: that
  // overflow is read away first.
  Audio_SetError(0);
  int first = AUDIO_InRead(block.data(), AUDIO_BLOCK_SAMPLES);
  if (first == -1 && Audio_LastError() == 2112) first = AUDIO_InRead(block.data(), AUDIO_BLOCK_SAMPLES);
  ASSERT_EQ(first, AUDIO_BLOCK_SAMPLES);
  std::this_thread::sleep_for(400ms);   // the source delivers a block every 0.2 ms; room for a busy machine
  Audio_SetError(0);
  EXPECT_EQ(AUDIO_InRead(block.data(), AUDIO_BLOCK_SAMPLES), -1);
  EXPECT_EQ(Audio_LastError(), 2112);
  EXPECT_STREQ(AUDIO_ErrorText(2112), "input buffers overflowed");
  EXPECT_EQ(AUDIO_InRead(block.data(), AUDIO_BLOCK_SAMPLES), AUDIO_BLOCK_SAMPLES);
  AUDIO_InCloseDevice();
  EXPECT_EQ(AUDIO_InRead(block.data(), 1), -1);
  EXPECT_EQ(Audio_LastError(), 2111);
}

int16_t Extremes(uint64_t i) {
  static const int16_t v[] = {-32768, -32767, -1, 0, 255, 32767};
  return v[i % 6];
}

TEST_F(Audio, CaptureRingAndMicrophoneFeedGetTheRecordedBlocks) {
  Install(Extremes);
  static std::atomic<int> fedBlocks, fedChannel, fedCount;
  static std::atomic<double> fedPeriod;
  fedBlocks = 0;
  Audio_SetMicrophoneFeed(3, [](int ch, const int16_t*, int n, double period, double, uint32_t) {
    fedChannel = ch;
    fedCount = n;
    fedPeriod = period;
    fedBlocks++;
  });
  AUDIO_CaptureStart();
  ASSERT_EQ(AUDIO_W32_StartThreads(), 1);
  ASSERT_TRUE(WaitFor([] { return AUDIO_CaptureAvailable() >= 12; }));
  uint8_t bytes[12];
  ASSERT_EQ(AUDIO_CaptureRead8(bytes, 12), 12);
  const uint8_t expected[] = {0, 0, 127, 127, 128, 255};
  // On a busy machine the ring may have dropped whole blocks before the first read: the samples then
  // start at another place of the pattern, but follow it from there.
  int phase = 0;
  while (phase < 6 && !(bytes[0] == expected[phase] && bytes[1] == expected[(phase + 1) % 6])) ++phase;
  ASSERT_LT(phase, 6) << int(bytes[0]) << " " << int(bytes[1]);
  for (int i = 0; i < 12; i++) EXPECT_EQ(bytes[i], expected[(i + phase) % 6]) << i;
  ASSERT_TRUE(WaitFor([] { return fedBlocks >= 2; }));
  EXPECT_EQ(fedChannel, 3);
  EXPECT_EQ(fedCount, 4096);
  EXPECT_DOUBLE_EQ(fedPeriod, 1.0 / 11025);
  AUDIO_CaptureStop();
  EXPECT_EQ(AUDIO_CaptureRead16(nullptr, 5), 0);
  EXPECT_EQ(AUDIO_W32_StopThreads(), 1);
}

// A capture started again does not hand out what the last one left unread (the tail of an
// earlier recording would begin the next one).
TEST_F(Audio, ACaptureStartsWithoutTheSamplesAnEarlierOneLeft) {
  AUDIO_CaptureStart();
  ASSERT_EQ(AUDIO_W32_StartThreads(), 1);
  ASSERT_TRUE(WaitFor([] { return AUDIO_CaptureAvailable() >= 100; }));
  EXPECT_EQ(AUDIO_W32_StopThreads(), 1);
  AUDIO_CaptureStop();
  uint8_t some[10];
  ASSERT_EQ(AUDIO_CaptureRead8(some, 10), 10);
  EXPECT_GT(AUDIO_CaptureAvailable(), 0);
  AUDIO_CaptureStart();
  EXPECT_EQ(AUDIO_CaptureAvailable(), 0);
  AUDIO_CaptureStart();   // already on: nothing is dropped (none came meanwhile, the threads are off)
  EXPECT_EQ(AUDIO_CaptureAvailable(), 0);
}

// A device call that outlasts the stop's first second (a busy machine, a slow driver) is waited
// for; the threads can be started again afterwards.
TEST_F(Audio, ThreadsThatTookLongToStopStartAgain) {
  ASSERT_EQ(AUDIO_W32_StartThreads(), 1);
  uint8_t period[100];
  for (int i = 0; i < 100; i++) period[i] = uint8_t(i);
  ASSERT_EQ(AUDIO_OutPlayLoop8(period, 100), 1);
  ASSERT_TRUE(WaitFor([&] { return tape.Size() >= 4096; }));
  tape.delayUs = 1'300'000;
  const int begun = tape.writes;
  ASSERT_TRUE(WaitFor([&] { return tape.writes > begun; }));   // the thread is inside a slow write
  EXPECT_EQ(AUDIO_W32_StopThreads(), 1);
  tape.delayUs = 0;
  const size_t before = tape.Size();
  ASSERT_EQ(AUDIO_W32_StartThreads(), 1);
  EXPECT_TRUE(WaitFor([&] { return tape.Size() >= before + 4096; }));
  AUDIO_OutStop();
  EXPECT_EQ(AUDIO_W32_StopThreads(), 1);
}

TEST_F(Audio, WavHeadersAreCheckedAgainstTheFile) {
  uint8_t good[44 + 10];
  WAV_BuildHeader(good, 11025, 8, 1, 10);
  WavInfo info;
  ASSERT_EQ(WAV_ReadHeaderFromMemory(good, sizeof good, &info), 0);
  EXPECT_EQ(info.sampleCount, 10);
  EXPECT_EQ(info.dataOffset, 44);

  std::vector<uint8_t> lying(good, good + sizeof good);
  lying[40] = 0xFF;   // data size far beyond the file: cut to it
  lying[41] = 0xFF;
  ASSERT_EQ(WAV_ReadHeaderFromMemory(lying.data(), int32_t(lying.size()), &info), 0);
  EXPECT_EQ(info.dataSize, 10);

  struct Case {
    const char* what;
    size_t keep;
    int at;
    uint8_t value;
    int error;
  } cases[] = {
      {"cut inside the header", 30, -1, 0, 2103},
      {"cut before the data", 40, -1, 0, 2104},
      {"no data bytes", 44, -1, 0, 2104},
      {"not RIFF", sizeof good, 0, 'X', 2102},
      {"fmt chunk larger than the file", sizeof good, 17, 0x7F, 2103},
      {"fmt chunk too small", sizeof good, 16, 8, 2103},
      {"chunk running past the end", sizeof good, 36, 'L', 2103},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f(good, good + c.keep);
    if (c.at >= 0) f[size_t(c.at)] = c.value;
    if (std::string(c.what) == "chunk running past the end") f[43] = 0x40;
    EXPECT_EQ(WAV_ReadHeaderFromMemory(f.data(), int32_t(f.size()), &info), c.error) << c.what;
  }
}

TEST_F(Audio, PlaysEightBitMonoFilesByteExactAtEachRate) {
  for (bool bySox : {false, true})
  for (int rate : {5512, 11025, 22050}) {
    SCOPED_TRACE(bySox ? "made by sox" : "made by python");
    tape.samples.clear();
    int frames = rate / 2 + 77;
    if (bySox) SoxWav("tone.wav", rate, 1, frames);
    else PyWav("tone.wav", rate, 1, frames);
    AUDIO_RecorderState* rec = AudioRec_Default();
    AudioRec_Create(rec, -1, -1, 0, 0, 0, 0);
    ASSERT_EQ(AudioRec_Play(rec, "tone", 1), 1) << rate;
    EXPECT_STREQ(AudioRec_CurrentFile(rec), "audio_flash/tone.wav");
    EXPECT_EQ(rec->durationTotal, frames / (rate / 10)) << rate;
    EXPECT_EQ(AUDIO_GetSampleRate(), rate);
    ASSERT_EQ(AUDIO_W32_StartThreads(), 1);
    ASSERT_TRUE(WaitFor([&] {
      AudioRec_Timer(rec);
      return !rec->playing;
    }));
    // The recorder is done once the file is queued; the output thread may still be taking the last
    // blocks to the device.
    ASSERT_TRUE(WaitFor([&] { return tape.Copy().size() >= size_t(frames); })) << rate;
    AUDIO_W32_StopThreads();
    std::vector<int16_t> got = tape.Copy();
    ASSERT_GE(got.size(), size_t(frames));
    EXPECT_EQ(got.size() % AUDIO_BLOCK_SAMPLES, 0u) << "the last block is padded";
    for (int i = 0; i < frames; i++) ASSERT_EQ(got[size_t(i)], ((i * 13 + 5) % 256) * 256 - 32768) << rate << " " << i;
    for (size_t i = size_t(frames); i < got.size(); i++) ASSERT_EQ(got[i], 0);
  }
}

TEST_F(Audio, SixteenBitAndFastFilesAreRefusedWithTheLogLine) {
  PyWav("wide.wav", 11025, 2, 100);
  PyWav("fast.wav", 44100, 1, 100);
  SoxWav("soxwide.wav", 11025, 2, 100);
  SoxWav("soxfast.wav", 44100, 1, 100);
  AUDIO_RecorderState* rec = AudioRec_Default();
  for (const char* name : {"wide.wav", "fast.wav", "soxwide.wav", "soxfast.wav", "missing.wav"}) {
    TraceHist_Clear();
    EXPECT_EQ(AudioRec_Play(rec, name, 1), 0) << name;
    EXPECT_FALSE(rec->playing);
    std::string expected = "Audio Recorder: Can't open \"" + root + "/audio/" + name + "\" !";
    EXPECT_NE(AllLogged().find(expected), std::string::npos) << AllLogged();
  }
}

TEST_F(Audio, RecordingStopsAtItsLimitAndTheHeaderIsReadable) {
  AUDIO_RecorderState* rec = AudioRec_Default();
  AudioRec_Create(rec, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(AudioRec_Record(rec, "take", 1), 1);
  EXPECT_STREQ(AudioRec_CurrentFile(rec), "audio_flash/take.wav");
  EXPECT_EQ(AudioRec_ButtonColour(rec, AUDIOREC_ID_REC), 0xFBEF);
  ASSERT_EQ(AUDIO_W32_StartThreads(), 1);
  ASSERT_TRUE(WaitFor(
      [&] {
        AudioRec_Timer(rec);
        return !rec->recording;
      },
      60000ms));
  EXPECT_EQ(rec->bytesWritten, 1323000);
  EXPECT_STREQ(rec->playName, "audio_flash/take.wav");
  std::string got = Python("import wave; w=wave.open('" + root +
                           "/audio/take.wav'); print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())");
  EXPECT_EQ(got, "11025 1 1 1323000\n");
  std::string file = "'" + root + "/audio/take.wav'";
  EXPECT_EQ(Run("soxi -r " + file + " && soxi -c " + file + " && soxi -b " + file + " && soxi -s " + file),
            "11025\n1\n8\n1323000\n");
  EXPECT_EQ(Run("soxi -D " + file), "120.000000\n");
  EXPECT_EQ(Run("soxi -e " + file), "Unsigned Integer PCM\n");
}

TEST_F(Audio, ARecordingThatCannotBeCreatedFallsBackToTheRamdisk) {
  PFS_SetFolder(PFS_DRIVE_AUDIO_FLASH, (root + "/no/such/folder").c_str());
  AUDIO_RecorderState* rec = AudioRec_Default();
  EXPECT_EQ(AudioRec_Record(rec, "data.wav", 1), 0);
  ASSERT_EQ(AudioRec_Record(rec, "data.wav", 5), 1);
  EXPECT_STREQ(rec->recordName, "ramdisk/temp.wav");
  AudioRec_Stop(rec);
  EXPECT_EQ(AudioRec_Record(rec, "ramdisk/x/../y.wav", 5), 0) << "no second fallback from the ramdisk";
}

TEST_F(Audio, FileNamesGetTheFolderAndExtension) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"tone", "audio_flash/tone.wav"},
      {"tone.raw.x", "audio_flash/tone.wav"},
      {"memory_card/a.b", "memory_card/a.wav"},
      {"abcdefghijklmnopqrstuvwxyz0123456789", "audio_flash/abcdefghijklmnopqrstuvwx.wav"},
  };
  for (auto& c : cases) {
    char out[41];
    AudioRec_MakeFileName(c.in, out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

TEST_F(Audio, BeeperLimitsTonesAndMidiNotesStayInRange) {
  Beeper_SetTone(10, 1);
  EXPECT_EQ(Beeper_CurrentTone(), 18);
  Beeper_SetTone(440, 0);
  EXPECT_EQ(Beeper_CurrentTone(), 0);
  EXPECT_EQ(MidiBeep_FreqToNote(440), 69);
  EXPECT_EQ(MidiBeep_FreqToNote(880), 81);
  EXPECT_EQ(MidiBeep_FreqToNote(20000), 127);
  EXPECT_EQ(MidiBeep_FreqToNote(0), 0);
  ASSERT_EQ(MidiBeep_Open(), 1);
  Beeper_SetMidiMode(1);
  Beeper_SetTone(30000, 1);
  EXPECT_EQ(MidiBeep_LastMessage(), 0x7F7F90u);   // note on, note 127, velocity 127
  Beeper_SetTone(440, 0);
  EXPECT_EQ(MidiBeep_LastMessage(), 0x007F90u);   // the note ends with velocity 0
  EXPECT_EQ(MidiBeep_CurrentNote(), 0);
}

TEST_F(Audio, TheMidiToneSoundsAtTheNotesFrequency) {
  tape.delayUs = 500;
  ASSERT_EQ(MidiBeep_Open(), 1);
  Beeper_SetMidiMode(1);
  Beeper_SetTone(440, 1);
  ASSERT_TRUE(WaitFor([&] { return tape.Size() >= 11025; }));
  Beeper_SetTone(0, 0);
  std::vector<int16_t> got = tape.Copy();
  int crossings = 0;
  for (size_t i = 1; i < 11025; i++) crossings += (got[i - 1] < 0) != (got[i] < 0);
  EXPECT_NEAR(crossings, 880, 4);
  MidiBeep_Close();
}

}  // namespace

namespace {
int32_t Eval(const char* text) {
  static char buf[64];
  std::snprintf(buf, sizeof buf, "%s", text);
  IntpCursor = buf;
  IntpErrorCode = 0;
  return CalcArg(0);
}

TEST_F(Audio, TheCommandLinePlaysStopsAndNamesTheFile) {
  PyWav("tone.wav", 11025, 1, 30000);
  LogSourceId = 3;
  EXPECT_EQ(INTP_RunCommandText("audio.play(\"tone.wav\")", 0), 0);
  EXPECT_EQ(Eval("audio.playing"), 1);
  Eval("audio.fname");
  EXPECT_EQ(IntpResultType, 3);
  EXPECT_STREQ(IntpResultText, "audio_flash/tone.wav");
  INTP_RunCommandText("audio.stop", 0);
  EXPECT_EQ(Eval("audio.playing"), 0);
  EXPECT_EQ(Eval("audio.recording"), 0);
  Eval("audio.loudness");
  EXPECT_EQ(IntpResultType, 15);
  EXPECT_EQ(IntpErrorCode, 2);
}
}  // namespace

#include "terminal/display/lcd_driver.h"
#include "terminal/display/gfx_context.h"
#include "terminal/display/tests/golden_compare.h"

namespace {
TEST_F(Audio, TheRecorderWindowAsAPicture) {
  const int width = LCD_GetWidth(), height = LCD_GetHeight(), depth = LCD_BitsPerPixel();
  LCD_SetGeometry(320, 240, 16, 0);
  LCD_Init();
  LCD_ClearScreen();
  PyWav("tone.wav", 11025, 1, 11025 * 3);
  AUDIO_RecorderState* rec = AudioRec_Default();
  AudioRec_Create(rec, -1, -1, 0, 0, 0, 0);
  ASSERT_EQ(AudioRec_Play(rec, "tone", 2 | 1), 1);   // shown and playing, nothing heard yet
  rec->level = 150;
  GFX_Context screen;   // the client area's painter on a context over the whole screen
  GFX_InitScreenContext(&screen);
  AudioRec_Paint(rec, &screen);
  int w = LCD_GetWidth(), h = LCD_GetHeight();
  CheckGoldenPicture("audio_recorder_320", w, h,
                     FrameToRgb(LCD_FrameBuffer(0), w, h, LCD_BitsPerPixel(), LCD_BytesPerRow(), nullptr, false));
  EXPECT_EQ(rec->width, 290);
  EXPECT_EQ(rec->height, 100);
  LCD_SetGeometry(width, height, depth, 0);   // the display as the terminal set it up
  LCD_Init();
}
}  // namespace

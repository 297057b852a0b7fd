// Data acquisition: the value-and-hold writer, timing breaks, window reads, the microphone writer
// on its own thread, and the script's and display language's readers.
#include <atomic>
#include <thread>
#include <vector>

#include "terminal/core/intp_text.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/script_daq.h"
#include "terminal/script/script_math.h"
#include "terminal/system/error_history.h"
#include "terminal/script/tests/script_lib_fixture.h"

namespace {

uint32_t Word(int32_t v) { return uint32_t(v); }

class DaqTest : public ScriptLibTest {
 protected:
  // The channel buffers outlive a test, so each one starts with them empty. Interval 0 leaves a
  // channel without a time step, and a test has to set one before its samples are stored.
  void SetUp() override {
    ScriptLibTest::SetUp();
    DAQ_ClearBuffers();
    for (int c = 0; c < DAQ_CHANNELS; ++c) DAQ_SetInterval(c, 0);
  }
  // The state call accepts null for the outputs that are not wanted.
  int32_t Count(int ch) {
    int32_t count = 0;
    DAQ_GetBufferState(DAQ_Channel(ch), nullptr, &count, nullptr);
    return count;
  }
};

TEST_F(DaqTest, HoldsEachValueOverTheIntervalsUntilTheNextOne) {
  // Clock ticks run at 40000 per second, so 0.01 s is 400 ticks.
  DAQ_SetInterval(0, 0.01f);   // 400 ticks
  const uint32_t t = 100000;
  DAQ_AddSample(0, Word(7), 0, t);
  // 1000 ticks contain two whole steps of 400, so this call stores 9 twice, at t + 400 and t +
  // 800. With the first 7 that makes three samples, and the newest time is t + 800 rather than t +
  // 1000.
  DAQ_AddSample(0, Word(9), 0, t + 1000);
  EXPECT_EQ(Count(0), 3);
  EXPECT_EQ(DAQ_GetLastSampleTime(DAQ_Channel(0)), t + 800);
  int32_t out[3];
  EXPECT_EQ(DAQ_ReadWindow(0, 3, 0, nullptr, nullptr, DAQ_RD_NEWEST, ST_INT, out, 0), 3);
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{7, 9, 9}));
  // Without an interval there is no step to hold a value over: the sample is ignored.
  DAQ_AddSample(1, Word(5), 0, t);
  EXPECT_EQ(Count(1), 0);
}

TEST_F(DaqTest, AClockGoingBackIsATimingBreakReportedAtMostThreeTimes) {
  DAQ_SetInterval(2, 0.01f);
  ErrHist_Clear();
  // Reports breaks still pending from earlier tests, so that they are not counted in the history
  // below. It has to run before the two starting values are taken.
  DAQ_ReportTimingBreaks();
  int32_t before = DAQ_TimingBreaks();
  int histBefore = ErrHist_Count();
  uint32_t t = 2000000;
  DAQ_AddSample(2, Word(1), 0, t);
  for (int i = 1; i <= 5; ++i) {
    t -= 40000;   // a second earlier than the newest sample
    DAQ_AddSample(2, Word(1), 0, t);
    EXPECT_EQ(DAQ_TimingBreaks(), before + i);
    DAQ_ReportTimingBreaks();
  }
  int reported = 0;
  // The limit of three applies to the running total, not to this test. Starting from 0 the breaks
  // 1 to 3 are reported; starting from 2 just one would be.
  for (int b = before + 1; b <= before + 5; ++b) reported += b <= 3 ? 1 : 0;
  EXPECT_EQ(ErrHist_Count() - histBefore, reported);
}

TEST_F(DaqTest, ReadChannelGivesTheBufferedSamplesAndPadsOnRequest) {
  // The first read takes what is buffered, the second asks for 200 values and has the rest padded.
  Compile("var\n float a[1000];\n float b[1000];\n int n;\n int m;\nendvar\n"
          "n = daq.read_channel(0, a);\nm = daq.read_channel(0, b, 0, 200);\n");
  DAQ_SetInterval(0, 0.001f);
  uint32_t t = 500000;
  for (int i = 0; i < 100; ++i) {
    float f = float(i);
    uint32_t w;
    // The sample word carries the float's bits, and the 1 passed as third argument goes with them;
    // integer samples pass 0. The spacing of 40 ticks matches the interval of 0.001 s, so each
    // call adds one sample.
    memcpy(&w, &f, 4);
    DAQ_AddSample(0, w, 1, t + uint32_t(i) * 40);
  }
  ASSERT_EQ(Count(0), 100);
  ASSERT_EQ(RunSlices(), 0);
  EXPECT_EQ(Int("n"), 100);
  EXPECT_EQ(Header("a")->len[0], 100);
  EXPECT_FLOAT_EQ(Floats("a")[99], 99.0f);
  EXPECT_FLOAT_EQ(Header("a")->t_sample, 0.001f);
  EXPECT_EQ(Int("m"), 200);
  EXPECT_FLOAT_EQ(Floats("b")[0], 0.0f);
  // Padding uses a marker value, so a script can tell missing samples from real zeros.
  for (int i = 100; i < 200; ++i) ASSERT_EQ(Floats("b")[i], SCRIPT_FLOAT_NODATA) << i;
  // Channel 8 stops the script with 45, and an int array as destination with 11.
  Compile("var\n float a[10];\nendvar\ndaq.read_channel(8, a);\n");
  EXPECT_EQ(RunSlices(), 45);
  Compile("var\n int k[10];\nendvar\ndaq.read_channel(0, k);\n");
  EXPECT_EQ(RunSlices(), 11);
}

TEST_F(DaqTest, DisplayNameGivesTheNewestSampleAndZeroForAnEmptyChannel) {
  DAQ_SetInterval(1, 0.01f);
  DAQ_AddSample(1, Word(42), 0, 90000);
  struct Case {
    const char* text;
    double value;
    int error;
  } cases[] = {{"daq[3]", 0.0, 0}, {"daq[1]", 42.0, 0}, {"daq[9]", 0.0, 0}, {"daq", 0.0, 2}};
  for (const Case& c : cases) {
    // The evaluator works on global state: it reads from IntpCursor, and an error left by the
    // previous case would be taken for this one's.
    IntpCursor = c.text;
    IntpErrorCode = 0;
    CalcArg(0);
    EXPECT_EQ(IntpErrorCode, c.error) << c.text;
    if (!c.error) {
      EXPECT_EQ(IntpResultType, 2) << c.text;
      EXPECT_DOUBLE_EQ(IntpResultDouble, c.value) << c.text;
    }
  }
}

TEST_F(DaqTest, MicrophoneBlocksAreAveragedDownToTheChannelRate) {
  DAQ_SetInterval(4, 0.001f);
  std::vector<int16_t> block(4096);
  // Each group of eight holds four times 100 and four times 300. Going from 8000 to 1000 samples
  // per second averages eight into one, giving 200, and 4096 inputs give about 512 outputs.
  for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(i % 8 < 4 ? 100 : 300);
  uint32_t start = 300000;
  DAQ_FeedAudio(4, block.data(), 4096, 1.0f / 8000, 0, start);
  EXPECT_NEAR(Count(4), 512, 2);
  int32_t out[8];
  ASSERT_EQ(DAQ_ReadWindow(4, 8, 0, nullptr, nullptr, DAQ_RD_NEWEST, ST_INT, out, 0), 8);
  for (int32_t v : out) EXPECT_EQ(v, 200);
  // One audio sample lasts 40000 / 8000 = 5 ticks, so this block starts exactly where the first
  // one ended and no gap has to be filled.
  DAQ_FeedAudio(4, block.data(), 4096, 1.0f / 8000, 0, start + 4096 * 5);
  EXPECT_NEAR(Count(4), 1024, 3);
}

// The audio thread writes while the terminal's thread reads windows: every value read is one that
// was written whole (the sanitizers watch the rest).
TEST_F(DaqTest, AWriterThreadAndAWindowReaderNeverShowATornSample) {
  // The interval equals the audio rate, so the samples are stored without averaging and keep their
  // two known values.
  DAQ_SetInterval(5, 1.0f / 8000);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<int16_t> block(4096);
    uint32_t t = 1000;
    for (int b = 0; b < 200; ++b) {
      // Each block holds a single value and neighbouring blocks differ in both bytes, so a sample
      // mixed from two writes would match neither.
      int16_t v = int16_t(b % 2 ? -12345 : 23456);
      for (int16_t& s : block) s = v;
      DAQ_FeedAudio(5, block.data(), 4096, 1.0f / 8000, 0, t);
      t += 4096 * 5;
    }
    done = true;
  });
  std::vector<int32_t> window(1024);
  int reads = 0;
  // At least ten reads are made even if the writer finishes first.
  while (!done || reads < 10) {
    int n = DAQ_ReadWindow(5, 1024, 0, nullptr, nullptr, DAQ_RD_NEWEST, ST_INT, window.data(), 0);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(window[size_t(i)] == -12345 || window[size_t(i)] == 23456) << window[size_t(i)];
    ++reads;
  }
  writer.join();
  // 200 blocks are 819200 samples, far more than the ring holds, so the count stays at the ring's
  // size.
  EXPECT_EQ(Count(5), DAQ_RING);
}

}  // namespace

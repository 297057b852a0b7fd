/*
 * Checks the status texts the shell shows and its choice of beeper simulation. The caption and
 * transfer-item tests compare returned strings exactly, while the beeper test swaps the
 * process-wide audio device factory and reads the outcome from the trace history, so the log must
 * be open and cleared first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/status_services.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "terminal/system/audio.h"

namespace {

TEST(StatusServices, ViewMenuCaptionsInBothLanguages) {
  EXPECT_STREQ(ChannelWord(1, 1), "channel");
  EXPECT_STREQ(ChannelWord(2, 1), "channels");
  EXPECT_STREQ(ChannelWord(0, 1), "channels");
  EXPECT_STREQ(ChannelWord(1, 49), "Kanal");
  EXPECT_STREQ(ChannelWord(2, 49), "Kan\xC3\xA4le");
  EXPECT_EQ(DiagramMemoryStatus(2, 1, false, 1), "Diagram channel memories: 2 channels in use, 1 channel 'running'.");
  EXPECT_EQ(DiagramMemoryStatus(1, 2, true, 49),
            "Diagramm-Kanalspeicher: 1 Kanal verwendet, 2 Kan\xC3\xA4le 'laufend', Diagramm pausiert.");
  // The last two arguments are the DAQ unit and the language; a unit of -1 drops the "with DAQ"
  // part. Channel 3 gets a '&' before its digit, channel 11 none.
  EXPECT_EQ(DiagramChannelCaption(3, "speed", 120, true, 2, 1), "Ch[&3] : speed, 120 samples buffered, running, with DAQ[2].");
  EXPECT_EQ(DiagramChannelCaption(0, "", 0, false, -1, 1), "Ch[&0] : empty, stopped.");
  EXPECT_EQ(DiagramChannelCaption(11, "", 0, true, -1, 49), "Ch[11] : leer, laufend.");
  EXPECT_EQ(GlobalArrayCaption(4, 3, 2, 1), "Global Array: Currently 4 row(s), 3 column(s), 2 component(s) ...");
}

TEST(StatusServices, TransferItemShowsOnlyChanges) {
  TransferItemShown shown;
  std::string text;
  EXPECT_TRUE(shown.Update(3, 1, 0, text));
  EXPECT_EQ(text, "Item 03.01.00");
  // Emptied so the text compared below can come only from the later calls.
  text.clear();
  EXPECT_FALSE(shown.Update(3, 1, 0, text));
  EXPECT_TRUE(shown.Update(3, 2, 0, text));
  EXPECT_EQ(text, "Item 03.02.00");
}

TEST(StatusServices, MidiBeeperWithoutADeviceLogsTheProblem) {
  Log_Open();
  TraceHist_Clear();
  AudioDeviceFactory none;
  none.makeSink = [] { return std::unique_ptr<AudioSink>(); };
  Audio_SetDeviceFactory(none);
  EXPECT_EQ(SetupBeeperSimulation(2), 0);
  EXPECT_FALSE(MidiBeep_IsOpen());
  char line[400];
  // The end index lies one past the newest entry. Adding the size before the modulo keeps the
  // index non-negative: end 0 gives TRACEHIST_SIZE - 1.
  TraceHist_FormatEntry((TraceHist_GetEndIndex() + TRACEHIST_SIZE - 1) % TRACEHIST_SIZE, line, sizeof line);
  EXPECT_NE(std::string(line).find("W: Problem: Could not open the MIDI Synth; can't simulate beeper."), std::string::npos)
      << line;
  Audio_SetDeviceFactory(AudioDeviceFactory{});
  EXPECT_EQ(SetupBeeperSimulation(2), 1);   // the null device in real time is a synthesizer too
  EXPECT_TRUE(MidiBeep_IsOpen());
  // Mode 1 succeeds without the synthesizer and closes the one mode 2 opened.
  EXPECT_EQ(SetupBeeperSimulation(1), 1);
  EXPECT_FALSE(MidiBeep_IsOpen());
  Log_Close();
}

}  // namespace

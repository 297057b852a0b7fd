/*
 * Checks the simulated inputs of the terminal: analog values computed from stimulus expressions,
 * the sources of the data acquisition channels, and the captions that show both. Expressions are
 * written to ToolSettings and take effect when SimulateAnalogInputs evaluates them.
 * SetDaqChannelSource changes the input masks in the general settings and the channel noted in a
 * variable's definition, and the captions are then built from that state. The fixture prepares
 * these globals before each test and puts settings, language and clock back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "platform/clock.h"
#include "shell/sim_inputs.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/var_update.h"
#include "tests/support/log_since.h"

namespace {
class SimInputs : public ::testing::Test {
protected:
  void SetUp() override {
    Log_Open();
    // A virtual clock keeps the real time of day out of the results.
    Plat_UseVirtualClock(true);
    InitSimulatorHost();
    SetDefaultTerminalConstants();
    // The order matters: the definitions are cleared and the inputs detached before variable 4
    // gets its name, and the channels are assigned last, from that clean state.
    VAR_ClearAll();
    APPL_GeneralSettings().DAQ_analog_inputs = 0;
    APPL_GeneralSettings().DAQ_digital_inputs = 0;
    APPL_GeneralSettings().DAQ_samples_per_second = 0;
    std::snprintf(VAR_GetDef(4)->name, sizeof VAR_GetDef(4)->name, "%s", "Speed");
    VAR_AssignDaqChannels();
    SetLanguage(1);
  }
  void TearDown() override {
    ToolSettings = ToolSettingsRec{};
    SetLanguage(1);
    Plat_UseVirtualClock(false);
    Log_Close();
  }
};

// Each input follows its expression; integer and float results scale the same, nothing is limited,
// and an expression that does not evaluate keeps the last value.
TEST_F(SimInputs, AnalogInputsFollowTheirStimuli) {
  // Percent are scaled to 1023 and the fraction is dropped: 75 gives 767.25, so 767, and 150 gives
  // 1534.5, so 1534. The rows depend on their order, because a broken expression shows the value
  // of the row before it, first 0 and later 1023.
  struct Case { const char* expr; int32_t expected; } cases[] = {
      {"75", 767}, {"75.0", 767}, {"150", 1534}, {"0", 0}, {"(1+", 0}, {"100", 1023}, {"(1+", 1023}};
  for (const Case& c : cases) {
    ToolSettings.SimAnalogInput[2] = c.expr;
    SimulateAnalogInputs();
    EXPECT_EQ(SimAnalogInputValue(2), c.expected) << c.expr;
  }
  // A broken expression is told once, not at every tick.
  ToolSettings.SimAnalogInput[2] = "(2+";
  // The mark is set before the first tick with the new broken text. That tick has to log
  // something, and the 50 after it must add nothing to the count.
  const int before = LogMark();
  SimulateAnalogInputs();
  const size_t once = LogLinesSince(before).size();
  EXPECT_GT(once, 0u);
  for (int i = 0; i < 50; ++i) SimulateAnalogInputs();
  EXPECT_EQ(LogLinesSince(before).size(), once);

  // The other inputs run their default stimuli around 50 %.
  EXPECT_NEAR(SimAnalogInputValue(0), 511, 60);
}

TEST_F(SimInputs, DaqSourcesAttachAndDetachTheirInputs) {
  const int ch = 0;
  ASSERT_EQ(SetDaqChannelSource(ch, "analog_in[0]"), 1);
  EXPECT_EQ(APPL_GeneralSettings().DAQ_analog_inputs, 1u);
  // The channel is looked up instead of assumed, since attaching an input goes by its mask bit and
  // need not land on the channel that was named.
  int32_t chAnalog = VAR_DaqAnalogChannel(0);
  ASSERT_GE(chAnalog, 0);
  EXPECT_EQ(DaqChannelSourceCode(chAnalog), 1000);

  // Texts that name nothing usable keep the old source.
  for (const char* bad : {"analog_in[5]", "digital_in[", "", "NoSuchVar", "pulse_counter[9]"})
    EXPECT_EQ(SetDaqChannelSource(chAnalog, bad), 0) << bad;
  EXPECT_EQ(DaqChannelSourceCode(chAnalog), 1000);

  // A variable replacing analog_in[0] clears its mask bit and records the variable on that channel.
  ASSERT_EQ(SetDaqChannelSource(chAnalog, "Speed"), 1);
  EXPECT_EQ(APPL_GeneralSettings().DAQ_analog_inputs, 0u);
  EXPECT_EQ(VAR_GetDef(4)->daqChannel, chAnalog);
  // A variable's code is its index plus one, so variable 4 gives 5. This leaves 0 free for a
  // channel without a source.
  EXPECT_EQ(DaqChannelSourceCode(chAnalog), 5);

  ASSERT_EQ(SetDaqChannelSource(1, "digital_in[2]"), 1);
  // Input 2 is bit 2 of the mask, value 4. Its code counts up from 1010, giving 1012.
  EXPECT_EQ(APPL_GeneralSettings().DAQ_digital_inputs, 4u);
  EXPECT_EQ(DaqChannelSourceCode(VAR_DaqDigitalChannel(2)), 1012);

  // Each pair is checked in both directions, so the text shown for a channel can be read back to
  // the same code.
  struct Text { const char* text; int32_t code; } texts[] = {
      {"mic_in", 1008}, {"frequency_in[3]", 1017}, {"pulse_counter[0]", 1018}, {"digital_in[3]", 1013}};
  for (const Text& t : texts) {
    EXPECT_EQ(DaqSourceFromText(t.text), t.code) << t.text;
    EXPECT_EQ(DaqSourceText(t.code), t.text);
  }
  EXPECT_EQ(DaqSourceText(0), "");
}

TEST_F(SimInputs, CaptionsInEnglishGermanAndFrench) {
  ToolSettings.SimAnalogInput[0] = "75";
  ToolSettings.SimAnalogInput[1] = "0";
  ToolSettings.SimAnalogInput[2] = "100";
  ToolSettings.SimAnalogInput[3] = "150";
  // The captions show the computed values and not the expressions alone, so the new stimuli have
  // to be evaluated first.
  SimulateAnalogInputs();
  SetDaqChannelSource(0, "Speed");
  SetDaqChannelSource(1, "digital_in[2]");
  APPL_GeneralSettings().DAQ_samples_per_second = 100;

  SimInputCaptions c = BuildSimInputCaptions();
  EXPECT_EQ(c.memoryCard, "Simulated memory ca&rd: Inserted");
  EXPECT_EQ(c.analogMenu, "Simulated a&nalog inputs: 75 % , 0 % , 100 % , 150 % ");
  EXPECT_EQ(c.analogItem[0], "analog_in[0] : 75 %\t Stimulus: 75");
  EXPECT_EQ(c.daqMenu, "Data acquisition Unit: 100 Samples/s, Speed, DIn[2]");
  EXPECT_EQ(c.daqRateItem, "Sample rate: 100 Samples/s");
  // Just the beginning is compared, because the rest of the line holds readings and a sample
  // count. The & marks the menu's shortcut key and is part of the caption.
  EXPECT_EQ(c.daqItem[0].rfind("DAQ Ch[&0] : Speed, ", 0), 0u) << c.daqItem[0];
  EXPECT_NE(c.daqItem[0].find(" samples buffered"), std::string::npos) << c.daqItem[0];
  EXPECT_EQ(c.daqItem[7].rfind("DAQ Ch[&7] : unused", 0), 0u);

  // The memory card item toggles its caption at each click.
  EXPECT_EQ(ToggleSimMemoryCard(), 0);
  EXPECT_EQ(BuildSimInputCaptions().memoryCard, "Simulated memory ca&rd: REMOVED");
  EXPECT_EQ(ToggleSimMemoryCard(), 1);
  EXPECT_EQ(BuildSimInputCaptions().memoryCard, "Simulated memory ca&rd: Inserted");

  ASSERT_EQ(SetLanguage(49), 1);
  // A rate of 0 means automatic, which the captions spell out instead of showing a number.
  APPL_GeneralSettings().DAQ_samples_per_second = 0;
  c = BuildSimInputCaptions();
  EXPECT_EQ(c.memoryCard, "Simulierte Speicher&karte: Eingesetzt");
  EXPECT_EQ(c.analogMenu.rfind("Simulierte &Analog-Eing\xC3\xA4nge: 75 % ", 0), 0u);
  EXPECT_EQ(c.daqMenu, "Datenerfassungseinheit: SR=Auto, Speed, DIn[2]");
  EXPECT_EQ(c.daqRateItem, "Abtastrate: Automatisch");
  EXPECT_EQ(c.daqItem[7].rfind("DAQ Ch[&7] : nicht verwendet", 0), 0u);
  // Channel 9 is beyond the last one and is limited to 7.
  EXPECT_EQ(DaqSourceDialogTexts(9).caption, "Quelle f\xC3\xBCr DAQ-Kanal [7]");

  ASSERT_EQ(SetLanguage(33), 1);
  // Captions keep the language they were built in, so they are built again after the switch, while
  // the sources set above still apply.
  c = BuildSimInputCaptions();
  EXPECT_EQ(c.memoryCard, "Carte mémoire &simulée : insérée");
  EXPECT_EQ(c.analogMenu.rfind("&Entrées analogiques simulées : 75 % ", 0), 0u) << c.analogMenu;
  EXPECT_EQ(c.daqMenu, "Unité d'acquisition de données : SR=Auto, Speed, DIn[2]");
  EXPECT_EQ(c.daqRateItem, "Fréquence d'échantillonnage : automatique");
  EXPECT_EQ(c.daqItem[7].rfind("DAQ Ch[&7] : non utilisé", 0), 0u) << c.daqItem[7];
  EXPECT_EQ(AnalogInputDialogTexts(1).caption, "Entrée analogique simulée [1]");
  EXPECT_EQ(DaqSourceDialogTexts(2).caption, "Source du canal DAQ [2]");
  EXPECT_EQ(DaqRateDialogTexts().caption, "Fréquence d'échantillonnage de l'acquisition");
  SetLanguage(1);
}
}  // namespace

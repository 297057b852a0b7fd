// The main window's creation hands the stored CAN simulator file to the simulator, which loads it.
#include <gtest/gtest.h>

#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "can/can_simulator.h"
#include "gui_test_support.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"

TEST(CanSimStart, StoredDefinitionsAreLoadedWhenTheToolStarts) {
  std::string folder = UseTemporaryUserFolders("cansim_start");
  std::string csv = folder + "/sim.csv";
  std::ofstream(csv) << "CANSimulatorOptions=1\r\n"
                        "# CAN Signal Definitions: Name, Value, Stimulus, Cycle/ms, MessageID, BusNr, LSBit, nBits\r\n"
                        "\"Speed\",3,\"\",0,\"0x123\",1,0,8,\"I\",\"U\",1,0,0,255,\r\n"
                        "\"Gear\",,\"\",0,\"0x124\",1,0,8,\"I\",\"U\",1,0,0,7,\r\n";
  std::ofstream(ToolSettings_Path()) << "[LastSession]\nCANSimulatorConfig=" << csv << "\nCANSimulatorOptions=3\n";
  ToolSettings = ToolSettingsRec();
  CanSim.signalCount = 0;
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  EXPECT_STREQ(CanSim.path, csv.c_str());
  ASSERT_EQ(CanSim.signalCount, 2);
  EXPECT_STREQ(CanSim.signalDefs[1].varName, "Gear");
  EXPECT_EQ(CanSim.value[0], 3);
  EXPECT_EQ(CanSim.options, 1) << "the file's options";
  APPL_Modified() = 0;   // a flag left by an earlier case would ask to save on closing
  MainForm->close();
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

// A set-up made in the generator's window is there again after a restart: leaving the tool with the
// window open asks to save it, and the default file goes into the user's data folder (not onto the
// simulated memory card, which scripts and web pages see) even when that folder does not exist yet.
TEST(CanSimStart, TheGeneratorsSetUpIsThereAfterARestart) {
  std::string folder = UseTemporaryUserFolders("cansim_restart");
  const std::string card = folder + "/sim_mc";
  setenv("XDG_DATA_HOME", (folder + "/not yet made").c_str(), 1);
  std::ofstream(ToolSettings_Path()) << "[Directories]\nSimulatedMC=" << card << "\n";
  ToolSettings = ToolSettingsRec();
  ReadEarlySettings(ToolSettings_Path());
  ToolSettings.DontCareAboutAdminPrivileges = 1;
  CreateApplicationForms();
  MainForm->Timer1->stop();
  ASSERT_STREQ(CanSim.path, (folder + "/not yet made/vistrel/CANsimulatorConfig.csv").c_str());
  ASSERT_EQ(CanSim_ShowWindow(), 1);
  CanSim.signalCount = 1;
  CANdbFileDef& d = CanSim.signalDefs[0];
  d = CANdbFileDef{};
  std::snprintf(d.varName, sizeof d.varName, "Speed");
  d.idWord = 0x123;
  d.bus = 1;
  d.nbits = 8;
  d.byteOrder = 'I';
  d.type = 'U';
  d.factor = 1;
  d.maximum = 255;
  d.cycle = 100;
  std::snprintf(CanSim.stimulus[0], sizeof CanSim.stimulus[0], "isin(tsim_ms/1)");
  CanSim.modified = 1;
  static std::vector<std::string> asked;
  asked.clear();
  MsgBox_SetPresenter([](const MsgBoxRequest& r) {
    asked.push_back(r.text);
    return IDYES;
  });
  APPL_Modified() = 0;
  MainForm->close();
  DestroyApplicationForms();
  MsgBox_SetPresenter(nullptr);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind("The CAN-Simulation has been modified.", 0), 0u) << asked[0];

  // The next start: the window opens again, with the signal as it was set up.
  CanSim.signalCount = 0;
  ToolSettings = ToolSettingsRec();
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  ASSERT_EQ(CanSim.signalCount, 1);
  EXPECT_STREQ(CanSim.signalDefs[0].varName, "Speed");
  EXPECT_EQ(CanSim.signalDefs[0].cycle, 100);
  EXPECT_STREQ(CanSim.stimulus[0], "isin(tsim_ms/1)");
  EXPECT_TRUE(ToolSettings.CANSimulatorOptions & 4) << "remembered as open";
  APPL_Modified() = 0;
  CanSim.modified = 0;
  MainForm->close();
  DestroyApplicationForms();
  ToolSettings = ToolSettingsRec();   // the window remembered as open must not open in later tests
  EXPECT_FALSE(std::filesystem::exists(card + "/CANsimulatorConfig.csv"));
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(folder);
}

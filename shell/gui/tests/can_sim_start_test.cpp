// The main window's creation hands the stored CAN simulator file to the simulator, which loads it.
#include <gtest/gtest.h>

#include <QTimer>

#include <filesystem>
#include <fstream>

#include "can/can_simulator.h"
#include "gui_test_support.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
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

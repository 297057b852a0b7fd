// The replay window: opened by a log, its option fields, Play with the real 5 ms timer thread, the
// messages of the two buttons that are not available, and closing with the main window's end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "can/can_replay.h"
#include "can/can_simulator.h"
#include "can/ucan_layer.h"
#include "gui_test_support.h"
#include "shell/gui/can_replay_form.h"
#include "shell/gui/can_simulator_form.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"

TEST(CanReplayForm, OpensOnALogPlaysItAndKeepsItsOptions) {
  std::string folder = UseTemporaryUserFolders("can_replay_form");
  std::string log = folder + "/drive.asc";
  {
    std::ofstream out(log);
    out << "date x\nbase hex  timestamps absolute\n";
    for (int i = 0; i < 400; ++i) out << 0.001 * i << " 1 " << std::hex << (0x100 + i % 16) << std::dec << " Rx d 1 01\n";
  }
  ToolSettings = ToolSettingsRec();
  ToolSettings.LogfilePlayerRejectList = "Tx";
  CreateApplicationForms();
  MainForm->Timer1->stop();
  QMenu* tools = MainForm->Tools1;
  ASSERT_NE(tools, nullptr);
  EXPECT_NE(tools->findChild<QAction*>("PlayCANLogfile"), nullptr);

  ASSERT_EQ(CanReplay_OpenFile(log.c_str()), 1);
  ASSERT_NE(CanReplayForm, nullptr);
  EXPECT_TRUE(CanReplayForm->isVisible());
  EXPECT_EQ(CanReplayForm->Ed_Filename->text().toStdString(), log);
  EXPECT_EQ(CanReplayForm->windowTitle(), "Logfile Replay");
  EXPECT_EQ(CanReplayForm->Ed_Reject->text(), "Tx");
  EXPECT_EQ(CanReplayForm->Ed_SourceChannelsForBus1->text(), "1");

  // Option fields: "3, 4" and an empty bus 2 field, taken back into the options and the settings.
  CanReplayForm->Ed_SourceChannelsForBus1->setText("3, 4");
  CanReplayForm->Ed_SourceChannelsForBus2->setText("");
  CanReplayForm->ApplySettings();
  EXPECT_EQ(CanReplay_Options.ChannelsForBus1[1], 4);
  EXPECT_EQ(CanReplay_Options.ChannelsForBus2[0], 2);
  EXPECT_EQ(ToolSettings.LogfilePlayerChannels[0][0], 3);
  CanReplayForm->Ed_SourceChannelsForBus1->setText("1");
  CanReplayForm->ApplySettings();

  // Play: the timer thread's ticks hand the frames over and the caption follows the state.
  CanReplayForm->Chk_LoopMode->setChecked(false);
  uint16_t before = UCAN_RxCount;
  QTest::mouseClick(CanReplayForm->Btn_Play, Qt::LeftButton);
  WaitUntil([] { return CanReplayForm->windowTitle() == "Logfile PAUSED"; });
  EXPECT_EQ(uint16_t(UCAN_RxCount - before), 400);
  EXPECT_EQ(CanReplayForm->windowTitle().toStdString(), "Logfile PAUSED");   // the end without loop mode
  // Played to its end: no frame time any more (never the unset marker), and the statistics count the frames.
  EXPECT_EQ(CanReplayForm->Lab_Time->text().toStdString(), "");
  EXPECT_TRUE(CanReplayForm->Lab_Statistics->text().startsWith("Frames played: 400\n"))
      << CanReplayForm->Lab_Statistics->text().toStdString();
  EXPECT_TRUE(CanReplayForm->Lab_Pos->text().endsWith(" kB"));

  // A file that gives no frames: the Statistics tab says why, the whole reason.
  std::string other = folder + "/other.trc";
  std::ofstream(other) << ";$FILEVERSION=2.1\n;\n      1       1.500 DT     0123 Rx 2  01 02\n";
  ASSERT_EQ(CanReplay_OpenFile(other.c_str()), 1);
  QTest::mouseClick(CanReplayForm->Btn_Play, Qt::LeftButton);
  WaitUntil([] { return CanReplayForm->Lab_Statistics->text().contains("No frames"); });
  EXPECT_TRUE(CanReplayForm->Lab_Statistics->text().endsWith(
      "No frames: it is a trace file of version 2.1, whose lines this player does not read (it reads trace lines "
      "with \"Rx\" or \"Tx\" behind the time)."))
      << CanReplayForm->Lab_Statistics->text().toStdString();
  QTest::mouseClick(CanReplayForm->Btn_Stop, Qt::LeftButton);

  static std::string shown;
  MsgBox_SetPresenter([](const MsgBoxRequest& r) {
    shown += r.caption + ": " + r.text + "\n";
    return 1;
  });
  QTest::mouseClick(CanReplayForm->Btn_FFwd, Qt::LeftButton);
  QTest::mouseClick(CanReplayForm->Btn_Record, Qt::LeftButton);
  EXPECT_EQ(shown, "CAN Log Recorder: Sorry, this function has not been implemented yet.\n"
                   "CAN Log Recorder: Sorry, this function has not been implemented yet.\n");
  MsgBox_SetPresenter(nullptr);

  MainForm->close();
  DestroyApplicationForms();
  EXPECT_EQ(CanReplayForm, nullptr);
  EXPECT_FALSE(CanReplay_FileOpen());
  std::filesystem::remove_all(folder);
}

// The replay window stays on top: the save question of the CAN simulator at Exit would open behind
// it with its buttons covered. The box stays on top too and comes up in front; its buttons answer.
TEST(CanReplayForm, TheSaveQuestionAtExitComesUpInFrontOfTheOpenReplayWindow) {
  std::string folder = UseTemporaryUserFolders("can_replay_box");
  std::string log = folder + "/drive.asc";
  {
    std::ofstream out(log);
    out << "date x\nbase hex  timestamps absolute\n0.001 1 100 Rx d 1 01\n";
  }
  ToolSettings = ToolSettingsRec();
  CreateApplicationForms();
  MainForm->Timer1->stop();
  MsgBoxWindow_Install();
  CanSim_ShowWindow();
  ASSERT_NE(CANSimulatorForm, nullptr);
  CANSimulatorForm->Timer1->stop();
  for (bool replayOpen : {false, true}) {
    if (replayOpen) ASSERT_EQ(CanReplay_OpenFile(log.c_str()), 1);
    ASSERT_EQ(CanReplayForm && CanReplayForm->isVisible(), replayOpen);
    CanSim.modified = 1;
    bool onTop = false;
    QString text;
    WhenModalShows([&](QWidget* box) {
      onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
      text = static_cast<QMessageBox*>(box)->text();
      ClickButton(box, "No");
    });
    EXPECT_TRUE(CANSimulatorForm->FormCloseQuery()) << replayOpen;
    EXPECT_TRUE(text.startsWith("The CAN-Simulation has been modified.")) << text.toStdString();
    EXPECT_EQ(onTop, replayOpen);   // without a window on top the box is an ordinary one
    EXPECT_EQ(CanSim.modified, 0);
  }
  MsgBox_SetPresenter([](const MsgBoxRequest&) { return IDNO; });   // nothing is saved at the end
  MainForm->close();
  DestroyApplicationForms();
  MsgBox_SetPresenter(nullptr);
  std::filesystem::remove_all(folder);
}

// can_replay_form.h — the small always-on-top window that plays a CAN log into the simulated
// terminal: file, player buttons, options and the lag display. A 5 ms timer thread only posts a tick
// event (never more than one outstanding); all work runs in ReplayTick on the GUI thread.
#pragma once
#include <QWidget>
#include <atomic>
#include <thread>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTabWidget;
class QToolButton;

constexpr int WM_REPLAY_TICK = 1149;

class TCanReplayForm : public QWidget {
  Q_OBJECT
public:
  explicit TCanReplayForm(QWidget* parent = nullptr);
  ~TCanReplayForm() override;

  QTabWidget* PageControl;
  QLineEdit* Ed_Filename;
  QLabel* Lab_NowPlaying;
  QLabel* Lab_Pos;
  QLabel* Lab_Time;
  QLabel* Lab_Statistics;   // the frames played, on the tab "Statistics"
  QSlider* TB_Pos;
  QToolButton* Btn_Play;
  QToolButton* Btn_Pos1;
  QToolButton* Btn_FFwd;
  QToolButton* Btn_Stop;
  QToolButton* Btn_Record;
  QToolButton* Btn_Help;
  QCheckBox* Chk_LoopMode;
  QCheckBox* Chk_DontShow;
  QCheckBox* Chk_SendToCAN;
  QLineEdit* Ed_SourceChannelsForBus1;
  QLineEdit* Ed_SourceChannelsForBus2;
  QLineEdit* Ed_Reject;

  int Updating = 0;
  int TickCount = 0;
  int ShownState = 0;

  void FormCreate();
  void FormActivate();
  void FormClose();
  void ApplySettings();
  void Btn_PlayClick();
  void Btn_StopClick();
  void Btn_Pos1Click();
  void Btn_FFwdClick();
  void Btn_RecordClick();
  void Btn_HelpClick();
  void Ed_FilenameDblClick();
  void ReplayTick();
  void RefreshDisplay();

protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};
extern TCanReplayForm* CanReplayForm;

int  CanReplay_ShowWindow();
int  CanReplay_StartTimer(TCanReplayForm* window, int periodMs);
void CanReplay_StopTimer();
void CanReplay_InstallWindow();   // the reader's and player's window hooks
// The Tools menu's "Play CAN logfile": asks for a log and opens it in the replay.
void PlayCanLogfileDialog(QWidget* parent);

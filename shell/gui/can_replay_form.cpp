/*
 * Runs the replay window and the clock behind it. A timer thread posts tick events, event() hands
 * them to ReplayTick on the GUI thread, and that advances the replay, now and then refreshes the
 * labels, and arms the next tick. Options travel from ToolSettings to CanReplay_Options and on to
 * the edit fields, and ApplySettings carries them back the same way. The file-wide timer and
 * CanReplayForm are shared by the form and the free functions, so the thread has to be stopped
 * before its window is deleted. CanReplay_InstallWindow puts the show, file name and close
 * functions into the hooks through which other code reaches the window.
 */
#include "shell/gui/can_replay_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <algorithm>
#include <ctime>

#include "can/can_replay.h"
#include "platform/ini_file.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

TCanReplayForm* CanReplayForm = nullptr;

namespace {
// The settings section in which FormClose writes "Left" and "Top" and from which FormCreate reads
// them.
constexpr const char* kSection = "CanPlayerWindow";

// The periodic timer: a thread that sleeps to absolute deadlines of the monotonic clock and posts
// the tick event the GUI thread left for it, if there is one. The GUI thread makes the next event
// after each tick, so ticks never pile up; the event is made on the GUI thread, which alone reads it,
// and passes to the timer thread through the atomic pointer.
struct ReplayTimer {
  std::thread thread;
  // Cleared by CanReplay_StopTimer; the thread looks at it before and after each sleep.
  std::atomic<bool> running{false};
  // Whoever exchanges the pointer out owns the event. Once posted it belongs to Qt, which deletes
  // it after delivery.
  std::atomic<QEvent*> nextTick{nullptr};
  // This and periodMs are plain fields without a lock: they are written before the thread starts,
  // and window is cleared after it was joined.
  TCanReplayForm* window = nullptr;
  int periodMs = 5;
} timer;

// On the GUI thread: the timer thread may post one tick again.
void LeaveNextTick() {
  // The exchange returns an event the thread has not yet taken, or null. Deleting it here keeps a
  // tick that is armed twice from leaking.
  delete timer.nextTick.exchange(new QEvent(QEvent::Type(WM_REPLAY_TICK)));
}

// Ends when running is cleared. It touches no widget and no replay state; its one effect is the
// posted event.
void TimerThread() {
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  // Nanoseconds, so 5 ms gives 5,000,000.
  const long period = long(timer.periodMs) * 1'000'000L;
  while (timer.running.load()) {
    next.tv_nsec += period;
    // tv_nsec has to stay below one second or clock_nanosleep rejects the time. 998,000,000 +
    // 5,000,000 becomes 3,000,000 and one second more; the loop also covers periods longer than a
    // second.
    while (next.tv_nsec >= 1'000'000'000L) {
      next.tv_nsec -= 1'000'000'000L;
      ++next.tv_sec;
    }
    // An absolute deadline keeps the time spent in the loop itself from adding to the period.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    // A thread that was held up starts its deadlines from now instead of firing to catch up.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // With a 5 ms period, waking 3 ms late keeps the old grid of deadlines, while waking 7 ms late
    // makes the next deadline 5 ms from now.
    if ((now.tv_sec - next.tv_sec) * 1'000'000'000L + (now.tv_nsec - next.tv_nsec) > period) next = now;
    // The stop may have come during the sleep, and then no further tick may be posted.
    if (!timer.running.load()) break;
    // Null means the GUI thread has not finished the last tick; this deadline then passes without
    // an event.
    if (QEvent* tick = timer.nextTick.exchange(nullptr)) QCoreApplication::postEvent(timer.window, tick);
  }
}

// The channel lists and the reject list live in the tool settings; the options are copied in
// when the window is made and back when they change.
void OptionsFromSettings() {
  for (int i = 0; i < 4; ++i) {
    CanReplay_Options.ChannelsForBus1[i] = ToolSettings.LogfilePlayerChannels[0][i];
    CanReplay_Options.ChannelsForBus2[i] = ToolSettings.LogfilePlayerChannels[1][i];
  }
  // snprintf cuts a longer list to the buffer and still terminates it.
  std::snprintf(CanReplay_Options.RejectList, sizeof CanReplay_Options.RejectList, "%s",
                ToolSettings.LogfilePlayerRejectList.c_str());
}

// Changes the settings in memory; nothing is written to the settings file here.
void OptionsToSettings() {
  for (int i = 0; i < 4; ++i) {
    ToolSettings.LogfilePlayerChannels[0][i] = CanReplay_Options.ChannelsForBus1[i];
    ToolSettings.LogfilePlayerChannels[1][i] = CanReplay_Options.ChannelsForBus2[i];
  }
  ToolSettings.LogfilePlayerRejectList = CanReplay_Options.RejectList;
}

// The text shown here is what ApplySettings later gives to CanReplay_ParseChannelField, so the two
// formats have to match.
QString ChannelText(const int32_t list[4]) {
  char text[64];
  CanReplay_FormatChannelField(list, text, sizeof text);
  return QString::fromLatin1(text);
}

QToolButton* PlayerButton(QWidget* parent, const char* name, const char* hint, QStyle::StandardPixmap icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setAutoRaise(true);
  return b;
}
}  // namespace

TCanReplayForm::TCanReplayForm(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("CanReplayForm");
  setWindowTitle(QString::fromUtf8(TranslateString("Logfile Replay")));
  auto* layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  layout->addWidget(PageControl);

  auto* player = new QWidget;
  auto* pl = new QGridLayout(player);
  Ed_Filename = new QLineEdit(player);
  Ed_Filename->setObjectName("Ed_Filename");
  Ed_Filename->setToolTip("double-click to select file");
  // QLineEdit has no signal for a double click, so eventFilter picks it out of the events of this
  // field.
  Ed_Filename->installEventFilter(this);
  pl->addWidget(Ed_Filename, 0, 0, 1, 3);
  Lab_NowPlaying = new QLabel(player);
  Lab_NowPlaying->setObjectName("Lab_NowPlaying");
  Lab_Pos = new QLabel(player);
  Lab_Pos->setObjectName("Lab_Pos");
  Lab_Time = new QLabel(player);
  Lab_Time->setObjectName("Lab_Time");
  pl->addWidget(Lab_NowPlaying, 1, 0);
  pl->addWidget(Lab_Pos, 1, 1);
  pl->addWidget(Lab_Time, 1, 2);
  TB_Pos = new QSlider(Qt::Horizontal, player);
  TB_Pos->setObjectName("TB_Pos");
  TB_Pos->setRange(0, 100);
  TB_Pos->setEnabled(false);   // shows the position only
  pl->addWidget(TB_Pos, 2, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  Btn_Play = PlayerButton(player, "Btn_Play", "Play", QStyle::SP_MediaPlay);
  Btn_Pos1 = PlayerButton(player, "Btn_Pos1", "Rewind", QStyle::SP_MediaSkipBackward);
  Btn_FFwd = PlayerButton(player, "Btn_FFwd", "Fast Forward", QStyle::SP_MediaSeekForward);
  Btn_Stop = PlayerButton(player, "Btn_Stop", "Stop", QStyle::SP_MediaStop);
  Btn_Record = PlayerButton(player, "Btn_Record", "Record", QStyle::SP_DialogYesButton);
  Btn_Help = PlayerButton(player, "Btn_Help", "Help", QStyle::SP_DialogHelpButton);
  for (QToolButton* b : {Btn_Play, Btn_Pos1, Btn_FFwd, Btn_Stop, Btn_Record, Btn_Help}) buttons->addWidget(b);
  buttons->addStretch(1);
  pl->addLayout(buttons, 3, 0, 1, 3);
  PageControl->addTab(player, "Player");

  auto* options = new QWidget;
  auto* ol = new QGridLayout(options);
  Chk_LoopMode = new QCheckBox("Loop mode", options);
  Chk_LoopMode->setObjectName("Chk_LoopMode");
  Chk_LoopMode->setToolTip("when finished, start again");
  Chk_DontShow = new QCheckBox("don't show messages in TX window", options);
  Chk_DontShow->setObjectName("Chk_DontShow");
  Chk_SendToCAN = new QCheckBox("send messages to the 'real' CAN bus", options);
  Chk_SendToCAN->setObjectName("Chk_SendToCAN");
  ol->addWidget(Chk_LoopMode, 0, 0, 1, 2);
  ol->addWidget(Chk_DontShow, 1, 0, 1, 2);
  ol->addWidget(Chk_SendToCAN, 2, 0, 1, 2);
  // Takes the member pointer by reference because it creates the edit itself. editingFinished
  // comes with Return or when the focus leaves, so half-typed lists are not parsed.
  auto field = [&](QLineEdit*& e, const char* name, const char* label, const char* hint, int row) {
    auto* l = new QLabel(label, options);
    e = new QLineEdit(options);
    e->setObjectName(name);
    if (hint) e->setToolTip(hint);
    ol->addWidget(l, row, 0);
    ol->addWidget(e, row, 1);
    connect(e, &QLineEdit::editingFinished, this, &TCanReplayForm::ApplySettings);
  };
  field(Ed_SourceChannelsForBus1, "Ed_SourceChannelsForBus1", "Source channels for 'Bus 1' :",
        "list of channels from the (Vector-ASC) logfile", 3);
  field(Ed_SourceChannelsForBus2, "Ed_SourceChannelsForBus2", "Source channels for 'Bus 2' :", nullptr, 4);
  field(Ed_Reject, "Ed_Reject", "Reject (Rx,Tx, id) :",
        "list of hex message IDs (with prefix 0x) to be suppressed during playback", 5);
  // The same limit that ApplySettings puts on the text.
  Ed_Reject->setMaxLength(255);
  PageControl->addTab(options, "Options");
  auto* statistics = new QWidget;
  Lab_Statistics = new QLabel(statistics);
  Lab_Statistics->setObjectName("Lab_Statistics");
  Lab_Statistics->setProperty("Tag", 16);   // the player's own counts
  Lab_Statistics->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  (new QVBoxLayout(statistics))->addWidget(Lab_Statistics, 1);
  PageControl->addTab(statistics, "Statistics");

  // clicked comes from the user alone. toggled would also fire when FormActivate sets the boxes
  // from the options.
  for (QCheckBox* c : {Chk_LoopMode, Chk_DontShow, Chk_SendToCAN})
    connect(c, &QCheckBox::clicked, this, &TCanReplayForm::ApplySettings);
  connect(Btn_Play, &QToolButton::clicked, this, &TCanReplayForm::Btn_PlayClick);
  connect(Btn_Stop, &QToolButton::clicked, this, &TCanReplayForm::Btn_StopClick);
  connect(Btn_Pos1, &QToolButton::clicked, this, &TCanReplayForm::Btn_Pos1Click);
  connect(Btn_FFwd, &QToolButton::clicked, this, &TCanReplayForm::Btn_FFwdClick);
  connect(Btn_Record, &QToolButton::clicked, this, &TCanReplayForm::Btn_RecordClick);
  connect(Btn_Help, &QToolButton::clicked, this, &TCanReplayForm::Btn_HelpClick);
  // Has to stay last, as it fills widgets created above.
  FormCreate();
}

TCanReplayForm::~TCanReplayForm() {
  // Another window may have taken over the timer, and then it is left running. Otherwise the
  // thread must be joined now, before it can post to a destroyed object.
  if (timer.window == this) CanReplay_StopTimer();
  if (CanReplayForm == this) CanReplayForm = nullptr;
}

void TCanReplayForm::FormCreate() {
  // ApplySettings returns at once while this is not zero, so filling the fields cannot write
  // half-filled values back to the options.
  ++Updating;
  OptionsFromSettings();
  Ed_Filename->setText(QString::fromLocal8Bit(CanReplay_FileName));
  int left = x(), top = y();
  IniFile& ini = ToolSettings_File();
  // Only a place kept in the settings is taken; without one the window opens beside the main window.
  if (ini.ValueExists(kSection, "Left") || ini.ValueExists(kSection, "Top")) {
    // The present position is the default, so if one of the two keys is missing that coordinate
    // stays as it is.
    left = ini.ReadInteger(kSection, "Left", left);
    top = ini.ReadInteger(kSection, "Top", top);
    // On a desktop from 0 to 1920 the left edge ends up between -5 and 1888, which leaves a strip
    // to grab even if the place was saved on a larger screen. On a very small desktop the outer
    // max wins.
    left = std::max(DesktopArea.left - 5, std::min(left, DesktopArea.right - 32));
    top = std::max(DesktopArea.top - 5, std::min(top, DesktopArea.bottom - 32));
    move(left, top);
  }
  Updating = 0;
}

// Runs each time the window is activated, not just the first time: it reloads the fields from
// CanReplay_Options and restarts the timer.
void TCanReplayForm::FormActivate() {
  ++Updating;
  Lab_NowPlaying->setText(QFileInfo(QString::fromLocal8Bit(CanReplay_FileName)).fileName());
  Lab_Pos->setText(QString::number(CanReplay_ReadPosition() / 1024));
  Chk_LoopMode->setChecked(CanReplay_Options.LoopMode != 0);
  Chk_DontShow->setChecked(CanReplay_Options.DontShowInTxWindow != 0);
  Ed_SourceChannelsForBus1->setText(ChannelText(CanReplay_Options.ChannelsForBus1));
  Ed_SourceChannelsForBus2->setText(ChannelText(CanReplay_Options.ChannelsForBus2));
  Ed_Reject->setText(QString::fromLatin1(CanReplay_Options.RejectList));
  // Counting from zero, the first display refresh comes with the 31st tick, after about 155 ms.
  TickCount = 0;
  CanReplay_StartTimer(this, 5);
  Updating = 0;
}

// Reached through closeEvent, or directly from CloseWindow when the window is hidden. The form
// object survives it and can be shown again.
void TCanReplayForm::FormClose() {
  // Comes before the file is closed and also drops a tick already posted, so none arrives
  // afterwards.
  CanReplay_StopTimer();
  CanReplay_CloseFile();
  if (RunningAsAdmin || ToolSettings.DontCareAboutAdminPrivileges) {
    IniFile& ini = ToolSettings_File();
    ini.WriteInteger(kSection, "Left", x());
    ini.WriteInteger(kSection, "Top", y());
    ini.Save(ToolSettings_Path());   // the tool's own save may have run before this window closed
  }
}

// Reads all fields at once, whichever of them changed, and passes the result on to the settings.
void TCanReplayForm::ApplySettings() {
  if (Updating) return;
  CanReplay_Options.LoopMode = Chk_LoopMode->isChecked() ? 1 : 0;
  CanReplay_Options.DontShowInTxWindow = Chk_DontShow->isChecked() ? 1 : 0;
  // The temporary byte array lives until the end of the whole call, so the pointer from constData
  // stays valid for the parser.
  CanReplay_ParseChannelField(Ed_SourceChannelsForBus1->text().left(80).toLatin1().constData(),
                              CanReplay_Options.ChannelsForBus1, 1);
  CanReplay_ParseChannelField(Ed_SourceChannelsForBus2->text().left(80).toLatin1().constData(),
                              CanReplay_Options.ChannelsForBus2, 2);
  std::snprintf(CanReplay_Options.RejectList, sizeof CanReplay_Options.RejectList, "%s",
                Ed_Reject->text().left(255).toLatin1().constData());
  OptionsToSettings();
}

void TCanReplayForm::Btn_PlayClick() {
  // Clicking a tool button does not take the focus from an edit field, so text just typed may not
  // have been applied yet.
  ApplySettings();
  CanReplay_Play();
}

void TCanReplayForm::Btn_StopClick() { CanReplay_Stop(); }

void TCanReplayForm::Btn_Pos1Click() { CanReplay_Rewind(); }

void TCanReplayForm::Btn_FFwdClick() {
  ShowMsgBox("Sorry, this function has not been implemented yet.", "CAN Log Recorder", MB_OK);
}

void TCanReplayForm::Btn_RecordClick() { Btn_FFwdClick(); }

void TCanReplayForm::Btn_HelpClick() { OpenHelpTopic(330); }

void TCanReplayForm::Ed_FilenameDblClick() {
  // Playback ends and the file is closed before the user is asked. After Cancel no log is open,
  // but CanReplay_FileName still holds the old name.
  CanReplay_Stop();
  CanReplay_CloseFile();
  bool german = LanguageCode == 49;
  QString chosen = QFileDialog::getOpenFileName(
      this, german ? QString::fromUtf8("Datei für CAN-Playback laden") : "Load file for CAN Playback",
      QString::fromLocal8Bit(CanReplay_FileName),
      german ? "CAN ASC Dateien (*.asc)" : "CAN ASC files (*.asc)");
  if (chosen.isEmpty()) return;
  // Stored in the local 8-bit encoding, which is why the name is read back with fromLocal8Bit
  // elsewhere.
  std::snprintf(CanReplay_FileName, sizeof CanReplay_FileName, "%s", chosen.toLocal8Bit().constData());
  CanReplay_OpenFile(CanReplay_FileName);
}

void TCanReplayForm::ReplayTick() {
  // 32768 is a multiple of 32, so the refresh rhythm runs on evenly across the wrap: 32767
  // refreshes, and the next refresh is at 31.
  TickCount = (TickCount + 1) % 32768;
  CanReplay_Tick();
  // One tick in 32, about every 160 ms at 5 ms, since the labels need no faster update than the
  // replay.
  if (TickCount % 32 == 31) RefreshDisplay();
  // Comes last, so a slow tick skips deadlines instead of queueing more work. If the timer was
  // stopped during the tick, nothing is armed.
  if (timer.running) LeaveNextTick();
}

void TCanReplayForm::RefreshDisplay() {
  ++Updating;
  // The slider's own maximum is passed in, so changing its range needs no change here.
  TB_Pos->setValue(CanReplay_TrackPosition(TB_Pos->maximum()));
  Lab_Pos->setText(QString::number(CanReplay_ReadPosition() / 1024) + " kB");
  char text[64];
  CanReplay_TimeText(text, sizeof text);
  Lab_Time->setText(text);
  Lab_Statistics->setText(QString::fromLocal8Bit(CanReplay_StatisticsText()));
  // The caption is translated and set only when the state differs from the one last shown.
  if (CanReplay_State != ShownState) {
    ShownState = CanReplay_State;
    setWindowTitle(QString::fromUtf8(TranslateString(CanReplay_CaptionFor(ShownState))));
  }
  --Updating;
}

bool TCanReplayForm::event(QEvent* e) {
  // The number lies above QEvent::User (1000), so it cannot collide with Qt's own events.
  if (e->type() == QEvent::Type(WM_REPLAY_TICK)) {
    ReplayTick();
    return true;
  }
  // The event still goes on to QWidget afterwards.
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QWidget::event(e);
}

bool TCanReplayForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Ed_Filename && e->type() == QEvent::MouseButtonDblClick) {
    Ed_FilenameDblClick();
    // The double click is consumed, so the edit does not also select a word.
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

void TCanReplayForm::closeEvent(QCloseEvent* e) {
  FormClose();
  QWidget::closeEvent(e);
}

int CanReplay_StartTimer(TCanReplayForm* window, int periodMs) {
  // Assigning to a std::thread that is still joinable would end the program, so the old thread has
  // to be joined first.
  CanReplay_StopTimer();
  timer.window = window;
  timer.periodMs = periodMs > 0 ? periodMs : 5;
  // Window, period and first event must be in place before the thread starts, as it reads them
  // without waiting.
  LeaveNextTick();
  timer.running = true;
  timer.thread = std::thread(TimerThread);
  return 1;
}

// Must be called on another thread than the timer's, as it joins that thread; the wait is normally
// at most the rest of one period. A second call does nothing.
void CanReplay_StopTimer() {
  if (!timer.running.exchange(false) && !timer.thread.joinable()) return;
  if (timer.thread.joinable()) timer.thread.join();
  // After the join nobody else touches the pointer, so an event that was never posted is deleted
  // here.
  delete timer.nextTick.exchange(nullptr);
  // A tick already posted must not reach a window that goes away.
  if (timer.window) QCoreApplication::removePostedEvents(timer.window, WM_REPLAY_TICK);
  timer.window = nullptr;
}

int CanReplay_ShowWindow() {
  // Created without a parent, so Qt does not delete it; CloseWindow does.
  if (!CanReplayForm) CanReplayForm = new TCanReplayForm;
  CanReplayForm->show();
  CanReplayForm->raise();
  CanReplayForm->activateWindow();
  // Offscreen or under a window manager that delays activation the window still counts as
  // activated: its timer runs from here.
  if (!timer.running) CanReplayForm->FormActivate();
  return CanReplayForm->isVisible() ? 1 : 0;
}

namespace {
void ShowFileName(const char* name) {
  if (CanReplayForm) CanReplayForm->Ed_Filename->setText(QString::fromLocal8Bit(name));
}
void CloseWindow() {
  if (!CanReplayForm) return;
  TCanReplayForm* form = CanReplayForm;
  // Cleared first, so code that runs during the close and looks at CanReplayForm finds no window
  // and cannot close it twice.
  CanReplayForm = nullptr;
  // A visible window gets to FormClose through closeEvent. A hidden one is sent there directly, so
  // that its timer stops and its place is saved.
  if (form->isVisible()) form->close();
  else form->FormClose();
  delete form;
}
}  // namespace

void CanReplay_InstallWindow() {
  CanReplayWindow.showWindow = CanReplay_ShowWindow;
  CanReplayWindow.showFileName = ShowFileName;
  CanReplayWindow.closeWindow = CloseWindow;
  // Loads the options even if the window is never opened.
  OptionsFromSettings();
}

void PlayCanLogfileDialog(QWidget* parent) {
  QString folder = QString::fromStdString(ToolSettings.CanLoggerDirectory);
  QString last = QString::fromStdString(ToolSettings.PlayedLogfileName);
  // With folder "/logs" and last file "/old/a.asc" the dialog starts at "/logs/a.asc". Without a
  // folder it starts at the last file, without a last file in the folder.
  QString start = last.isEmpty() ? folder : (folder.isEmpty() ? last : folder + "/" + QFileInfo(last).fileName());
  QString chosen = QFileDialog::getOpenFileName(
      parent, QString::fromUtf8(TranslateString("Play a CAN LOGGER file to the bus")), start,
      QString::fromUtf8(TranslateString("Vector ASCII Logfiles")) + " (*.asc *.ASC);;" +
          QString::fromUtf8(TranslateString("PCAN Explorer tracefiles")) + " (*.log *.LOG);;" +
          QString::fromUtf8(TranslateString("ORV Logger Text files")) + " (*.txt *.TXT)");
  if (chosen.isEmpty()) return;
  // Remembered before the file is opened, so a file that fails is still the suggestion next time.
  ToolSettings.PlayedLogfileName = chosen.left(255).toStdString();
  if (!CanReplay_OpenFile(ToolSettings.PlayedLogfileName.c_str())) {
    const QFileInfo file(chosen);
    // The order matters: a missing file would also fail the later tests, so the first reason that
    // fits is the one shown.
    const char* reason = !file.exists()       ? "the file does not exist"
                         : !file.isFile()     ? "it is not a regular file"
                         : !file.isReadable() ? "the file cannot be read"
                                              : "it is no CAN logfile in a known format";
    ShowMsgBox(FileFailureText("Could not play the CAN logfile", ToolSettings.PlayedLogfileName, reason).c_str(),
               "CAN Playback Utility", MB_OK | MB_ICONERROR);
  }
}

// msg_box_judge.h — every message box that shows while a judge lives (the tool's boxes and those
// made directly, Qt's own among them) is judged where it shows, whatever opened it: it is owned by
// the window the user worked in as it opened (the modal window that was up, else the active window,
// else the main window) or by a window that one opened; it keeps that window waiting for the answer
// (it is modal); it lies in front of it (the window manager keeps an owned box over its owner, no
// window of the tool comes up over the box while it shows, and no window that stays on top stays
// over it); and it lies on the screen where the tool's placement put it. Each fault names the box by
// its caption and text, its owner and the window it opened from.
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

class MsgBoxJudge : public QObject {
public:
  // `where`: what the faults are reported for ("the menu walk").
  explicit MsgBoxJudge(const QString& where);
  // Reports what was not reported yet.
  ~MsgBoxJudge() override;
  // The faults found since the last call, taken (no failure is reported for them).
  QStringList TakeFaults();
  // Each fault found since the last call is a failure of the test under way.
  void Report();
  int Judged() const { return judged; }

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  struct Shown {
    QPointer<QWidget> box;
    QPointer<QWidget> owner;
    QString name;
  };
  void Judge(QWidget* box);
  void JudgePlace(QWidget* box);
  void OtherWindowShown(QWidget* w);
  QString where;
  QStringList faults;
  std::vector<Shown> shown;   // the judged boxes that show now
  int judged = 0;
};

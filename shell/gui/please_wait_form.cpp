/*
 * Turns posted please-wait requests into a visible dialog. The constructor starts a timer and
 * registers an update hook, and both end in ApplyRequests, which sets visibility, title, labels
 * and the Stop button. In the other direction the user's Stop or close only sets shared flags for
 * the posting side to see.
 */
#include "shell/gui/please_wait_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/gui/form_translation.h"
#include "shell/gui_thread.h"
#include "shell/please_wait.h"

TPleaseWaitF* PleaseWaitF;

TPleaseWaitF::TPleaseWaitF(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("PleaseWaitF");
  setWindowTitle("Please wait...");
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  QFont f = Label1->font();
  f.setPixelSize(13);
  Label1->setFont(f);
  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  Label3 = new QLabel(this);
  Label3->setObjectName("Label3");
  for (QLabel* l : {Label1, Label2, Label3}) SetComponentTag(l, TAG_NO_TRANSLATE);   // posted texts
  Btn_Stop = new QPushButton("Stop", this);
  Btn_Stop->setObjectName("Btn_Stop");
  auto* lines = new QVBoxLayout;
  lines->addWidget(Label1);
  lines->addWidget(Label2);
  lines->addWidget(Label3);
  auto* row = new QHBoxLayout;
  row->addWidget(Image1);
  row->addLayout(lines, 1);
  auto* v = new QVBoxLayout(this);
  v->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Btn_Stop);
  v->addLayout(buttons);
  setFixedSize(420, 150);
  connect(Btn_Stop, &QPushButton::clicked, this, &TPleaseWaitF::Btn_StopClick);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(50);
  connect(Timer1, &QTimer::timeout, this, &TPleaseWaitF::ApplyRequests);
  Timer1->start();
  PleaseWait_WindowExists = 1;
  GuiThread_SetCurrent();
  // The hook captures nothing and goes through the global pointer, so an update that comes before
  // PleaseWaitF is assigned is dropped.
  PleaseWait_SetUpdateHook([] {
    GuiThread_Require("the please-wait window's update");
    if (!PleaseWaitF) return;
    PleaseWaitF->ApplyRequests();
    if (PleaseWaitF->isVisible()) {
      PleaseWaitF->setFocus();
      // Paints at once, so new texts show even while a job keeps the event loop from running.
      PleaseWaitF->repaint();
    }
  });
}

// Withdraws the hook and clears the global itself, so whoever deletes the window need not reset
// PleaseWaitF.
TPleaseWaitF::~TPleaseWaitF() {
  PleaseWait_WindowExists = 0;
  PleaseWait_SetUpdateHook(nullptr);
  if (PleaseWaitF == this) PleaseWaitF = nullptr;
}

void TPleaseWaitF::ApplyRequests() {
  GuiThread_Require("the please-wait window");
  PleaseWaitRequests r = PleaseWait_TakeRequests();
  // Acts only on a change of state; otherwise each tick would take the focus again.
  if (r.active && !isVisible()) {
    show();
    setFocus();
  } else if (!r.active && isVisible()) {
    hide();
  }
  if (!r.textsChanged) return;
  Btn_Stop->setVisible(r.options & PLEASEWAIT_OPT_STOP_BUTTON);
  setWindowTitle(QString::fromUtf8(r.caption.c_str()));
  QLabel* labels[3] = {Label1, Label2, Label3};
  // An empty line leaves its label's earlier text standing, while the caption is set even when
  // empty.
  for (int i = 0; i < 3; ++i)
    if (!r.line[i].empty()) labels[i]->setText(QString::fromUtf8(r.line[i].c_str()));
}

void TPleaseWaitF::Btn_StopClick() { PleaseWait_StopRequested = 1; }

// Closing a window that offers Stop (a transfer's progress) stops what it shows, as Stop does:
// otherwise the job would go on unseen.
void TPleaseWaitF::closeEvent(QCloseEvent* e) {
  if (Btn_Stop->isVisible()) Btn_StopClick();
  PleaseWait_Active = 0;
  QDialog::closeEvent(e);
}

// Escape arrives here without a close event, so the same flags are set; coming through closeEvent
// they merely get the same values twice.
void TPleaseWaitF::reject() {
  if (Btn_Stop->isVisible()) Btn_StopClick();
  PleaseWait_Active = 0;
  QDialog::reject();
}

/*
 * Shows one shared modal box whose caption, text and check box are filled in anew at each call.
 * ShowMsgBoxWithCheckmark takes the box from the global pointer, runs exec() and turns the outcome
 * into 1 or 0. OK, Cancel and reject() end the box through done() with IDOK or IDCANCEL, so exec()
 * returns these codes.
 */
#include "shell/gui/msg_box_with_checkmark.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/translation.h"

TMsgBoxWithCheckmark* MsgBoxWithCheckmark;

TMsgBoxWithCheckmark::TMsgBoxWithCheckmark(QWidget* parent) : QDialog(parent) {
  setObjectName("MsgBoxWithCheckmark");
  setWindowTitle("Dialog");
  MessageText = new QPlainTextEdit(this);
  MessageText->setObjectName("MessageText");
  MessageText->setReadOnly(true);
  MessageText->setFrameShape(QFrame::NoFrame);
  MessageText->viewport()->setAutoFillBackground(false);
  SetComponentTag(MessageText, TAG_NO_TRANSLATE);
  Chk_Remember = new QCheckBox("don't show this message again", this);
  Chk_Remember->setObjectName("Chk_Remember");
  SetComponentTag(Chk_Remember, TAG_NO_TRANSLATE);
  Btn_Ok = new QPushButton("OK", this);
  Btn_Ok->setObjectName("Btn_Ok");
  Btn_Ok->setDefault(true);
  Btn_Cancel = new QPushButton("Cancel", this);
  Btn_Cancel->setObjectName("Btn_Cancel");
  Btn_Help = new QPushButton(style()->standardIcon(QStyle::SP_DialogHelpButton), "&Help", this);
  Btn_Help->setObjectName("Btn_Help");
  auto* row = new QHBoxLayout;
  row->addWidget(Chk_Remember);
  row->addStretch();
  row->addWidget(Btn_Ok);
  row->addWidget(Btn_Cancel);
  row->addWidget(Btn_Help);
  auto* v = new QVBoxLayout(this);
  v->addWidget(MessageText, 1);
  v->addLayout(row);
  resize(520, 220);
  connect(Btn_Ok, &QPushButton::clicked, this, [this] { done(IDOK); });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
  connect(Btn_Help, &QPushButton::clicked, this, &TMsgBoxWithCheckmark::Btn_HelpClick);
}

// Esc and the window's close button come in here, so they count as Cancel.
void TMsgBoxWithCheckmark::reject() { done(IDCANCEL); }

void TMsgBoxWithCheckmark::Btn_HelpClick() { OpenHelpTopic(HelpTopic); }

int ShowMsgBoxWithCheckmark(const char* caption, int* rememberFlag, const char* text, int helpTopic) {
  TMsgBoxWithCheckmark* box = MsgBoxWithCheckmark;
  // Without a box the answer is 0, the same as for Cancel, and the remember flag stays as it was.
  if (!box) return 0;
  box->setWindowTitle(QString::fromUtf8(caption ? caption : TranslateString("CAN Vistrel")));
  box->MessageText->setPlainText(QString::fromUtf8(text ? text : ""));
  box->HelpTopic = helpTopic;
  box->Btn_Help->setVisible(true);
  // Without a flag there is nothing to write the state to, so the check box is hidden. Any
  // non-zero flag shows as checked and comes back as 1: a flag of 5 is 1 after the call if the
  // user leaves the box alone.
  box->Chk_Remember->setVisible(rememberFlag != nullptr);
  if (rememberFlag) box->Chk_Remember->setChecked(*rememberFlag != 0);
  box->Chk_Remember->setText(QString::fromUtf8(
      EnglishOrGerman("don't show this message again", "diese Meldung nicht erneut anzeigen")));
  int result = box->exec();
  if (rememberFlag) *rememberFlag = box->Chk_Remember->isChecked() ? 1 : 0;
  return result == IDOK ? 1 : 0;
}

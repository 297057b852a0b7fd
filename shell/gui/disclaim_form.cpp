/*
 * Shows the terms of use as a modal dialog and turns the answer into 1 or 0. The constructor
 * builds the widgets, and SetLanguage fills in their captions and the terms, once at the end of
 * the constructor and again when eventFilter sees the mouse on a flag. Each showing runs FormShow,
 * which sets the radio buttons from ToolSettings.UserSkills; Btn_AgreedClick stores the choice
 * back before it closes the dialog with IDYES. The language goes into the global LanguageCode and
 * so outlasts the dialog, whatever the answer.
 */
#include "shell/gui/disclaim_form.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "shell/gui/form_translation.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

namespace {
// The adjacent literals join into one string, so each piece has to bring its own space or line
// break at the end. Only the paragraphs are broken here; the text box wraps the lines.
const char* const kTermsEnglish =
    "This software, and the hardware that goes with it, can influence or control a CAN-based system or "
    "network. Any action taken with it can therefore cause severe damage. Only persons who have understood "
    "the possible consequences of their actions may use it.\n\n"
    "The manufacturer's warranty is limited to the terminal hardware itself. It does not cover any effect "
    "of the use of the terminal or of this software in a CAN network.\n\n"
    "Neither ORV Systems nor its employees or partners are liable for damage caused by improper use. "
    "Please read the information on https://www.orv-systems.example/ .\n\n"
    "If you do not agree to these terms, uninstall this software at once and return the hardware to your "
    "distributor for a refund. Customers of ORV Systems please contact us by e-mail.\n\n"
    "By clicking YES you accept these terms and continue.\n\n"
    "The online manual explains how to stop this message from appearing at every start.";
// SetLanguage reads both texts with QString::fromUtf8, so this source has to stay in UTF-8 or the
// umlauts come out wrong.
const char* const kTermsGerman =
    "Diese Software und die zugehörige Hardware können ein CAN-basiertes System oder Netzwerk beeinflussen "
    "oder steuern. Jede Aktion damit kann daher schwere Schäden verursachen. Nur Personen, die die möglichen "
    "Folgen ihres Handelns verstanden haben, dürfen sie benutzen.\n\n"
    "Die Gewährleistung des Herstellers beschränkt sich auf die Terminal-Hardware selbst. Sie deckt keine "
    "Auswirkungen ihres Einsatzes oder dieser Software in einem CAN-Netzwerk ab.\n\n"
    "Weder ORV Systems noch seine Mitarbeiter oder Partner haften für Schäden durch unsachgemäßen Gebrauch. "
    "Bitte beachten Sie die Hinweise auf https://www.orv-systems.example/ .\n\n"
    "Wenn Sie diesen Bedingungen nicht zustimmen, deinstallieren Sie diese Software sofort und geben Sie "
    "die Hardware gegen Erstattung an Ihren Händler zurück. Kunden von ORV Systems wenden sich bitte per "
    "E-Mail an uns.\n\n"
    "Mit einem Klick auf JA akzeptieren Sie diese Bedingungen und fahren fort.\n\n"
    "Im Online-Handbuch steht, wie sich diese Meldung beim Start abschalten lässt.";

// The bar and the dot share the centre line x = 12 of the 24 pixel width: 6 + 12/2 for the bar, 5
// + 14/2 for the dot.
QPixmap ExclamationMark() {
  QPixmap p(24, 96);
  // A new pixmap has undefined contents; the transparent fill also lets the dialog's yellow show
  // around the mark.
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setPen(Qt::NoPen);
  g.setBrush(Qt::red);
  g.drawRect(6, 0, 12, 66);
  g.drawEllipse(5, 76, 14, 14);
  return p;
}

// Three stripes of 8 rows cover all 24 rows, so the pixmap needs no fill beforehand.
QPixmap GermanFlag() {
  QPixmap p(40, 24);
  QPainter g(&p);
  g.fillRect(0, 0, 40, 8, Qt::black);
  g.fillRect(0, 8, 40, 8, QColor(221, 0, 0));
  g.fillRect(0, 16, 40, 8, QColor(255, 206, 0));
  return p;
}

// Painted from back to front, each step covering part of the one before: blue ground, white and
// red diagonals, white cross, red cross. The red bars are 4 wide inside white ones of 8 (18 to 22
// within 16 to 24), which leaves a white edge of 2 on both sides.
QPixmap UnitedKingdomFlag() {
  QPixmap p(40, 24);
  p.fill(QColor(1, 33, 105));
  QPainter g(&p);
  g.setPen(QPen(Qt::white, 5));
  g.drawLine(0, 0, 40, 24);
  g.drawLine(0, 24, 40, 0);
  g.setPen(QPen(QColor(200, 16, 46), 2));
  g.drawLine(0, 0, 40, 24);
  g.drawLine(0, 24, 40, 0);
  g.fillRect(16, 0, 8, 24, Qt::white);
  g.fillRect(0, 8, 40, 8, Qt::white);
  g.fillRect(18, 0, 4, 24, QColor(200, 16, 46));
  g.fillRect(0, 10, 40, 4, QColor(200, 16, 46));
  return p;
}

QLabel* WarnLabel(QWidget* parent, int pointSize) {
  QLabel* l = new QLabel(parent);
  l->setAlignment(Qt::AlignCenter);
  QFont f = l->font();
  f.setPointSize(pointSize);
  f.setBold(true);
  l->setFont(f);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, Qt::red);
  l->setPalette(pal);
  return l;
}
}  // namespace

TDisclaimForm::TDisclaimForm(QWidget* owner) : QDialog(owner) {
  setObjectName("DisclaimForm");
  setWindowTitle("Disclaimer");
  // Its texts are in the language its own flags choose (English or German), not the tool's.
  SetComponentTag(this, TAG_NO_TRANSLATE);
  setModal(true);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(255, 255, 128));
  setPalette(pal);

  auto* outer = new QHBoxLayout(this);
  auto* leftMark = new QLabel(this);
  leftMark->setPixmap(ExclamationMark());
  auto* rightMark = new QLabel(this);
  rightMark->setPixmap(ExclamationMark());
  auto* centre = new QVBoxLayout;
  outer->addWidget(leftMark, 0, Qt::AlignVCenter);
  outer->addLayout(centre, 1);
  outer->addWidget(rightMark, 0, Qt::AlignVCenter);

  auto* flags = new QHBoxLayout;
  Flag_DL = new QLabel(this);
  Flag_DL->setObjectName("Flag_DL");
  Flag_UK = new QLabel(this);
  Flag_UK->setObjectName("Flag_UK");
  for (QLabel* f : {Flag_DL, Flag_UK}) {
    // Larger than the 40 x 24 pixmaps, so that SetLanguage can show the chosen flag bigger by
    // scaling it to the label without moving the layout.
    f->setFixedSize(56, 34);
    f->setAlignment(Qt::AlignCenter);
    // Without tracking, a label gets mouse moves only while a button is held, and pointing at a
    // flag would not switch the language.
    f->setMouseTracking(true);
    f->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal; eventFilter picks the mouse events out instead.
    f->installEventFilter(this);
  }
  Flag_DL->setPixmap(GermanFlag());
  Flag_UK->setPixmap(UnitedKingdomFlag());
  flags->addStretch();
  flags->addWidget(Flag_DL);
  flags->addWidget(Flag_UK);
  flags->addStretch();
  centre->addLayout(flags);

  Lab_Warn1 = WarnLabel(this, 20);
  Lab_Warn2 = WarnLabel(this, 11);
  Lab_Warn3 = WarnLabel(this, 11);
  Lab_Warn4 = WarnLabel(this, 11);
  for (QLabel* l : {Lab_Warn1, Lab_Warn2, Lab_Warn3, Lab_Warn4}) centre->addWidget(l);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFocusPolicy(Qt::ClickFocus);   // the tab key passes it by
  Memo1->setMinimumSize(520, 200);
  centre->addWidget(Memo1, 1);

  Lab_DoYouAgree = new QLabel(this);
  QFont bold = Lab_DoYouAgree->font();
  bold.setBold(true);
  Lab_DoYouAgree->setFont(bold);
  Lab_DoYouAgree->setAlignment(Qt::AlignCenter);
  centre->addWidget(Lab_DoYouAgree);

  Btn_Agreed = new QPushButton(this);
  Btn_Agreed->setObjectName("Btn_Agreed");
  Btn_Agreed->setAutoDefault(false);
  Btn_Agreed->setToolTip("click here if you understood the terms of use, and agree completely");
  Btn_Disagree = new QPushButton(this);
  Btn_Disagree->setObjectName("Btn_Disagree");
  // Enter presses this button, so a hasty key refuses the terms. Btn_Agreed is not auto-default
  // and therefore does not take Enter over when it gets the focus.
  Btn_Disagree->setDefault(true);
  Btn_Disagree->setFont(bold);
  Btn_Disagree->setToolTip("click here if you don't understand, or don't agree to the terms of use");
  centre->addWidget(Btn_Agreed);
  centre->addWidget(Btn_Disagree);
  connect(Btn_Agreed, &QPushButton::clicked, this, &TDisclaimForm::Btn_AgreedClick);
  connect(Btn_Disagree, &QPushButton::clicked, this, [this] { done(IDNO); });

  auto* skills = new QHBoxLayout;
  Lab_UserSkillLevel = new QLabel(this);
  Lab_User_Profile = new QLabel(this);
  // The three radio buttons exclude each other without a button group because they share the
  // dialog as their parent.
  RB_Novice = new QRadioButton(this);
  RB_Intermediate = new QRadioButton(this);
  RB_Expert = new QRadioButton(this);
  skills->addWidget(Lab_UserSkillLevel);
  skills->addWidget(RB_Novice);
  skills->addWidget(RB_Intermediate);
  skills->addWidget(RB_Expert);
  skills->addWidget(Lab_User_Profile);
  skills->addStretch();
  centre->addLayout(skills);
  setTabOrder(Btn_Agreed, Btn_Disagree);
  setTabOrder(Btn_Disagree, RB_Novice);

  // Has to come last: SetLanguage writes to the flags, labels, buttons and text box made above,
  // and those pointers have no value before that.
  SetLanguage(LanguageCode);
}

// Code 49 gives German, every other code English. Only 49 and 1 mark a flag: with 33 the texts are
// English, neither flag is enlarged, and LanguageCode stays 33 until the user points at a flag or
// clicks one.
void TDisclaimForm::SetLanguage(int code) {
  // Scaling stretches the chosen flag to its whole label; the other one keeps its own size.
  Flag_DL->setScaledContents(code == 49);
  Flag_UK->setScaledContents(code == 1);
  Flag_DL->setProperty("marked", code == 49);
  Flag_UK->setProperty("marked", code == 1);
  bool de = code == 49;
  setWindowTitle(de ? "Haftungsausschluss / Nutzungsbedingungen" : "Disclaimer  /  Terms of use");
  Lab_Warn1->setText(de ? "Warnung !" : "Warning !");
  Lab_Warn2->setText(de ? "Der Einsatz dieser Software und des" : "The application of this software and the");
  Lab_Warn3->setText(de ? "CAN-Terminals kann gefährlich sein." : "CAN-BUS-Terminal can be dangerous.");
  Lab_Warn4->setText(de ? "Bitte verwenden Sie beides mit Vorsicht." : "Please use it with care.");
  Lab_DoYouAgree->setText(de ? "Stimmen Sie den obigen Nutzungsbedingungen zu ?"
                             : "Do you agree to the above terms and conditions ?");
  Btn_Agreed->setText(de ? "Ja, ich stimme diesen Bedingungen zu." : "Yes, I agree to the condition");
  Btn_Disagree->setText(de ? "Nein, ich verstehe dies nicht oder stimme nicht zu"
                           : "No, I don't agree or don't understand this");
  Lab_UserSkillLevel->setText(de ? "Kenntnisstand des Entwicklers:" : "Developer's proficiency level:");
  Lab_User_Profile->setText(de ? "(\"Benutzerprofil\")" : "(\"user profile\")");
  RB_Novice->setText(de ? "Neuling" : "Novice");
  RB_Intermediate->setText(de ? "fortgeschrittener Anfänger" : "Intermediate");
  RB_Expert->setText(de ? "Experte" : "Expert");
  Memo1->clear();
  Memo1->setPlainText(QString::fromUtf8(de ? kTermsGerman : kTermsEnglish));
  QTextCursor c = Memo1->textCursor();
  // Anchor at 0 and cursor at 1 select the first character, which keeps the start of the terms in
  // view. This relies on the text not being empty.
  c.setPosition(0);
  c.setPosition(1, QTextCursor::KeepAnchor);
  Memo1->setTextCursor(c);
  // This only records the choice for the tool. Windows that are already translated keep their
  // texts until TranslateAllForms runs.
  LanguageCode = code;
}

// A skill value outside 0 to 2 checks none of the buttons in a newly made form; Btn_AgreedClick
// then leaves the setting as it was unless the user picks one.
void TDisclaimForm::FormShow() {
  RB_Novice->setChecked(ToolSettings.UserSkills == 0);
  RB_Intermediate->setChecked(ToolSettings.UserSkills == 1);
  RB_Expert->setChecked(ToolSettings.UserSkills == 2);
  // Set by the showing itself, not by the answer, so it also holds after a refusal.
  DisclaimerShownThisRun = 1;
  Btn_Disagree->setFocus();
}

// The skill level is stored only on this path; a refusal drops whatever was picked.
void TDisclaimForm::Btn_AgreedClick() {
  if (RB_Novice->isChecked()) ToolSettings.UserSkills = 0;
  else if (RB_Intermediate->isChecked()) ToolSettings.UserSkills = 1;
  else if (RB_Expert->isChecked()) ToolSettings.UserSkills = 2;
  done(IDYES);
}

void TDisclaimForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

bool TDisclaimForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Flag_DL || watched == Flag_UK) {
    int code = watched == Flag_DL ? 49 : 1;
    if (e->type() == QEvent::MouseButtonRelease) SetLanguage(code);
    // Moves arrive in quick succession while the pointer crosses a flag. The comparison lets only
    // the first one through; otherwise each would refill the text box and throw the reader back to
    // the start.
    if (e->type() == QEvent::MouseMove && LanguageCode != code) SetLanguage(code);
  }
  // The base class does not consume the event, so the label still gets it.
  return QDialog::eventFilter(watched, e);
}

int DisclaimForm_Execute(QWidget* owner) {
  TDisclaimForm form(owner);
  // exec runs its own event loop until the dialog is closed. Escape or the window's close button
  // ends it with QDialog::Rejected, which counts as a refusal just like IDNO.
  return form.exec() == IDYES ? 1 : 0;
}

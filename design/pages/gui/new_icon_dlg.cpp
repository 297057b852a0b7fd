#include "design/pages/gui/new_icon_dlg.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "shell/help_topics.h"
#include "shell/translation.h"

TNewIconDlg* NewIconDlg;

namespace {
// A size stepper that keeps whatever was typed until OK judges it: a plain spin box drops the
// characters it cannot take ("1e40" became 14) or puts its old value back when it loses the focus,
// and either way the user never learns that the number typed was not the one kept.
class TSizeField : public QSpinBox {
public:
  using QSpinBox::QSpinBox;
  QValidator::State validate(QString& text, int& pos) const override {
    return QSpinBox::validate(text, pos) == QValidator::Acceptable ? QValidator::Acceptable : QValidator::Intermediate;
  }
  void fixup(QString&) const override {}

protected:
  bool Taken() const {
    QString text = lineEdit()->text();
    int pos = 0;
    return QSpinBox::validate(text, pos) == QValidator::Acceptable;
  }
  void focusOutEvent(QFocusEvent* e) override {
    if (Taken()) QSpinBox::focusOutEvent(e);
    else QWidget::focusOutEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Enter on a text not taken goes to the dialog (its OK), which says why.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !Taken()) {
      e->ignore();
      return;
    }
    QSpinBox::keyPressEvent(e);
  }
};

QSpinBox* SizeField(QWidget* owner, const char* name, int minimum, int maximum, int value) {
  auto* box = new TSizeField(owner);
  box->setObjectName(name);
  box->setRange(minimum, maximum);
  box->setValue(value);
  return box;
}
QLabel* Label(QWidget* owner, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(TranslateString(text)), owner);
  return l;
}
}  // namespace

TNewIconDlg::TNewIconDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("NewIconDlg");
  setWindowTitle(TranslateString("Create a new Icon"));
  setFixedSize(309, 183);
  Ed_IconWidth = UpDown1 = SizeField(this, "Ed_IconWidth", 1, 128, 32);
  Ed_IconHeight = UpDown2 = SizeField(this, "Ed_IconHeight", 2, 64, 16);
  Ed_IconName = new QLineEdit("unnamed", this);
  Ed_IconName->setObjectName("Ed_IconName");
  Ed_IconName->setMaxLength(8);

  auto* grid = new QGridLayout;
  grid->addWidget(Label(this, "Icon width (pixels) : "), 0, 0);
  grid->addWidget(Ed_IconWidth, 0, 1);
  grid->addWidget(Label(this, "Icon height (pixels) : "), 1, 0);
  grid->addWidget(Ed_IconHeight, 1, 1);
  grid->addWidget(Label(this, "Icon name :"), 2, 0);
  grid->addWidget(Ed_IconName, 2, 1);
  Lab_Refusal = new QLabel(this);
  Lab_Refusal->setObjectName("Lab_Refusal");
  Lab_Refusal->setStyleSheet("color: rgb(255,0,0);");
  Lab_Refusal->setWordWrap(true);
  grid->addWidget(Lab_Refusal, 3, 0, 1, 2);

  Btn_OK = new QPushButton("OK", this);
  Btn_OK->setObjectName("Btn_OK");
  Btn_OK->setDefault(true);
  Btn_Cancel = new QPushButton(TranslateString("Cancel"), this);
  Btn_Cancel->setObjectName("Btn_Cancel");
  Btn_Help = new QPushButton(TranslateString("Help"), this);
  Btn_Help->setObjectName("Btn_Help");
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Btn_Help, &QPushButton::clicked, this, &TNewIconDlg::Btn_HelpClick);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(Btn_OK);
  buttons->addWidget(Btn_Cancel);
  buttons->addWidget(Btn_Help);
  buttons->addStretch();

  auto* all = new QHBoxLayout(this);
  all->addLayout(grid, 1);
  all->addLayout(buttons);
}

// OK takes the sizes only as whole numbers inside their fields' ranges, and a name of one line;
// otherwise the dialog stays open with the text as typed and says why, so that nothing typed in it
// is lost.
void TNewIconDlg::accept() {
  struct Field {
    QSpinBox* box;
    const char* english;
    const char* german;
  };
  for (const Field& f : {Field{Ed_IconWidth, "Icon width", "Icon-Breite"}, Field{Ed_IconHeight, "Icon height", "Icon-H\xC3\xB6he"}}) {
    const QString typed = f.box->text().trimmed();
    bool whole = false;
    const int value = typed.toInt(&whole, 10);
    if (whole && value >= f.box->minimum() && value <= f.box->maximum()) {
      f.box->setValue(value);
      continue;
    }
    Lab_Refusal->setText(
        QString::fromUtf8(EnglishOrGerman("%1: \"%2\" is refused: a whole number from %3 to %4 is needed.",
                                          "%1: \"%2\" wird abgelehnt: eine ganze Zahl von %3 bis %4 ist n\xC3\xB6tig."))
            .arg(QString::fromUtf8(EnglishOrGerman(f.english, f.german)), typed)
            .arg(f.box->minimum())
            .arg(f.box->maximum()));
    f.box->setFocus();
    return;
  }
  if (Ed_IconName->text().contains('\n') || Ed_IconName->text().contains('\r')) {
    Lab_Refusal->setText(QString::fromUtf8(EnglishOrGerman(
        "Icon name: the text holds a line break, which one line of the application file cannot keep: it is refused.",
        "Icon-Name: der Text enth\xC3\xA4lt einen Zeilenumbruch, den eine Zeile der Applikationsdatei nicht fassen kann: "
        "er wird abgelehnt.")));
    Ed_IconName->setFocus();
    return;
  }
  Lab_Refusal->clear();
  QDialog::accept();
}

void TNewIconDlg::Btn_HelpClick() { OpenHelpTopic(500); }

TNewIconDlg* NewIconDialog() {
  if (!NewIconDlg) NewIconDlg = new TNewIconDlg;
  return NewIconDlg;
}

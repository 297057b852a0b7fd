#include "design/pages/gui/new_icon_dlg.h"

#include <QGridLayout>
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
QSpinBox* SizeField(QWidget* owner, const char* name, int minimum, int maximum, int value) {
  auto* box = new QSpinBox(owner);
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
  setFixedSize(309, 143);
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

void TNewIconDlg::Btn_HelpClick() { OpenHelpTopic(500); }

TNewIconDlg* NewIconDialog() {
  if (!NewIconDlg) NewIconDlg = new TNewIconDlg;
  return NewIconDlg;
}

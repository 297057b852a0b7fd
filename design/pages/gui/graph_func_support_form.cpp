// graph_func_support_form.cpp — the graphic capabilities window over design/pages/graph_caps.
#include "design/pages/gui/graph_func_support_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/pages/graph_caps.h"
#include "design/project/settings_tab.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"

namespace {
// The order is shared with GraphCapsCaptions and GraphCapsView::checked: index 2 is the bar graph
// box in all loops here, so an entry can be moved only in all three together.
const char* const BoxNames[6] = {"Chk_InverseScreen", "Chk_Buttons",     "Chk_Bargraphs",
                                 "Chk_Diagrams",      "Chk_UserFonts",   "Chk_Touchscreen"};

// The window is built anew for each call and filled from the view. On Cancel the view is left
// untouched, because Read runs only after OK.
int ExecForm(GraphCapsView* view) {
  TGraphFuncSupportForm form;
  form.FormShow(*view);
  if (form.exec() != QDialog::Accepted) return IDCANCEL;
  form.Read(view);
  return IDOK;
}
}  // namespace

TGraphFuncSupportForm::TGraphFuncSupportForm(QWidget* parent) : QDialog(parent) {
  setObjectName("GraphFuncSupportForm");
  setWindowTitle("Supported graphic functions");
  auto* v = new QVBoxLayout(this);
  for (int i = 0; i < 6; ++i) {
    Boxes[i] = new QCheckBox(GraphCapsCaptions[i], this);
    Boxes[i]->setObjectName(BoxNames[i]);
    v->addWidget(Boxes[i]);
  }
  Chk_UseWidthAndHeightInExtraColumns =
      new QCheckBox("Width and Height of display elements in extra columns", this);
  Chk_UseWidthAndHeightInExtraColumns->setObjectName("Chk_UseWidthAndHeightInExtraColumns");
  // Shown for information only: the box is never enabled here, and Read does not take it back.
  Chk_UseWidthAndHeightInExtraColumns->setEnabled(false);
  v->addWidget(Chk_UseWidthAndHeightInExtraColumns);
  v->addWidget(new QLabel("Take care not to exceed the target firmware capabilities"));
  v->addWidget(new QLabel("when modifying these settings .  Check the firmware info."));
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  auto* help = new QPushButton("&Help");
  help->setObjectName("Btn_Help");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  v->addLayout(buttons);
  connect(help, &QPushButton::clicked, this, [] { OpenHelpTopic(306); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TGraphFuncSupportForm::FormShow(const GraphCapsView& view) {
  for (int i = 0; i < 6; ++i) Boxes[i]->setChecked(view.checked[i]);
  Chk_UseWidthAndHeightInExtraColumns->setChecked(view.widthAndHeight);
}

// Writes just the six capability flags; widthAndHeight keeps the value the caller put in.
void TGraphFuncSupportForm::Read(GraphCapsView* view) const {
  for (int i = 0; i < 6; ++i) view->checked[i] = Boxes[i]->isChecked();
}

// Connects two ends: the settings tab's hook calls ExecGraphicCapabilitiesDialog, which in turn
// opens the window through ExecForm. This has to run before the user can reach that setting.
void InstallGraphFuncSupportForm() {
  GraphCaps_SetDialog(&ExecForm);
  SettingsTabHook.editGraphicCapabilities = [] { ExecGraphicCapabilitiesDialog(); };
}

#include "shell/gui/variables_tab.h"

#include <cstring>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/cdb_to_variable.h"
#include "design/pages/dialog_service.h"
#include "design/pages/gui/string_grid.h"
#include "design/project/project_services.h"
#include "design/project/var_defs_grid.h"
#include "link/terminal_constants.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/form_translation.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"

namespace {
TVariablesTab* shownTab;

QColor Rgb(int32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

void SetButtonLook(QPushButton* b, bool bold, bool red) {
  if (!b) return;
  QFont f = b->font();
  if (f.bold() != bold) {
    f.setBold(bold);
    b->setFont(f);
  }
  b->setStyleSheet(red ? "color: rgb(255,0,0);" : "");
  b->setProperty("BlinkRed", red);
}

int MemoDialog(const char* caption, const char* label, std::vector<std::string>& lines) {
  if (!MemoEditForm) MemoEditForm = new TMemoEditForm;
  MemoEditForm->setWindowTitle(QString::fromUtf8(caption));
  MemoEditForm->Label->setText(QString::fromUtf8(label));
  QStringList text;
  for (const std::string& l : lines) text << QString::fromUtf8(l.c_str());
  MemoEditForm->Editor->setPlainText(text.join('\n'));
  if (ShowMemoDialog("Ok", 2030) != 1) return 0;
  lines.clear();
  for (const QString& l : MemoEditForm->Editor->toPlainText().split('\n')) lines.push_back(l.left(255).toStdString());
  return 1;
}
}  // namespace

TVariablesTab::TVariablesTab(QWidget* owner) : QWidget(owner) {
  setObjectName("VariablesTab");
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  Btn_ApplyVars = new QPushButton("Apply", this);
  Btn_ApplyVars->setObjectName("Btn_ApplyVars");
  Btn_UndoVars = new QPushButton("Undo", this);
  Btn_UndoVars->setObjectName("Btn_UndoVars");
  Btn_UndoVars->setEnabled(false);
  Lab_VarDefStatusMessage = new QLabel(this);
  Lab_VarDefStatusMessage->setObjectName("Lab_VarDefStatusMessage");
  SetComponentTag(Lab_VarDefStatusMessage, TAG_NO_TRANSLATE);   // the checks write it
  top->addWidget(Btn_ApplyVars);
  top->addWidget(Btn_UndoVars);
  top->addWidget(Lab_VarDefStatusMessage, 1);
  v->addLayout(top);
  SG_VarDefs = new TStringGrid(this, "SG_VarDefs", VarGridColumnCount(), 256);
  SG_VarDefs->setEditTriggers(QAbstractItemView::AnyKeyPressed);
  SG_VarDefs->installEventFilter(this);
  v->addWidget(SG_VarDefs, 1);
  Lab_VarDefErrorMsg = new QLabel(this);
  Lab_VarDefErrorMsg->setObjectName("Lab_VarDefErrorMsg");
  Lab_VarDefErrorMsg->setAutoFillBackground(true);
  SetComponentTag(Lab_VarDefErrorMsg, TAG_NO_TRANSLATE);
  v->addWidget(Lab_VarDefErrorMsg);

  connect(Btn_ApplyVars, &QPushButton::clicked, this, &TVariablesTab::Btn_ApplyVarsClick);
  connect(Btn_UndoVars, &QPushButton::clicked, this, &TVariablesTab::Btn_UndoVarsClick);
  SG_VarDefs->CellEdited = [](int col, int row, const QString& text) {
    VarGrid_CellEdited(col, row, text.toStdString());
  };
  // Rows the last conversion of signals updated or created keep their colour.
  SG_VarDefs->DrawCell = [this](QPainter* p, const QRect& rect, int col, int row, bool selected) {
    const int32_t colour = VarRowMarkColor(row);
    if (selected || colour < 0) return false;
    p->fillRect(rect, Rgb(colour));
    p->setPen(palette().color(QPalette::Text));
    p->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                SG_VarDefs->Cell(col, row));
    return true;
  };
  connect(SG_VarDefs, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    if (index.column() == VG_VALUES) EditValueTableOfRow(index.row() + 1);
    else SG_VarDefs->edit(index);
  });
  Pop_Variables = new QMenu(this);
  Pop_Variables->setObjectName("Pop_Variables");
  MI_VarShowCANmsgLayout = Pop_Variables->addAction(
      QString::fromUtf8(TranslateString("Show CAN &message layout (if connected to a CAN signal)")));
  MI_VarShowCANmsgLayout->setObjectName("MI_VarShowCANmsgLayout");
  connect(MI_VarShowCANmsgLayout, &QAction::triggered, this, &TVariablesTab::MI_VarShowCANmsgLayoutClick);
  SG_VarDefs->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SG_VarDefs, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    Pop_Variables->popup(SG_VarDefs->viewport()->mapToGlobal(pos));
  });
  connect(SG_VarDefs->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex&, const QModelIndex&) { ShowMessageLayoutOfCurrentRow(); });
  shownTab = this;
  ProjectTabs.updateVariableGrid = [](int parts) {
    if (shownTab) shownTab->ShowVariableGrid(parts);
  };
  ProjectTabs.showVariableRow = [](int n) {
    if (shownTab && n >= 0 && n < MAX_NR_OF_VARIABLES) shownTab->SG_VarDefs->SelectCell(1, n + 1);
  };
  ValueTableMemoDialog = MemoDialog;
  UpdateVariableGrid(0x7F);
}

TVariablesTab::~TVariablesTab() {
  if (shownTab == this) {
    shownTab = nullptr;
    ProjectTabs.updateVariableGrid = nullptr;
    ProjectTabs.showVariableRow = nullptr;
    ValueTableMemoDialog = nullptr;
  }
}

void TVariablesTab::Attach(QTabWidget* tabs, QWidget* variablesPage, QWidget* candbPage, QPushButton* convertButton) {
  tabs_ = tabs;
  variablesPage_ = variablesPage;
  candbPage_ = candbPage;
  convertButton_ = convertButton;
  lastTab_ = tabs ? tabs->currentIndex() : -1;
  if (tabs) connect(tabs, &QTabWidget::currentChanged, this, &TVariablesTab::TabChanged);
  if (convertButton) connect(convertButton, &QPushButton::clicked, this, &TVariablesTab::Btn_CANdbToVarTableClick);
}

void TVariablesTab::ShowVariableGrid(int parts) {
  ChangeSuppress_Enter();
  if (parts & 1) {
    int rows = TerminalConstants.max_nr_of_variables;
    if (rows < 0 || rows > MAX_NR_OF_VARIABLES) rows = MAX_NR_OF_VARIABLES;
    const int cols = VarDefGrid.ColCount();
    if (SG_VarDefs->ColCount() != cols) VarGridWidthsChanged = 1;
    SG_VarDefs->SetColCount(cols);
    SG_VarDefs->SetRowCount(rows + 1);
    for (int r = 0; r <= rows; ++r)
      for (int c = 0; c < cols; ++c) {
        QString text = QString::fromUtf8(VarDefGrid.CellText(c, r));
        if (SG_VarDefs->Cell(c, r) != text) SG_VarDefs->SetCell(c, r, text);
      }
    Lab_VarDefErrorMsg->setText(QString::fromUtf8(VarDefErrorMsgText.c_str()));
    QPalette p = Lab_VarDefErrorMsg->palette();
    p.setColor(QPalette::Window, VarDefErrorMsgColour >= 0 ? Rgb(VarDefErrorMsgColour) : palette().color(QPalette::Button));
    Lab_VarDefErrorMsg->setPalette(p);
  }
  if ((parts & 8) || VarGridWidthsChanged) {
    for (int c = 0; c < SG_VarDefs->ColCount() && c <= VG_CURRENT; ++c)
      SG_VarDefs->horizontalHeader()->resizeSection(c, VarGridColumnWidths[c]);
    VarGridWidthsChanged = 0;
  }
  Btn_UndoVars->setEnabled(VariablesUndoEnabled != 0);
  ChangeSuppress_Leave();
}

void TVariablesTab::Btn_ApplyVarsClick() {
  ::Btn_ApplyVarsClick();
  SetButtonLook(Btn_ApplyVars, false, false);
  Btn_UndoVars->setEnabled(true);
}

void TVariablesTab::Btn_UndoVarsClick() {
  ::Btn_UndoVarsClick();
  SetButtonLook(Btn_ApplyVars, false, false);
}

void TVariablesTab::EditValueTableOfRow(int row) {
  if (VarGrid_EditValueTable(row))
    SG_VarDefs->SetCell(VG_VALUES, row, QString::fromUtf8(VarDefGrid.CellText(VG_VALUES, row)));
}

void TVariablesTab::Btn_CANdbToVarTableClick() {
  int count = CdbConvertSignalsToVars(&CdbSignalTable);
  if (count > 0) {
    if (tabs_ && variablesPage_) tabs_->setCurrentWidget(variablesPage_);
    UpdateVariableGrid(0x77);
  }
  VarTab_AfterConversion();
  if (convertButton_) SetButtonLook(convertButton_, false, false);
}

void TVariablesTab::TimerEvery16Ticks() {
  const bool shown = tabs_ && variablesPage_ && tabs_->currentWidget() == variablesPage_;
  VarTabTimerView view = VarTab_TimerStep(shown);
  SetButtonLook(convertButton_, false, view.convertButtonRed);
  SetButtonLook(Btn_ApplyVars, view.applyButtonBold, view.applyButtonRed);
}

void TVariablesTab::TabChanged(int index) {
  const int left = lastTab_;
  lastTab_ = index;
  if (!tabs_ || !candbPage_ || left != tabs_->indexOf(candbPage_) || !CdbConversionPending) return;
  const bool german = LanguageCode == 49;
  const char* text =
      german ? "Neue CAN-Datenbanken wurden importiert, aber Änderungen\r\nin der Tabelle unter 'CANdb' wurden nicht per "
               "Button\r\n'Fertig, in Variablen umsetzen' (blinkend) übernommen.\r\n\nWollen Sie die Änderungen JETZT "
               "übernehmen ?"
             : "You imported or modified CAN databases, but didn't\r\napply those changes on the 'CANdb' tab by "
               "clicking\r\nthe flashing button 'Ready, transfer to Variables' yet.\r\n\nDo you want to apply those "
               "changes NOW ?";
  const char* caption = german ? "CAN-Datenbank-Import noch nicht abgeschlossen" : "CAN Database Import not finished yet";
  if (Dialogs().MessageBox(text, caption, MB_OKCANCEL | MB_ICONQUESTION, 2025) == IDOK) Btn_CANdbToVarTableClick();
}

void TVariablesTab::MI_VarShowCANmsgLayoutClick() {
  if (OpenMessageLayout) OpenMessageLayout();
  ShowMessageLayoutOfCurrentRow();
}

void TVariablesTab::ShowMessageLayoutOfCurrentRow() {
  if (!CdbLayoutVisible) return;
  const int row = SG_VarDefs->Row();
  ShowVarMessageLayout(row >= 1 ? row - 1 : -1);
  if (MessageLayoutChanged) MessageLayoutChanged();
}

bool TVariablesTab::SelectVariableByName(const char* name) {
  if (!name || !name[0]) return false;
  // The definitions themselves: the name index may lag behind definitions not yet applied.
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    if (!v || std::strncmp(v->name, name, sizeof v->name) != 0) continue;
    SG_VarDefs->SelectCell(SG_VarDefs->Col() > 0 ? SG_VarDefs->Col() : 1, n + 1);
    ShowMessageLayoutOfCurrentRow();
    return true;
  }
  return false;
}

bool TVariablesTab::eventFilter(QObject* watched, QEvent* e) {
  if (watched == SG_VarDefs && e->type() == QEvent::KeyPress && !SG_VarDefs->Editing()) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && SG_VarDefs->Col() == VG_VALUES) {
      EditValueTableOfRow(SG_VarDefs->Row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

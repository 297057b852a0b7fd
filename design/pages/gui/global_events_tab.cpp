#include "design/pages/gui/global_events_tab.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/pages/event_grids.h"
#include "design/pages/global_event_catalog.h"
#include "design/pages/gui/string_grid.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/terminal_start.h"

namespace {

struct Suppress {
  Suppress() { ++ChangeSuppressCount; }
  ~Suppress() { --ChangeSuppressCount; }
};

EventGridRow RowOf(TStringGrid* g, int row) {
  return {g->Cell(0, row).toStdString(), g->Cell(1, row).toStdString(), g->Cell(2, row).toStdString()};
}

QColor Rgb(int32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

TGlobalEventExpert::TGlobalEventExpert(QWidget* parent) : QDialog(parent) {
  setObjectName("TGlobalEventExpert");
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel(TranslateString("Select some functions which shall be coded in the GLOBAL EVENTS of your application")));
  for (const CatalogFunction& f : GlobalEventCatalog()) {
    auto* c = new QCheckBox(TranslateString(f.caption));
    c->setObjectName(f.checkBox);
    v->addWidget(c);
    checks.push_back(c);
  }
  v->addWidget(new QLabel(TranslateString("If a particular event definition already exists in your application, it will be overwritten !")));
  v->addWidget(new QLabel(TranslateString("Click CANCEL if you don't want to add any of the selected functions to your application .")));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(box, &QDialogButtonBox::accepted, this, [this] {
    std::vector<bool> checked;
    for (QCheckBox* c : checks) checked.push_back(c->isChecked());
    CatalogResult r = GlobalEventCatalogOk(checked);
    lastReport = QString::fromStdString(CatalogNotAddedMessage(r));
    if (!lastReport.isEmpty()) QMessageBox::warning(this, windowTitle(), lastReport);
    accept();
  });
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(box);
  setWindowTitle(TranslateString("Global Event Catalog"));
}

int TGlobalEventExpert::Execute() {
  uint8_t mode = RunMode;
  SetRunMode(0);
  int result = exec();
  SetRunMode(mode);
  return result;
}

TGlobalEventsTab::TGlobalEventsTab(QWidget* parent) : QWidget(parent) {
  setObjectName("TS_GlobalEvents");
  SG_GlobalEvents = new TStringGrid(this, "SG_GlobalEvents", 3, 2);
  SG_GlobalEvents->SetRowsMovable(true);
  Lab_GlobalEventGridPos = new QLabel(this);
  Chk_BrkOnGlobalEvent = new QCheckBox(TranslateString("Set breakpoint on this event"), this);
  Btn_ExecGlobalEvtNow = new QPushButton(TranslateString("Execute Reaction now (TEST)"), this);
  Btn_DeleteGlobalEvent = new QPushButton(TranslateString("Delete"), this);
  Btn_ApplyGlobalEvent = new QPushButton(TranslateString("Apply"), this);
  Btn_UndoGlobalEvent = new QPushButton(TranslateString("Undo"), this);
  Btn_GlobalEventCatalog = new QPushButton(TranslateString("from Catalog.."), this);
  GlobalEventExpert = new TGlobalEventExpert(this);
  auto* v = new QVBoxLayout(this);
  v->addWidget(SG_GlobalEvents, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(Lab_GlobalEventGridPos, 1);
  for (QWidget* w : std::initializer_list<QWidget*>{Chk_BrkOnGlobalEvent, Btn_ExecGlobalEvtNow, Btn_DeleteGlobalEvent,
                                                    Btn_GlobalEventCatalog, Btn_ApplyGlobalEvent, Btn_UndoGlobalEvent})
    row->addWidget(w);
  v->addLayout(row);

  TStringGrid* g = SG_GlobalEvents;
  auto slot = [g] { return g->Row() >= 1 ? g->Row() - 1 : -1; };
  g->CellEdited = [this, g](int col, int r, const QString&) {
    if (ChangeSuppressCount > 0) return;
    Lab_GlobalEventGridPos->setText(QString("[%1, %2]").arg(col).arg(r));
    GlobalEventsGrid_SetEditText(r, RowOf(g, r));
  };
  g->RowMoved = [this, g](int from, int to) {
    if (ChangeSuppressCount > 0) return;
    Lab_GlobalEventGridPos->setText(QString("moved %1 to %2").arg(from).arg(to));
    std::vector<EventGridRow> rows;
    for (int r = 1; r < g->RowCount(); ++r) rows.push_back(RowOf(g, r));
    GlobalEventsGrid_RowMoved(rows, from, to);
    RefreshGlobalEventsTab(0x01);
  };
  g->DrawCell = [g](QPainter* p, const QRect& rect, int col, int r, bool selected) {
    if (r < 1) return false;
    bool ok = false;
    int index = g->Cell(0, r).toInt(&ok);
    if (!ok) index = -1;
    int32_t bg = EventCellBackground(col, EventStatusOfRow(true, index), EventResumeMark(true, index));
    QColor fill = selected ? g->palette().color(QPalette::Highlight)
                           : (bg >= 0 ? Rgb(bg) : g->palette().color(QPalette::Base));
    p->fillRect(rect, fill);
    p->setPen(selected ? g->palette().color(QPalette::HighlightedText) : g->palette().color(QPalette::Text));
    p->drawText(rect.adjusted(2, 1, -1, -1), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, g->Cell(col, r));
    if (col == 0 && index >= 0 && EventBreakpointOn(-1, index)) {
      p->setPen(QPen(Qt::black, 1));
      p->setBrush(Qt::red);
      p->drawEllipse(QPoint(rect.right() - 6, rect.center().y()), 5, 5);
    }
    return true;
  };
  connect(g->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, slot] {
    if (ChangeSuppressCount > 0) return;
    Suppress guard;
    Chk_BrkOnGlobalEvent->setChecked(EventBreakpointOn(-1, slot()));
  });
  connect(Chk_BrkOnGlobalEvent, &QCheckBox::clicked, this, [g, slot](bool on) {
    SetEventBreakpointFromGrid(-1, slot(), on);
    g->viewport()->update();
  });
  connect(Btn_ExecGlobalEvtNow, &QPushButton::clicked, this, [g] {
    if (g->Row() >= 1) ExecuteReactionNow(g->Cell(2, g->Row()).toStdString());
  });
  connect(Btn_DeleteGlobalEvent, &QPushButton::clicked, this, [this, slot] {
    if (DeleteGlobalEvent(slot())) RefreshGlobalEventsTab(0x77);
  });
  connect(Btn_ApplyGlobalEvent, &QPushButton::clicked, this, [] { ApplyGlobalEvents(); });
  connect(Btn_UndoGlobalEvent, &QPushButton::clicked, this, [this] {
    if (UndoGlobalEvents()) RefreshGlobalEventsTab(0x77);
  });
  connect(Btn_GlobalEventCatalog, &QPushButton::clicked, this, [this] {
    if (GlobalEventExpert->Execute() == QDialog::Accepted) RefreshGlobalEventsTab(0x77);
  });
  RefreshGlobalEventsTab(0x0F);
}

void TGlobalEventsTab::RefreshGlobalEventsTab(int parts) {
  TStringGrid* g = SG_GlobalEvents;
  if (g->Editing()) return;
  Suppress guard;
  if (parts & 0x01) {
    auto rows = GlobalEventsGridRows();
    g->SetColCount(3);
    g->SetRowCount(static_cast<int>(rows.size()) + 1);
    g->SetCell(0, 0, "Nr");
    g->SetCell(1, 0, TranslateString("Event"));
    g->SetCell(2, 0, TranslateString("Reaction"));
    for (size_t r = 0; r < rows.size(); ++r) {
      g->SetCell(0, static_cast<int>(r) + 1, QString::fromStdString(rows[r].nr));
      g->SetCell(1, static_cast<int>(r) + 1, QString::fromStdString(rows[r].event));
      g->SetCell(2, static_cast<int>(r) + 1, QString::fromStdString(rows[r].reaction));
    }
  }
  if (parts & 0x08) {
    auto w = EventGridColWidths(g->viewport()->width());
    for (int c = 0; c < 3; ++c) g->setColumnWidth(c, w[c]);
  }
  g->viewport()->update();
}

void TGlobalEventsTab::SelectGlobalEventCell(int row, int col) {
  TStringGrid* g = SG_GlobalEvents;
  RefreshGlobalEventsTab(0x01);   // the events may have changed since the grid was filled
  if (row < 1 || row >= g->RowCount() || col < 0 || col >= g->ColCount()) return;
  g->SelectCell(col, row);
  g->setFocus();
}

void TGlobalEventsTab::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  RefreshGlobalEventsTab(0x08);
}

// correction_forms.cpp — TMenuLinkForm and TVarReplaceForm over their models.
#include "design/pages/gui/correction_forms.h"
#include "shell/gui/form_translation.h"
#include <memory>
#include <QTimer>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "design/pages/app_checks.h"
#include "design/pages/gui/qt_dialog_service.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/page_design_state.h"
#include "design/project/project_services.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/audio.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Shows a message on a coloured ground. VRC_NONE empties the style sheet, so the colour of an
// earlier message does not stay behind. Any other colour becomes six hex digits padded with zeros:
// 0x00BF00 gives "#00bf00".
void PaintMessage(QLabel* label, const std::string& text, uint32_t colour) {
  label->setText(Q(text));
  label->setAutoFillBackground(colour != VRC_NONE);
  label->setStyleSheet(colour == VRC_NONE ? QString()
                                          : QString("background-color: #%1;").arg(colour, 6, 16, QChar('0')));
}

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}

QListWidget* List(QWidget* parent, const char* name) {
  auto* l = new QListWidget(parent);
  l->setObjectName(name);
  return l;
}

// Rebuilds the list with its signals blocked, so filling it is not taken for a choice by the user.
// A negative index leaves no row selected.
void FillList(QListWidget* list, const std::vector<std::string>& items, int selected) {
  QSignalBlocker block(list);
  list->clear();
  for (const std::string& item : items) list->addItem(Q(item));
  list->setCurrentRow(selected);
  if (selected < 0) list->clearSelection();
}

// One-pixel frames of the given colours (0xRRGGBB, VRC_NONE none) around the cell, over the text.
bool PaintCell(QPainter* p, const QRect& rect, const QString& text, bool selected, uint32_t frame) {
  const QPalette pal = QApplication::palette();
  p->fillRect(rect, selected ? pal.highlight() : pal.base());
  p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
  p->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
  if (frame != VRC_NONE) {
    p->setPen(QColor::fromRgb(frame));
    p->drawRect(rect.adjusted(0, 0, -1, -1));
  }
  return true;
}

// Holds the run mode at 0 for as long as the object lives. The member initialiser reads the old
// mode before the body changes it, and the destructor puts it back on each way out of the
// function. Both Execute methods keep one on the stack until exec() has returned; a mode set by
// other code while the dialog is open is overwritten by the saved one.
class RunModePause {
public:
  RunModePause() : saved_(RunMode) { SetRunMode(0); }
  ~RunModePause() { SetRunMode(saved_); }

private:
  uint8_t saved_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMenuLinkForm

TMenuLinkForm::TMenuLinkForm(QWidget* parent) : QDialog(parent) {
  // The constructor makes the widgets and connections once; the contents come later from Show(),
  // which copies the model into the widgets. The handlers for rows, destinations, Undo and the
  // page buttons change the model first and then call Show(), so the model stays the only place
  // where the state is kept.
  setObjectName("MenuLinkForm");
  setWindowTitle("<menu links>");
  SetComponentTag(this, TAG_NO_TRANSLATE);   // the caption is made at each showing, in the user's language
  resize(720, 420);
  SG_MenuLines = new TStringGrid(this, "SG_MenuLines", 4, 2);
  SG_MenuLines->setFont(QFont("Courier New"));
  SG_MenuLines->SetEditable(false);
  SG_MenuLines->setSelectionBehavior(QAbstractItemView::SelectRows);
  SG_MenuLines->setSelectionMode(QAbstractItemView::SingleSelection);
  LB_DestPages = List(this, "LB_DestPages");
  Lab_Info = new QLabel(this);
  Lab_Info->setObjectName("Lab_Info");
  SetComponentTag(Lab_Info, TAG_NO_TRANSLATE);   // its text comes from the model, already in the user's language
  Lab_Error = new QLabel(this);
  Lab_Error->setObjectName("Lab_Error");
  SetComponentTag(Lab_Error, TAG_NO_TRANSLATE);   // its text comes from the model, already in the user's language
  Lab_SelectDest = new QLabel("Select Destination Page", this);
  Lab_SelectDest->setObjectName("Lab_SelectDest");
  Btn_OK = Button(this, "Btn_OK", "OK");
  Btn_Cancel = Button(this, "Btn_Cancel", "Cancel");
  Btn_Undo = Button(this, "Btn_Undo", "Undo");
  Btn_Help = Button(this, "Btn_Help", "Help");
  Btn_PrevPage = Button(this, "Btn_PrevPage", "prev");
  Btn_NextPage = Button(this, "Btn_NextPage", "next");
  Chk_AutoSwitchLine = new QCheckBox("select new line autom.", this);
  Chk_AutoSwitchLine->setObjectName("Chk_AutoSwitchLine");
  Chk_AutoSwitchLine->setChecked(true);
  Chk_AdjustMenuText = new QCheckBox("replace name in menu", this);
  Chk_AdjustMenuText->setObjectName("Chk_AdjustMenuText");
  Chk_AdjustMenuText->setChecked(true);

  auto* v = new QVBoxLayout(this);
  v->addWidget(Lab_Info);
  auto* middle = new QHBoxLayout;
  middle->addWidget(SG_MenuLines, 3);
  auto* right = new QVBoxLayout;
  right->addWidget(Lab_SelectDest);
  right->addWidget(LB_DestPages, 1);
  right->addWidget(Chk_AutoSwitchLine);
  right->addWidget(Chk_AdjustMenuText);
  middle->addLayout(right, 1);
  v->addLayout(middle, 1);
  v->addWidget(Lab_Error);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {Btn_PrevPage, Btn_NextPage}) buttons->addWidget(b);
  buttons->addStretch();
  for (QPushButton* b : {Btn_OK, Btn_Cancel, Btn_Undo, Btn_Help}) buttons->addWidget(b);
  v->addLayout(buttons);

  SG_MenuLines->DrawCell = [this](QPainter* p, const QRect& rect, int col, int row, bool selected) {
    // Grid row 0 holds the heads, so grid row 1 is model.rows[0]. The grid keeps at least two
    // rows, and with an empty model row 1 has no entry behind it; the range test stops it from
    // being looked up.
    const int i = row - 1;
    if (i < 0 || i >= static_cast<int>(model.rows.size())) return false;
    const uint32_t f = model.rows[i].flags;
    uint32_t frame = VRC_NONE;
    // The first matching flag wins: an old destination marked both unknown and DUMMY gets
    // 0xFFBFBF, not yellow. The line and text columns turn grey for any flag.
    if (col == 2) frame = (f & MLF_OLD_UNKNOWN) ? 0xFFBFBF : (f & MLF_SPECIAL) ? 0xFF00BF : (f & MLF_DUMMY) ? 0xFFFF00 : VRC_NONE;
    else if (col == 3) frame = (f & MLF_NEW_UNKNOWN) ? 0xFF0000 : (f & MLF_DUMMY) ? 0xFFFF00 : VRC_NONE;
    else if (f) frame = 0xCFCFCF;
    return PaintCell(p, rect, SG_MenuLines->Cell(col, row), selected, frame);
  };
  connect(SG_MenuLines->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // Show() selects a cell itself, which sets off this signal too. busy_ tells that
            // change from one made by the user; without the test Show() would start another
            // SelectGridRow and so call itself again.
            if (busy_ || !current.isValid()) return;
            SelectGridRow(current.row());
          });
  connect(LB_DestPages, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { LB_DestPagesClick(LB_DestPages->row(item)); });
  connect(Chk_AutoSwitchLine, &QCheckBox::toggled, this, [this](bool on) { model.autoSwitchLine = on; });
  connect(Chk_AdjustMenuText, &QCheckBox::toggled, this, [this](bool on) { model.adjustMenuText = on; });
  connect(Btn_OK, &QPushButton::clicked, this, [this] {
    model.Apply(true);
    done(QDialog::Accepted);
  });
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Btn_Undo, &QPushButton::clicked, this, [this] {
    model.Undo();
    Show();
  });
  connect(Btn_Help, &QPushButton::clicked, this, [] { OpenHelpTopic(210); });
  connect(Btn_PrevPage, &QPushButton::clicked, this, [this] {
    // Tested again here, although Show() also disables the button, so that the page number handed
    // to SwitchPage is never one step past what the model allows.
    if (!model.PrevEnabled()) return;
    model.SwitchPage(model.EditPage() - 1, windowTitle().toUtf8().constData());
    // The old row number belonged to the page just left, so the selection starts again at the
    // first row before the new page is shown.
    model.SelectRow(0, true);
    Show();
  });
  connect(Btn_NextPage, &QPushButton::clicked, this, [this] {
    if (!model.NextEnabled()) return;
    model.SwitchPage(model.EditPage() + 1, windowTitle().toUtf8().constData());
    model.SelectRow(0, true);
    Show();
  });
}

void TMenuLinkForm::Show() {
  // busy_ is a counter, not a flag, so nested sections do not end each other's protection. It
  // stays raised until all widgets are filled.
  ++busy_;
  setWindowTitle(Q(model.Caption()));
  // One row for the heads and one per menu line: three lines make four rows. The minimum of two
  // keeps row 1 in place for the clearing below, even when the model has no rows.
  SG_MenuLines->SetRowCount(std::max<int>(2, static_cast<int>(model.rows.size()) + 1));
  const char* heads[4] = {"Line", "Menu Text", "Dest., old", "Dest., new"};
  const int widths[4] = {40, 120, 88, 88};
  for (int c = 0; c < 4; ++c) {
    SG_MenuLines->SetCell(c, 0, TranslateString(heads[c]));
    SG_MenuLines->setColumnWidth(c, widths[c]);
  }
  // Clears the first data row. With an empty model nothing writes to it afterwards, and the text
  // of the page shown before would stay.
  for (int c = 0; c < 4; ++c) SG_MenuLines->SetCell(c, 1, "");
  for (size_t i = 0; i < model.rows.size(); ++i) {
    const MenuLinkRow& r = model.rows[i];
    const int row = static_cast<int>(i) + 1;
    SG_MenuLines->SetCell(0, row, QString::number(r.line));
    SG_MenuLines->SetCell(1, row, Q(r.menuText));
    SG_MenuLines->SetCell(2, row, Q(r.destOld));
    SG_MenuLines->SetCell(3, row, Q(r.destNew));
  }
  if (model.currentRow >= 0) SG_MenuLines->SelectCell(0, model.currentRow + 1);
  FillList(LB_DestPages, model.destPages, model.selectedDest);
  Lab_Info->setText(Q(model.info));
  // The colour is derived from the wording of the message, so these texts have to agree with those
  // the model sets. rfind(text, 0) == 0 is a prefix test, as more may follow after the prefix; the
  // DUMMY message has to match as a whole. An empty message gets no colour, and one that matches
  // none of these gets 0xFF00BF.
  const bool red = model.error.rfind(TranslateString("Illegal destination name"), 0) == 0 ||
                   model.error.rfind("Name too long", 0) == 0;
  const bool dummy = model.error == TranslateString("Must replace the DUMMY entry in this line !");
  PaintMessage(Lab_Error, model.error,
               model.error.empty() ? VRC_NONE : red ? VRC_RED : dummy ? VRC_YELLOW : 0xFF00BF);
  Btn_Undo->setEnabled(model.linksChanged);
  Btn_PrevPage->setEnabled(model.PrevEnabled());
  Btn_NextPage->setEnabled(model.NextEnabled());
  // The frames depend on the row flags, which are not cell text. A flag can change while the texts
  // stay equal, so the repaint is asked for explicitly.
  SG_MenuLines->viewport()->update();
  --busy_;
}

void TMenuLinkForm::SelectGridRow(int row) {
  model.SelectRow(row, true);
  Show();
}

void TMenuLinkForm::LB_DestPagesClick(int index) {
  // A click that arrives while Show() is filling the widgets is dropped, not kept for later.
  if (busy_) return;
  model.PickForCurrentRow(index);
  Show();
}

// Needs the model's page and startLine_ to be set already; Execute does both before calling it.
// The old messages are cleared first, since the form and its model are reused from one showing to
// the next.
void TMenuLinkForm::FormActivate() {
  model.error.clear();
  model.info.clear();
  if (!model.rows.empty()) {
    model.info = TranslateString("Select destinations for all MENU LINES. Click into the list on the right side.");
    Lab_SelectDest->setText(TranslateString("Select Destination Page"));
  }
  int row = 0;
  for (size_t i = 0; i < model.rows.size(); ++i)
    if (model.rows[i].line == startLine_) row = static_cast<int>(i);
  model.SelectRow(row, true);
}

int TMenuLinkForm::Execute(int page, int startLine, bool pageButtons) {
  RunModePause pause;
  // The boxes are set in the constructor before their toggled signals are connected, so the model
  // has not heard of those values yet. Copying them here makes both agree, and the user's last
  // choice carries over to the next showing.
  model.autoSwitchLine = Chk_AutoSwitchLine->isChecked();
  model.adjustMenuText = Chk_AdjustMenuText->isChecked();
  model.SetPage(page);
  // A page number outside 0..count-1 only skips the switch of the current page; the dialog still
  // opens.
  if (page >= 0 && page < APPL_GetPageCount()) SelectCurrentPage(page, 0);
  startLine_ = startLine;
  Btn_PrevPage->setVisible(pageButtons);
  Btn_NextPage->setVisible(pageButtons);
  FormActivate();
  Show();
  // Only the OK button accepts. Cancel, Escape and closing the window all come back as IDCANCEL.
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// ---------------------------------------------------------------------------------------------
// TVarReplaceForm

TVarReplaceForm::TVarReplaceForm(QWidget* parent) : QDialog(parent) {
  setObjectName("VarReplaceForm");
  setWindowTitle("Variable References on Display Page xyz");
  SetComponentTag(this, TAG_NO_TRANSLATE);   // the caption is made at each showing, in the user's language
  resize(860, 480);
  SG_DispLines = new TStringGrid(this, "SG_DispLines", 4, 2);
  SG_DispLines->setFont(QFont("Courier New"));
  SG_DispLines->setSelectionMode(QAbstractItemView::SingleSelection);
  Lab_Msg = new QLabel(this);
  Lab_Msg->setObjectName("Lab_Msg");
  SetComponentTag(Lab_Msg, TAG_NO_TRANSLATE);   // its text comes from the model, already in the user's language
  Lab_Msg->setWordWrap(true);
  Lab_ErrorDetails = new QLabel(this);
  Lab_ErrorDetails->setObjectName("Lab_ErrorDetails");
  SetComponentTag(Lab_ErrorDetails, TAG_NO_TRANSLATE);   // its text comes from the model, already in the user's language
  Lab_ErrorDetails->setWordWrap(true);
  // The tabs have to be added in the order of the VarReplaceTab values: Show() uses model.tab as a
  // tab index, and currentChanged casts the index back to that type.
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  LB_Variables = List(PageControl1, "LB_Variables");
  PageControl1->addTab(LB_Variables, "Variables");
  auto* signalsPage = new QWidget(PageControl1);
  signalsPage->setObjectName("TS_Signals");
  auto* sv = new QHBoxLayout(signalsPage);
  LB_CANdbNodes = List(signalsPage, "LB_CANdbNodes");
  LB_CANdbMessages = List(signalsPage, "LB_CANdbMessages");
  LB_CANdbSignals = List(signalsPage, "LB_CANdbSignals");
  for (QListWidget* l : {LB_CANdbNodes, LB_CANdbMessages, LB_CANdbSignals}) sv->addWidget(l);
  PageControl1->addTab(signalsPage, "Signals");
  SG_CANopenOD = new QTableWidget(0, 2, PageControl1);
  SG_CANopenOD->setObjectName("SG_CANopenOD");
  PageControl1->addTab(SG_CANopenOD, "Cop-OD");
  // Hidden rather than removed, so it still takes up its index and the Script and DAQ tabs after
  // it keep theirs.
  PageControl1->setTabVisible(VRT_CANOPEN, false);
  LB_Script = List(PageControl1, "LB_Script");
  PageControl1->addTab(LB_Script, "Script");
  SG_DAQ = new QTableWidget(8, 2, PageControl1);
  SG_DAQ->setObjectName("SG_DAQ");
  SG_DAQ->setHorizontalHeaderLabels({TranslateString("Channel"), TranslateString("Connected to")});
  SG_DAQ->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SG_DAQ->setSelectionBehavior(QAbstractItemView::SelectRows);
  SG_DAQ->verticalHeader()->hide();
  PageControl1->addTab(SG_DAQ, "DAQ");
  Btn_OK = Button(this, "Btn_OK", "OK");
  Btn_Cancel = Button(this, "Btn_Cancel", "Cancel");
  Btn_Undo = Button(this, "Btn_Undo", "Undo");
  Btn_Help = Button(this, "Btn_Help", "Help");
  Btn_PrevPage = Button(this, "Btn_PrevPage", "prev page");
  Btn_NextPage = Button(this, "Btn_NextPage", "next page");
  Chk_AdjustDisplayText = new QCheckBox("replace name in disp.-text", this);
  Chk_AdjustDisplayText->setObjectName("Chk_AdjustDisplayText");
  Chk_AdjustDisplayText->setChecked(true);
  Chk_AutoSwitchLine = new QCheckBox("select next line autom.", this);
  Chk_AutoSwitchLine->setObjectName("Chk_AutoSwitchLine");
  Chk_AutoSwitchLine->setChecked(true);
  Popup_Signals = new QMenu(this);
  Popup_Signals->setObjectName("Popup_Signals");
  Menu_FindSignal = Popup_Signals->addAction("Find signal ...");
  Menu_FindSignal->setObjectName("Menu_FindSignal");
  Menu_FindNextSignal = Popup_Signals->addAction("Find next occurrence of \"");
  Menu_FindNextSignal->setObjectName("Menu_FindNextSignal");
  // Without this policy Qt does not emit customContextMenuRequested, on which the Find menu below
  // depends.
  LB_CANdbSignals->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* v = new QVBoxLayout(this);
  v->addWidget(Lab_ErrorDetails);
  auto* middle = new QHBoxLayout;
  middle->addWidget(SG_DispLines, 3);
  auto* right = new QVBoxLayout;
  auto* connectLabel = new QLabel("Connect value to ....", this);
  connectLabel->setObjectName("Lab_ConnectTo");
  right->addWidget(connectLabel);
  right->addWidget(PageControl1, 1);
  right->addWidget(Chk_AdjustDisplayText);
  right->addWidget(Chk_AutoSwitchLine);
  middle->addLayout(right, 2);
  v->addLayout(middle, 1);
  v->addWidget(Lab_Msg);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {Btn_PrevPage, Btn_NextPage}) buttons->addWidget(b);
  buttons->addStretch();
  for (QPushButton* b : {Btn_OK, Btn_Cancel, Btn_Undo, Btn_Help}) buttons->addWidget(b);
  v->addLayout(buttons);

  SG_DispLines->DrawCell = [this](QPainter* p, const QRect& rect, int col, int row, bool selected) {
    const int i = row - 1;
    if (i < 0 || i >= static_cast<int>(model.rows.size())) return false;
    uint32_t frame = VRC_NONE;
    // In a row marked not OK the connection gets a red frame, the line number and display text a
    // grey one, and the type column none.
    if (model.rows[i].flags & VRF_NOT_OK) frame = col == 3 ? 0xFF0000 : col == 2 ? VRC_NONE : 0xCFCFCF;
    return PaintCell(p, rect, SG_DispLines->Cell(col, row), selected, frame);
  };
  SG_DispLines->CellEdited = [this](int col, int row, const QString& text) {
    const int i = row - 1;
    // Only the connection column is written back; an edit elsewhere is ignored, and the next
    // Show() restores that cell from the model.
    if (col != 3 || i < 0 || i >= static_cast<int>(model.rows.size())) return;
    model.rows[i].connection = text.toStdString();
    model.connectionsChanged = true;
    // The grid already shows the typed text, so just the Undo button has to follow the change and
    // no full Show() is made.
    Btn_Undo->setEnabled(true);
  };
  connect(SG_DispLines->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (busy_ || !current.isValid()) return;
            SelectGridRow(current.row());
          });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    // Show() sets the current tab from the model; busy_ keeps that from being reported back as a
    // change by the user.
    if (!busy_) model.TabChanged(static_cast<VarReplaceTab>(index));
  });
  // A double click is one choice: the release that ends it would connect the next line as well
  // (with "go to the next line" on), so a click within the double-click time after it is skipped.
  auto secondRelease = [this](QAbstractItemView* view) {
    // Shared by three closures: the double-click handler, the timer and the returned test. Each
    // holds its own reference, so the flag outlives this helper, and a timer that fires after the
    // form is gone still writes to valid memory.
    auto skip = std::make_shared<bool>(false);
    connect(view, &QAbstractItemView::doubleClicked, this, [skip] {
      *skip = true;
      // Clears the flag if no click follows the double click; otherwise the next real click,
      // however much later, would be swallowed.
      QTimer::singleShot(QApplication::doubleClickInterval(), [skip] { *skip = false; });
    });
    return [skip] {
      // Reading the flag also clears it, so one double click suppresses at most one click.
      const bool skipped = *skip;
      *skip = false;
      return skipped;
    };
  };
  // secondRelease runs once, while this connection is made. It installs the double-click handler
  // for this list, and the lambda keeps the returned test, so each view has a flag of its own.
  connect(LB_Variables, &QListWidget::itemClicked, this, [this, skipped = secondRelease(LB_Variables)](QListWidgetItem* item) {
    if (skipped()) return;
    // Only the row number goes on into the step. Run ends in Show(), where FillList clears the
    // list and deletes the item this pointer refers to.
    const int i = LB_Variables->row(item);
    Run([this, i] { model.PickVariable(i); });
  });
  connect(LB_Script, &QListWidget::itemClicked, this, [this, skipped = secondRelease(LB_Script)](QListWidgetItem* item) {
    if (skipped()) return;
    const int i = LB_Script->row(item);
    Run([this, i] { model.PickScript(i); });
  });
  connect(SG_DAQ, &QTableWidget::cellClicked, this, [this, skipped = secondRelease(SG_DAQ)](int row, int) {
    if (!skipped()) Run([this, row] { model.PickDaq(row); });
  });
  connect(LB_CANdbNodes, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int i = LB_CANdbNodes->row(item);
    Run([this, i] { model.NodeClick(i); });
  });
  connect(LB_CANdbMessages, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int i = LB_CANdbMessages->row(item);
    Run([this, i] { model.MessageClick(i); });
  });
  connect(LB_CANdbSignals, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int i = LB_CANdbSignals->row(item);
    Run([this, i] {
      model.SignalClick(i);
      UpdateVariableGrid(0x77);
    });
  });
  connect(LB_CANdbSignals, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // Static, so the search text survives from one opening of the menu to the next and does not
    // depend on the life of the form. The menu text is made anew at each opening to show the
    // current pattern.
    static std::string pattern;
    Menu_FindNextSignal->setText(TranslateString("Find next occurrence of \"") + Q(pattern) + "\"");
    QAction* chosen = Popup_Signals->exec(LB_CANdbSignals->mapToGlobal(at));
    // Null when the menu was closed without a choice; then no search runs.
    if (!chosen) return;
    int next = 0;
    // The step may refer to these locals because Run calls it before returning. "Find" passes 1
    // and "Find next" 0, with the same pattern variable for both.
    Run([&] { CdbBrowser_FindSignal(&model.browser, chosen == Menu_FindSignal ? 1 : 0, &pattern, &next); });
  });
  connect(Chk_AdjustDisplayText, &QCheckBox::toggled, this, [this](bool on) { model.adjustDisplayText = on; });
  connect(Chk_AutoSwitchLine, &QCheckBox::toggled, this, [this](bool on) { model.autoSwitchLine = on; });
  connect(Btn_OK, &QPushButton::clicked, this, [this] {
    model.Apply(true);
    done(QDialog::Accepted);
  });
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Btn_Undo, &QPushButton::clicked, this, [this] { Run([this] { model.Undo(); }); });
  connect(Btn_Help, &QPushButton::clicked, this, [] { OpenHelpTopic(212); });
  connect(Btn_PrevPage, &QPushButton::clicked, this, [this] { Run([this] { model.PrevPage(); }); });
  connect(Btn_NextPage, &QPushButton::clicked, this, [this] { Run([this] { model.NextPage(); }); });
}

// The common path for changes to the model: the step runs with busy_ raised, so grid and tab
// signals it sets off start no further step, and then the result is shown. A call made while busy
// is dropped, not queued. The step has to return normally, because an exception would leave busy_
// raised and block later steps.
void TVarReplaceForm::Run(const std::function<void()>& step) {
  if (busy_) return;
  ++busy_;
  step();
  // Lowered before Show(), which raises and lowers the counter for itself.
  --busy_;
  Show();
}

void TVarReplaceForm::Show() {
  ++busy_;
  setWindowTitle(Q(model.caption));
  const bool expressions = (model.mode & VRM_EXPRESSIONS) != 0;
  // As in the menu form, the heads and at least one data row always exist; row 1 is cleared in the
  // loop below in case the model has no rows.
  SG_DispLines->SetRowCount(std::max<int>(2, static_cast<int>(model.rows.size()) + 1));
  const char* heads[4] = {"Line", "Display Text", "Type", "Connection (var,sig,expr)"};
  const int widths[4] = {32, 120, 32, 200};
  for (int c = 0; c < 4; ++c) {
    SG_DispLines->SetCell(c, 0, heads[c]);
    SG_DispLines->setColumnWidth(c, widths[c]);
    SG_DispLines->SetCell(c, 1, "");
  }
  for (size_t i = 0; i < model.rows.size(); ++i) {
    const VarReplaceRow& r = model.rows[i];
    const int row = static_cast<int>(i) + 1;
    SG_DispLines->SetCell(0, row, QString::number(r.line));
    SG_DispLines->SetCell(1, row, Q(r.displayText));
    SG_DispLines->SetCell(2, row, Q(r.type));
    SG_DispLines->SetCell(3, row, Q(r.connection));
  }
  // In expression mode the user types into single cells, so cells are selected one by one and the
  // current cell is put in the connection column. Otherwise the grid is read-only and whole rows
  // are selected.
  SG_DispLines->SetEditable(expressions);
  SG_DispLines->setSelectionBehavior(expressions ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
  // currentRow counts model rows from 0 and the heads take grid row 0, so model row 2 is grid row
  // 3. A negative value leaves the grid's selection alone.
  if (model.currentRow >= 0) SG_DispLines->SelectCell(expressions ? 3 : 0, model.currentRow + 1);
  FillList(LB_Variables, model.variables, model.selectedVariable);
  FillList(LB_Script, model.scriptVars, model.selectedScript);
  FillList(LB_CANdbNodes, model.nodes.items, model.nodes.itemIndex);
  FillList(LB_CANdbMessages, model.messages.items, model.messages.itemIndex);
  FillList(LB_CANdbSignals, model.signalList.items, model.signalList.itemIndex);
  {
    QSignalBlocker block(SG_DAQ);
    // Bounded twice: by the 8 rows the table was made with and by the number of entries the model
    // has.
    for (int ch = 0; ch < 8 && ch < static_cast<int>(model.daqRows.size()); ++ch) {
      const std::string& row = model.daqRows[static_cast<size_t>(ch)];
      // Each entry is "channel<tab>source". Without a tab, find gives npos, so substr(0, npos)
      // puts the whole text into the first cell and the second one is left empty.
      const size_t tab = row.find('\t');
      // A row is chosen, never typed into: a channel's source is set in the DAQ unit's settings,
      // and a text typed here would be kept nowhere.
      const QString cells[2] = {Q(row.substr(0, tab)), Q(tab == std::string::npos ? "" : row.substr(tab + 1))};
      for (int col = 0; col < 2; ++col) {
        auto* item = new QTableWidgetItem(cells[col]);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        // The table takes ownership of the new item and deletes the one it replaces, so refilling
        // at each Show() leaks nothing.
        SG_DAQ->setItem(ch, col, item);
      }
    }
    if (model.selectedDaq >= 0) SG_DAQ->selectRow(model.selectedDaq);
  }
  PageControl1->setCurrentIndex(model.tab);
  PaintMessage(Lab_Msg, model.message, model.messageColour);
  Btn_Undo->setEnabled(model.connectionsChanged);
  Btn_PrevPage->setEnabled(model.PrevEnabled());
  Btn_NextPage->setEnabled(model.NextEnabled());
  SG_DispLines->viewport()->update();
  --busy_;
}

void TVarReplaceForm::SelectGridRow(int row) {
  Run([this, row] { model.SelectRow(row, true); });
}

int TVarReplaceForm::Execute(int page, EEP_PageDef* external, const char* explanation, uint32_t mode, int startLine) {
  RunModePause pause;
  model.adjustDisplayText = Chk_AdjustDisplayText->isChecked();
  model.autoSwitchLine = Chk_AutoSwitchLine->isChecked();
  // Begin is guarded by hand because Run would also call Show(), before the page buttons and the
  // explanation are set for this showing.
  ++busy_;
  model.Begin(page, external, mode, startLine);
  --busy_;
  Btn_PrevPage->setVisible(mode & VRM_PAGE_BUTTONS);
  Btn_NextPage->setVisible(mode & VRM_PAGE_BUTTONS);
  // A null explanation empties the label; as the form is reused, the text of the last call would
  // otherwise remain.
  Lab_ErrorDetails->setText(explanation ? QString::fromUtf8(explanation) : QString());
  Show();
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// ---------------------------------------------------------------------------------------------

namespace {
// A form is deleted along with its parent window. QPointer turns null when that happens, so the
// accessors below see it and make a new form; a plain pointer would dangle.
QPointer<TMenuLinkForm> menuLinkForm;
QPointer<TVarReplaceForm> varReplaceForm;
}  // namespace

TMenuLinkForm* MenuLinkForm() {
  // The window active at the first use becomes the parent, and later calls get the same form
  // whichever window is active then.
  if (!menuLinkForm) menuLinkForm = new TMenuLinkForm(QApplication::activeWindow());
  return menuLinkForm;
}

TVarReplaceForm* VarReplaceForm() {
  if (!varReplaceForm) varReplaceForm = new TVarReplaceForm(QApplication::activeWindow());
  return varReplaceForm;
}

// Deleting null does nothing, so this may run when one or both forms were never made, and more
// than once. The pointers become null, and the next use makes a new form.
void DestroyCorrectionForms() {
  delete menuLinkForm.data();
  delete varReplaceForm.data();
}

namespace {

// Gives the application checks access to these dialogs through the AppCheckCorrector interface.
// The forms are fetched at each call rather than stored, so one that was destroyed in between is
// simply made again.
class FormCorrector : public AppCheckCorrector {
public:
  int EditMenuLinks(int page, int startLine, bool pageButtons) override {
    return MenuLinkForm()->Execute(page, startLine, pageButtons);
  }
  int ReplaceVariables(int page, const char* errorText, bool pageButtons, int startLine, int mode) override {
    // Builds the form's mode bits: page buttons with mode 3 sets both flags, while any other mode
    // adds nothing to the page button flag. The null passed below means that no external page
    // record is given.
    uint32_t flags = pageButtons ? VRM_PAGE_BUTTONS : 0;
    if (mode == 3) flags |= VRM_EXPRESSIONS;
    return VarReplaceForm()->Execute(page, nullptr, errorText, flags, startLine);
  }
  void ShowStatus(const char* text) override {
    // The hook is null until InstallCorrectionForms sets it, and may be set to null there; status
    // texts are then dropped.
    if (statusHook) statusHook(text);
  }
  void StopSimulation() override {
    // Unlike RunModePause, this does not put the earlier mode back afterwards.
    SetRunMode(0);
    AUDIO_W32_StopThreads();
  }
  void (*statusHook)(const char*) = nullptr;
};

// Has static storage, so the address handed to AppChecks_SetCorrector stays valid until the
// program ends.
FormCorrector formCorrector;

}  // namespace

void InstallCorrectionForms(void (*showStatus)(const char* text)) {
  // Set before the corrector is registered, so the first status text already finds its hook. A
  // later call replaces the hook.
  formCorrector.statusHook = showStatus;
  AppChecks_SetCorrector(&formCorrector);
}

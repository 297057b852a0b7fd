// settings_tab_view.cpp — the Settings tab's frames and the CANopen tabs over design/project/settings_tab.
#include "shell/gui/settings_tab_view.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "design/pages/gui/string_grid.h"
#include "design/project/project_services.h"
#include "design/project/settings_tab.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/host/sim_host.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/main_utilities_qt.h"
#include "shell/gui/serial_port_combo.h"
#include "shell/gui/target_select_form.h"
#include "shell/gui/terminal_options_forms.h"
#include "shell/gui/user_can_form.h"
#include "shell/gui/nr_pag_form.h"
#include "shell/help_topics.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/status_services.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/system/audio.h"
#include <algorithm>
#include <cstdio>

namespace {
// The settings tab that the hooks act on. They are set up as functions without captures, so they
// reach the tab through this pointer; it is null while there is none.
TSettingsTab* shownTab = nullptr;

// The tool settings' change handlers wait for the end of the start-up sequence.
bool StartedUp() { return MainTimer.startupStep >= 6; }

// Returns the widget with its own type, so that it can be created, named and stored in a member
// within one statement.
template <class T>
T* Named(T* w, const char* name) {
  w->setObjectName(name);
  return w;
}

void ShowMemo(const std::vector<std::string>& lines, const char* caption, const char* label) {
  // The form is created at the first use and kept, so later reports reuse it.
  if (!MemoEditForm) MemoEditForm = new TMemoEditForm;
  MemoEditForm->setWindowTitle(QString::fromUtf8(caption));
  MemoEditForm->Label->setText(QString::fromUtf8(label));
  QStringList text;
  for (const std::string& l : lines) text << QString::fromUtf8(l.c_str());
  MemoEditForm->Editor->setPlainText(text.join('\n'));
  // The report is read, not scrolled: the dialog opens tall and wide enough for all its lines
  // (as far as the screen allows).
  QPlainTextEdit* editor = MemoEditForm->Editor;
  const QFontMetrics fm(editor->font());
  int widest = fm.horizontalAdvance(MemoEditForm->Label->text());
  for (const QString& l : text) widest = std::max(widest, fm.horizontalAdvance(l));
  // Both edges of the frame and of the document margin, plus 8 spare pixels: a frame of 1 and a
  // margin of 4 give 2 + 8 + 8 = 18.
  const int frame = 2 * editor->frameWidth() + 2 * int(editor->document()->documentMargin()) + 8;
  const QSize need(widest + frame + editor->verticalScrollBar()->sizeHint().width(),
                   fm.lineSpacing() * int(text.size()) + frame);
  const QSize hint = MemoEditForm->sizeHint(), editorHint = editor->sizeHint();
  // The dialog's size hint less the editor's is the room that everything around the editor takes.
  // With hints of 400 and 256 and a needed width of 700, the dialog becomes 844 wide. Because of
  // the maximum it never gets smaller than it already is, except to fit the screen.
  QSize size(std::max(MemoEditForm->width(), hint.width() - editorHint.width() + need.width()),
             std::max(MemoEditForm->height(), hint.height() - editorHint.height() + need.height()));
  if (const QScreen* screen = MemoEditForm->screen()) size = size.boundedTo(screen->availableGeometry().size());
  MemoEditForm->resize(size);
  ShowMemoDialog("Ok", 530);
}

// Asks for a file when executable is set, else for a folder. When the user cancels, the result is
// 0 and chosen keeps its value.
int ChoosePath(const char* title, const std::string& start, bool executable, std::string* chosen) {
  QString path;
  if (executable) {
    QString folder = QString::fromStdString(start);
    int slash = folder.lastIndexOf('/');
    // The file dialog starts in the folder of the present program: /opt/tool/run gives /opt/tool.
    // Without a slash, or with only the leading one, the folder stays empty and Qt picks the
    // starting place.
    folder = slash > 0 ? folder.left(slash) : QString();
    path = QFileDialog::getOpenFileName(nullptr, QString::fromUtf8(title), folder, "Executable Files (*)");
  } else {
    path = QFileDialog::getExistingDirectory(nullptr, QString::fromUtf8(title), QString::fromStdString(start));
  }
  if (path.isEmpty()) return 0;
  *chosen = path.toStdString();
  return 1;
}

int ExecMemoryDistributionDialog() {
  if (!NrPagForm) NrPagForm = new TNrPagForm;
  // Cancelling leaves before anything is applied, so the program is marked as modified only after
  // an accepted dialog.
  if (NrPagForm->exec() != QDialog::Accepted) return 0;
  NrPagForm->ApplyToSettings(true);
  MarkProgramModified();
  return 1;
}

int CanBusParametersDialog() {
  if (!UserCANform) UserCANform = new TUserCANform;
  // Translates the dialog's result into the IDOK or IDCANCEL that the hook hands back.
  return UserCANform->Execute() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Makes a two-column table for reading only, whose second column takes the spare width. Its real
// number of rows comes later from FillGrid.
TStringGrid* Grid(QWidget* owner, const char* name) {
  auto* g = new TStringGrid(owner, name, 2, 2);
  g->SetEditable(false);
  g->horizontalHeader()->setStretchLastSection(true);
  g->verticalHeader()->hide();
  return g;
}
}  // namespace

TSettingsTab::TSettingsTab(QWidget* owner) : QWidget(owner) {
  setObjectName("SettingsTab");
  // Spacings are set, not left to the style, so that Arrange can add up the widths.
  const int spacing = std::max(6, style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
  // Three nested layouts make up the tab: blocks_ holds the terminal group and toolBlocks_,
  // tables_ holds the two terminal tables, and toolBlocks_ holds the tool settings and the
  // directories. Arrange later turns their directions to suit the visible width.
  blocks_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  blocks_->setSpacing(spacing);
  Gb_TerminalSettings = Named(new QGroupBox("Terminal constants, settings, non-volatile values", this),
                              "Gb_TerminalSettings");
  tables_ = new QBoxLayout(QBoxLayout::LeftToRight, Gb_TerminalSettings);
  tables_->setSpacing(spacing);
  Sg_TerminalConstants = Grid(Gb_TerminalSettings, "Sg_TerminalConstants");
  SG_GeneralSettings = Grid(Gb_TerminalSettings, "SG_GeneralSettings");
  tables_->addWidget(Sg_TerminalConstants);
  tables_->addWidget(SG_GeneralSettings);
  blocks_->addWidget(Gb_TerminalSettings, 2);

  toolBlocks_ = new QBoxLayout(QBoxLayout::TopToBottom);
  toolBlocks_->setSpacing(spacing);
  Gb_ToolSettings = Named(new QGroupBox("Vistrel Settings", this), "Gb_ToolSettings");
  auto* g = new QGridLayout(Gb_ToolSettings);
  int r = 0;
  // Adds one line to the grid, with the label, the control and an optional third widget, and moves
  // r on. The label is returned for the callers that need it later.
  auto row = [&](const char* label, QWidget* w, QWidget* extra = nullptr) {
    auto* l = new QLabel(label, Gb_ToolSettings);
    g->addWidget(l, r, 0);
    g->addWidget(w, r, 1);
    if (extra) g->addWidget(extra, r, 2);
    ++r;
    return l;
  };
  Ed_TerminalNodeID = Named(new QLineEdit(Gb_ToolSettings), "Ed_TerminalNodeID");
  Ed_SimulatedNodeID = Named(new QLineEdit(Gb_ToolSettings), "Ed_SimulatedNodeID");
  row("Terminal Node ID", Ed_TerminalNodeID);
  row("Simulated Node ID", Ed_SimulatedNodeID);
  Cb_ToolCanBaudrate = Named(new QComboBox(Gb_ToolSettings), "Cb_ToolCanBaudrate");
  // The position in the list is the value: the change handler passes the index on, and
  // ShowSettingsTab selects by index.
  for (const char* t : ToolCanBaudItems) Cb_ToolCanBaudrate->addItem(t);
  Combo_CAN1_FD = Named(new QComboBox(Gb_ToolSettings), "Combo_CAN1_FD");
  for (const char* t : ToolCanFdItems) Combo_CAN1_FD->addItem(t);
  auto* fd = new QWidget(Gb_ToolSettings);
  auto* fdl = new QHBoxLayout(fd);
  fdl->setContentsMargins(0, 0, 0, 0);
  fdl->addWidget(new QLabel("FD", fd));
  fdl->addWidget(Combo_CAN1_FD);
  row("CAN-Baudrate", Cb_ToolCanBaudrate, fd);
  Btn_CanInterfaceCfg = Named(new QPushButton("Select && Configure", Gb_ToolSettings), "Btn_CanInterfaceCfg");
  row("CAN-Interface ..", Btn_CanInterfaceCfg);
  Cb_SerialInterface = Named(new QComboBox(Gb_ToolSettings), "Cb_SerialInterface");
  Lab_SerialInterface = row("Serial Interface", Cb_SerialInterface);
  CB_SerialBaudrate = Named(new QComboBox(Gb_ToolSettings), "CB_SerialBaudrate");
  CB_SerialBaudrate->setToolTip("used for PROGRAM TRANSFER (!)");
  for (const char* t : SerialBaudItems) CB_SerialBaudrate->addItem(t);
  row("serial baudrate", CB_SerialBaudrate);
  CB_AudioOutput = Named(new QComboBox(Gb_ToolSettings), "CB_AudioOutput");
  // The order matches ToolSettings.EnableSpeaker: 0 is off, 1 the PC speaker and 2 the sound card.
  CB_AudioOutput->addItems({"off (no sound)", "on, using PC speaker", "on, using soundcard / MIDI"});
  // Fixed choices, taken by their index: they speak the user's language.
  for (QComboBox* c : {Cb_ToolCanBaudrate, Combo_CAN1_FD, CB_SerialBaudrate, CB_AudioOutput}) SetComponentTag(c, TAG_TRANSLATE_ITEMS);
  row("Simulated sound", CB_AudioOutput);
  Chk_MarkEditedLine = Named(new QCheckBox("mark edited object in simulator", Gb_ToolSettings), "Chk_MarkEditedLine");
  Btn_HelpVistrelCANSettings = Named(new QPushButton("&Help", Gb_ToolSettings), "Btn_HelpVistrelCANSettings");
  g->addWidget(Chk_MarkEditedLine, r, 0, 1, 2);
  g->addWidget(Btn_HelpVistrelCANSettings, r, 2);
  g->setRowStretch(r + 1, 1);   // beside the taller directories the controls stay together at the top
  toolBlocks_->addWidget(Gb_ToolSettings);

  Gb_Directories = Named(new QGroupBox("Directories", this), "Gb_Directories");
  auto* dv = new QVBoxLayout(Gb_Directories);
  SG_Directories = new TStringGrid(Gb_Directories, "SG_Directories", 2, 1);
  SG_Directories->horizontalHeader()->hide();
  SG_Directories->horizontalHeader()->setStretchLastSection(true);
  SG_Directories->verticalHeader()->hide();
  SG_Directories->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  SG_Directories->setToolTip("double-click to open file selector");
  dv->addWidget(SG_Directories);
  toolBlocks_->addWidget(Gb_Directories, 1);
  blocks_->addLayout(toolBlocks_, 1);

  // Handlers.
  Sg_TerminalConstants->viewport()->installEventFilter(this);
  SG_GeneralSettings->viewport()->installEventFilter(this);
  SG_Directories->installEventFilter(this);
  // A node ID is taken when its edit ends (the 9 of 99999999999 is no ID typed); the field then
  // shows the ID that holds, the Errors tab why a text was refused.
  for (const auto& [e, t] : {std::pair{Ed_TerminalNodeID, 1}, std::pair{Ed_SimulatedNodeID, 0}})
    connect(e, &QLineEdit::editingFinished, this, [edit = e, terminal = t] {
      // The signal also comes when the field merely loses the focus. Only typing sets the modified
      // flag, so a field that was just visited changes nothing.
      if (!StartedUp() || !edit->isModified()) return;
      // Cleared before the ID is handled, so that a second signal for the same text, as when the
      // focus leaves after Enter, is ignored.
      edit->setModified(false);
      SettingsTab_NodeIdChanged(terminal, edit->text().toStdString());
      edit->setText(QString::number(terminal ? ToolSettings.TerminalNodeID : ToolSettings.SimulatedNodeID));
    });
  // Both boxes share this handler, and each change passes the pair on, because the settings
  // function takes the baud rate and the FD choice together.
  auto baud = [this] {
    if (StartedUp()) SettingsTab_ToolBaudChanged(Cb_ToolCanBaudrate->currentIndex(), Combo_CAN1_FD->currentIndex());
  };
  connect(Cb_ToolCanBaudrate, &QComboBox::currentIndexChanged, this, baud);
  connect(Combo_CAN1_FD, &QComboBox::currentIndexChanged, this, baud);
  connect(Btn_CanInterfaceCfg, &QPushButton::clicked, this, &TSettingsTab::Btn_CanInterfaceCfgClick);
  connect(Btn_HelpVistrelCANSettings, &QPushButton::clicked, this, [] { OpenHelpTopic(308); });
  connect(CB_SerialBaudrate, &QComboBox::currentIndexChanged, this,
          [this] { if (StartedUp()) SettingsTab_SerialBaudChanged(CB_SerialBaudrate->currentText().toStdString()); });
  connect(Cb_SerialInterface, &QComboBox::currentIndexChanged, this,
          [](int index) { if (StartedUp()) SettingsTab_SerialInterfaceChanged(index); });
  // A port the list cannot show (a pty, a link under /dev/serial/by-id) is typed as its path.
  Cb_SerialInterface->setEditable(true);
  // Without this, Enter would add the typed text to the list as a further entry, although the list
  // is meant to hold just what FillSerialPortCombo put there.
  Cb_SerialInterface->setInsertPolicy(QComboBox::NoInsert);
  connect(Cb_SerialInterface->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (!StartedUp()) return;
    const std::string typed = Cb_SerialInterface->currentText().toStdString();
    // Enter on the entry already chosen changes nothing. A typed path that is not in the list
    // gives -1, which differs from a chosen entry's index, and is taken as a device.
    if (Cb_SerialInterface->findText(QString::fromStdString(typed)) == Cb_SerialInterface->currentIndex()) return;
    SettingsTab_SerialDeviceTyped(typed);
    // The list is built again from the settings, so the box shows what they hold after the typed
    // text was handled.
    FillSerialPortCombo(Cb_SerialInterface, ToolSettings.SerialIntfNr, ToolSettings.SerialDevice);
  });
  connect(Chk_MarkEditedLine, &QCheckBox::toggled, this, [](bool on) {
    // ShowSettingsTab raises the count while it fills the controls, so values it writes are not
    // taken for the user's changes.
    if (ChangeSuppressCount <= 0) ToolSettings.MarkEditedLine = on ? 1 : 0;
  });
  connect(CB_AudioOutput, &QComboBox::currentIndexChanged, this, &TSettingsTab::CB_AudioOutputChange);
  // A typed folder is taken when its edit ends (a path too long for its row is refused there, the
  // Errors tab saying why); the cell then shows what the row holds. The labels are no setting.
  SG_Directories->SetColumnReadOnly(0);
  SG_Directories->CellCommitted = [this](int col, int row, const QString&) {
    if (col != 1 || ChangeSuppressCount > 0) return;
    ApplyDirectoryTable();
    // Grid row 0 is the blank title, so grid row 3 belongs to directory row 2. A null result
    // leaves the cell as it is.
    if (const std::string* kept = DirectorySetting(row - 1)) SG_Directories->SetCell(1, row, QString::fromStdString(*kept));
  };
  connect(SG_Directories, &QAbstractItemView::clicked, this, [] {
    if (ChangeSuppressCount <= 0) SettingsTab.directoriesEdited = 1;
  });
  connect(SG_Directories, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    // The model's rows are the directory rows (the grid's blank title row is not one of them).
    std::vector<std::string> paths = DirectoryCells();
    // The function gets all paths as they stand in the cells, together with the row that was
    // clicked.
    SettingsTab_DirectoriesDblClick(index.row(), &paths);
    ::ShowSettingsTab(1);   // the settings as they now are, the chosen path in its row
  });

  shownTab = this;
  // From here on the program's other parts reach this tab through hooks, which the destructor
  // takes back. The last tab constructed is the one they act on.
  ProjectTabs.showSettingsTab = [](int parts) {
    if (shownTab) shownTab->ShowSettingsTab(parts);
  };
  SettingsTabHook.showMemo = ShowMemo;
  SettingsTabHook.choosePath = ChoosePath;
  SettingsTabHook.execGeneralOptions = [] { ExecGeneralOptionsDialog(); };
  SettingsTabHook.execOptionalSetup = [] { ExecOptionalSetupDialog(); };
  SettingsTabHook.execMemoryDistribution = [] { ExecMemoryDistributionDialog(); };
  SettingsTabHook.canBusParametersDialog = CanBusParametersDialog;
  SettingsTabHook.selectTargetProfiles = [] {
    char hw[41], sw[41];
    // The dialog works on copies of 40 characters and a terminating zero each. The real names are
    // written only after it was confirmed, so cancelling leaves both untouched.
    std::snprintf(hw, sizeof hw, "%s", APPL_HardwareProfileName());
    std::snprintf(sw, sizeof sw, "%s", APPL_SoftwareProfileName());
    if (!SelectTargetProfiles(hw, sw)) return;
    std::snprintf(APPL_HardwareProfileName(), 41, "%s", hw);
    std::snprintf(APPL_SoftwareProfileName(), 41, "%s", sw);
  };
  SettingsTabHook.showSettingsTabToFront = [] {
    if (shownTab && shownTab->ShowToFront) shownTab->ShowToFront();
  };
  ::ShowSettingsTab(1);
}

TSettingsTab::~TSettingsTab() {
  // Only the tab that the hooks act on clears them. If another tab has taken over in the meantime,
  // its hooks stay in place.
  if (shownTab == this) {
    shownTab = nullptr;
    ProjectTabs.showSettingsTab = nullptr;
    // All hooks go back to their initial state at once, including the one set by
    // Btn_CanInterfaceCfgClick.
    SettingsTabHook = SettingsTabHooks{};
  }
}

namespace {
// The width a column's texts are painted into whole: the text, the style's margins on both sides
// and the grid line. Every row counts, also those scrolled out of sight.
int TextColumnWidth(const TStringGrid* grid, int col) {
  // With a focus margin of 2 this gives 2 * (2 + 1) + 2 = 8, so a text 120 pixels wide needs a
  // column of 128.
  const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 2;
  // The heading is measured through the header, whose hint includes its own margins; a hidden
  // header needs no width. The loop below therefore begins at row 1.
  int width = grid->horizontalHeader()->isHidden() ? 0 : grid->horizontalHeader()->sectionSizeHint(col);
  for (int r = 1; r < grid->RowCount(); ++r)
    width = std::max(width, grid->fontMetrics().horizontalAdvance(grid->Cell(col, r)) + margins);
  return width;
}

// A scroll area makes its content a child of its viewport, so the area is the grandparent. The
// last check rules out a widget that sits in the viewport without being the area's content. The
// result is null when the tab is not scrolled.
QScrollArea* ScrollAreaAround(QWidget* w) {
  QWidget* viewport = w->parentWidget();
  auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
  return area && area->widget() == w ? area : nullptr;
}

// Asks the way a layout would, through a QWidgetItem, so that explicit minimum sizes, size hints
// and size policies all count.
int MinimumWidth(QWidget* w) { return QWidgetItem(w).minimumSize().width(); }
int Across(const QMargins& m) { return m.left() + m.right(); }

// Touches the layout only when the direction really changes, since Arrange runs at every resize
// and layout request.
void SetDirection(QBoxLayout* box, QBoxLayout::Direction direction) {
  if (box->direction() != direction) box->setDirection(direction);
}
}  // namespace

void TSettingsTab::FillGrid(TStringGrid* grid, const void* p) {
  // The pointer must lead to a vector of SettingsGridRow; the cast checks nothing. The first
  // element supplies the headings, because row 0 of the grid is its title row.
  const auto& rows = *static_cast<const std::vector<SettingsGridRow>*>(p);
  grid->SetRowCount(int(rows.size()));
  // The labels and the value texts in the language of the moment, as far as the dictionary has them
  // (numbers and names are no rows of it and stay as they are).
  for (int r = 0; r < int(rows.size()); ++r) {
    grid->SetCell(0, r, QString::fromUtf8(TranslateString(rows[size_t(r)].label.c_str())));
    grid->SetCell(1, r, QString::fromUtf8(TranslateString(rows[size_t(r)].value.c_str())));
  }
  grid->resizeColumnToContents(0);
  // Both columns keep the room their texts need, headings included: the tab arranges its blocks
  // around the tables, or scrolls down, but never cuts a value.
  grid->setMinimumWidth(grid->columnWidth(0) + TextColumnWidth(grid, 1) + grid->verticalScrollBar()->sizeHint().width() +
                        2 * grid->frameWidth());
}

// The labels and paths whole. A path wider than some 64 characters scrolls inside the table
// rather than widening the whole tab.
void TSettingsTab::FitDirectoryColumns() {
  TStringGrid* grid = SG_Directories;
  grid->resizeColumnToContents(0);
  const int path = TextColumnWidth(grid, 1);
  grid->setColumnWidth(1, path);   // the last column still stretches when the table is wider
  // With an average character of 7 pixels the limit is 448. A path of 600 pixels is shown 448 wide
  // and scrolls, while one of 300 sets the width itself.
  const int shown = std::min(path, grid->fontMetrics().averageCharWidth() * 64);
  // Remembered for Arrange, which then adds the height of a horizontal scroll bar to the table.
  pathsScroll_ = path > shown;
  grid->setMinimumWidth(grid->columnWidth(0) + shown + grid->verticalScrollBar()->sizeHint().width() + 2 * grid->frameWidth());
}

// Side by side when the visible width holds the terminal group and the tool's settings; else the
// tool's settings and the directories go below the terminal tables (beside each other when they
// fit), and the two tables go one above the other when even they do not fit side by side. The tab
// then scrolls down, never sideways. Below, the tables fill the visible height less a strip that
// shows the captions of the groups under them.
void TSettingsTab::Arrange() {
  // Changing directions and minimum heights can send events that lead back here; a nested call
  // returns at once.
  if (arranging_) return;
  arranging_ = true;
  QSize room = parentWidget() ? parentWidget()->size() : size();
  if (QScrollArea* area = ScrollAreaAround(this)) {
    // The viewport's largest size is used, less the vertical bar in any case. With the present
    // size, the bar's coming and going would alter the width and could tip the arrangement back
    // and forth.
    room = area->maximumViewportSize();
    room.rwidth() -= area->verticalScrollBar()->sizeHint().width();   // the tab may scroll down
  }
  const int spacing = blocks_->spacing(), width = room.width() - Across(blocks_->contentsMargins());
  const int frame = Across(tables_->contentsMargins()) + Across(Gb_TerminalSettings->contentsMargins());
  const int constants = MinimumWidth(Sg_TerminalConstants), general = MinimumWidth(SG_GeneralSettings);
  // Say the frame takes 40, the tables 300 and 350, the spacing 6, the tool settings 320 and the
  // directories 500. The tables side by side need 696 and everything beside each other 1202. A
  // width of 1300 holds all of it; 900 puts the two lower groups side by side below the tables, as
  // they need 826; 600 stacks everything.
  const int tablesBeside = frame + constants + spacing + general;
  const int tool = MinimumWidth(Gb_ToolSettings), directories = MinimumWidth(Gb_Directories);
  const bool beside = tablesBeside + spacing + std::max(tool, directories) <= width;
  const bool tablesSideBySide = beside || tablesBeside <= width;
  SetDirection(blocks_, beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  SetDirection(tables_, tablesSideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  SetDirection(toolBlocks_,
               beside || tool + spacing + directories > width ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  // Zero is also set when everything stands side by side, which takes back the minimum heights of
  // an earlier, narrower arrangement.
  int tablesHeight = 0, directoriesHeight = 0;
  if (!beside) {
    const int strip = spacing + Gb_ToolSettings->contentsMargins().top();
    // With a visible height of 700, a top margin of 9 and a strip of 26, the tables get 665. When
    // they stand one above the other the amount is doubled, so that each has about a full view.
    tablesHeight = std::max(0, room.height() - blocks_->contentsMargins().top() - strip);
    if (!tablesSideBySide) tablesHeight *= 2;
    TStringGrid* grid = SG_Directories;
    // The height of all rows together, so that the whole tab scrolls and the directories table
    // needs no vertical scrolling of its own.
    directoriesHeight = grid->verticalHeader()->length() + 2 * grid->frameWidth();
    if (pathsScroll_) directoriesHeight += grid->horizontalScrollBar()->sizeHint().height();
  }
  Gb_TerminalSettings->setMinimumHeight(tablesHeight);
  SG_Directories->setMinimumHeight(directoriesHeight);
  arranging_ = false;
}

// At least 560 pixels high, so that a surrounding scroll area scrolls the tab instead of squeezing
// it. The zero leaves the width to the layout.
QSize TSettingsTab::minimumSizeHint() const { return QWidget::minimumSizeHint().expandedTo(QSize(0, 560)); }

bool TSettingsTab::event(QEvent* e) {
  // The base class goes first, so that Arrange works on a widget that has already dealt with the
  // event.
  const bool done = QWidget::event(e);
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) {
    // The room is the scroll area's (its viewport is the parent) or the parent's.
    if (watchedParent_ != parentWidget()) {
      // The filter moves along with the tab, so that resizing a former parent no longer rearranges
      // it.
      if (watchedParent_) watchedParent_->removeEventFilter(this);
      watchedParent_ = parentWidget();
      if (watchedParent_) watchedParent_->installEventFilter(this);
    }
    Arrange();
  } else if (e->type() == QEvent::LayoutRequest) {
    Arrange();   // a text of the tab changed its width (a refresh, another language)
  }
  return done;
}

std::vector<std::string> TSettingsTab::DirectoryCells() const {
  std::vector<std::string> cells;
  // Begins at row 1, past the blank title, so element 0 of the result is directory row 0.
  for (int r = 1; r < SG_Directories->RowCount(); ++r) cells.push_back(SG_Directories->Cell(1, r).toStdString());
  return cells;
}

// Writes the current settings into all controls of the tab. Only bit 1 of parts concerns it: 3
// refreshes, 6 does nothing. Inside the class this name hides the global function, which is why
// the constructor calls that one with a leading "::".
void TSettingsTab::ShowSettingsTab(int parts) {
  if (!(parts & 1)) return;
  // Enter and Leave must stay paired. A return between them would leave the count raised, and the
  // handlers that check it would ignore the user from then on.
  ChangeSuppress_Enter();
  FillGrid(Sg_TerminalConstants, &SettingsTab.constants);
  FillGrid(SG_GeneralSettings, &SettingsTab.general);
  // The directories grid has no title row of its own: a blank title row above the twelve rows.
  SG_Directories->SetRowCount(DIRECTORY_ROWS + 1);
  for (int r = 0; r < DIRECTORY_ROWS; ++r) {
    SG_Directories->SetCell(0, r + 1, QString::fromUtf8(SettingsTab.directories[size_t(r)].label.c_str()));
    SG_Directories->SetCell(1, r + 1, QString::fromStdString(SettingsTab.directories[size_t(r)].value));
  }
  FitDirectoryColumns();
  // Setting the text also clears the modified flag, so an ID that was typed but not finished is
  // dropped and not taken later.
  Ed_TerminalNodeID->setText(QString::number(ToolSettings.TerminalNodeID));
  Ed_SimulatedNodeID->setText(QString::number(ToolSettings.SimulatedNodeID));
  if (Lab_NodeIdTerm) Lab_NodeIdTerm->setText(QString::fromStdString(SettingsTab.nodeIdTermLabel));
  if (Lab_NodeIdSim) Lab_NodeIdSim->setText(QString::fromStdString(SettingsTab.nodeIdSimLabel));
  {
    // These boxes need their signals blocked as well, because the baud rate handlers test only
    // StartedUp and not the suppress count.
    QSignalBlocker b1(Cb_ToolCanBaudrate), b2(Combo_CAN1_FD), b3(CB_SerialBaudrate), b4(CB_AudioOutput),
        b5(Chk_MarkEditedLine);
    Cb_ToolCanBaudrate->setCurrentIndex(SettingsTab.canBaudIndex);
    const char* red = "QComboBox { background: #ff6060; }";
    // A conflict turns the box red and explains itself in the hint; the empty style sheet brings
    // the normal look back once it is gone.
    Cb_ToolCanBaudrate->setStyleSheet(SettingsTab.canBaudConflict ? red : "");
    Cb_ToolCanBaudrate->setToolTip(SettingsTab.canBaudConflict ? "Conflict with the 'terminal' settings !" : "");
    Combo_CAN1_FD->setCurrentIndex(SettingsTab.fdIndex);
    Combo_CAN1_FD->setStyleSheet(SettingsTab.fdConflict ? red : "");
    Combo_CAN1_FD->setToolTip(SettingsTab.fdConflict ? "Conflict with the 'terminal' settings !" : "");
    CB_SerialBaudrate->setCurrentIndex(SettingsTab.serialBaudIndex);
    int sp = ToolSettings.EnableSpeaker;
    // Any value other than 1 or 2 is shown as off, so a 3 selects index 0.
    CB_AudioOutput->setCurrentIndex(sp == 1 || sp == 2 ? sp : 0);
    Chk_MarkEditedLine->setChecked(ToolSettings.MarkEditedLine != 0);
  }
  Lab_SerialInterface->setEnabled(true);
  // Built anew at every refresh, so the list follows the ports that are present now; the function
  // blocks the signals itself.
  FillSerialPortCombo(Cb_SerialInterface, ToolSettings.SerialIntfNr, ToolSettings.SerialDevice);
  // The language box offers the languages whose help is installed.
  if (auto* language = window()->findChild<QComboBox*>("Combo_Language"))
    FillHelpLanguageCombo(language, HelpStartPagePattern().c_str(), LanguageCode);
  // The texts (another language) may have changed the tables' widths: arranged now, not only once
  // the layout's request comes round, so that the groups never lie over each other in between.
  Arrange();
  if (layout()) layout()->activate();
  ChangeSuppress_Leave();
}

void TSettingsTab::ApplyDirectoryTable() {
  // The grid starts with its title row alone and is filled by ShowSettingsTab. Until then there
  // are no paths in it, and applying it would hand over an empty list.
  if (SG_Directories->RowCount() < 4) return;
  SettingsTab_ApplyDirectoryTable(DirectoryCells());
}

// Serves three kinds of watched objects: the parent, whose resizing rearranges the tab; the two
// terminal tables, where a released mouse button acts on the selected row; and the directories
// grid. The events are only observed and still reach their widgets.
bool TSettingsTab::eventFilter(QObject* watched, QEvent* e) {
  if (watched == watchedParent_) {
    if (e->type() == QEvent::Resize) Arrange();
  } else if (e->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(e);
    int left = me->button() == Qt::LeftButton;
    // The press has already selected the row by the time the button is released, so Row() gives
    // the row that was clicked. The last argument is 1 for the left button and 0 for others.
    if (watched == Sg_TerminalConstants->viewport()) SettingsTab_ConstantsMouseUp(Sg_TerminalConstants->Row(), left);
    else if (watched == SG_GeneralSettings->viewport()) SettingsTab_GeneralMouseUp(SG_GeneralSettings->Row(), left);
  } else if (e->type() == QEvent::FocusOut && watched == SG_Directories && !SG_Directories->Editing()) {
    // Opening a cell's editor takes the focus from the grid too. The condition above leaves that
    // case out, so the paths are applied only when the user really leaves the table.
    ApplyDirectoryTable();
    // The cells show what the rows hold, a refused path no longer.
    for (int r = 1; r < SG_Directories->RowCount(); ++r)
      if (const std::string* kept = DirectorySetting(r - 1)) SG_Directories->SetCell(1, r, QString::fromStdString(*kept));
  }
  return QWidget::eventFilter(watched, e);
}

void TSettingsTab::Btn_CanInterfaceCfgClick() {
  SettingsTabHook.canInterfaceDialog = CanInterfaceDialog;
  SettingsTab_CanInterfaceCfgClick();
}

void TSettingsTab::CANsettings1Click() { SettingsTab_CanSettingsClick(Cb_ToolCanBaudrate->currentIndex()); }

void TSettingsTab::CB_AudioOutputChange() {
  // A refresh that merely shows the stored choice must not set up the sound again.
  if (ChangeSuppressCount > 0) return;
  int i = CB_AudioOutput->currentIndex();
  ToolSettings_SetEnableSpeaker(i < 0 ? 0 : i);
  // No selection gives -1 and counts as off. A tone that may still be sounding is set to zero
  // before the simulation is set up for the new choice.
  if (i <= 0) Beeper_SetTone(0, 0);
  SetupBeeperSimulation(i < 0 ? 0 : i);
}

// ---------------------------------------------------------------- CANopen tabs

namespace {
// The object that the channel refresh hook acts on, as shownTab is for the settings.
TCanopenTabs* shownCanopen = nullptr;
}

TCanopenTabs::TCanopenTabs(QTabWidget* tabs, QWidget* channelsPage, QWidget* configPage,
                           std::function<void()> toSettings)
    : QObject(tabs), tabs_(tabs), channelsPage_(channelsPage) {
  // Both pages scroll, so that a small main window stays possible.
  auto wrap = [](QWidget* page) {
    auto* area = new QScrollArea(page);
    area->setWidgetResizable(true);
    auto* inner = new QWidget;
    area->setWidget(inner);
    (new QVBoxLayout(page))->addWidget(area);
    return inner;
  };
  // From here the two parameters name the inner widgets. The member channelsPage_ keeps the outer
  // page, because that is the one the tab control knows and can bring to the front.
  channelsPage = wrap(channelsPage);
  configPage = wrap(configPage);
  // "Channels"
  auto* cv = new QVBoxLayout(channelsPage);
  auto* top = new QHBoxLayout;
  Btn_ApplyChannels = Named(new QPushButton("Apply", channelsPage), "Btn_ApplyChannels");
  Btn_UndoChannels = Named(new QPushButton("Undo", channelsPage), "Btn_UndoChannels");
  auto* idFormat = Named(new QGroupBox("ID format", channelsPage), "RG_IdFormat");
  auto* idl = new QHBoxLayout(idFormat);
  Rb_IdDec = new QRadioButton("dec", idFormat);
  Rb_IdHex = new QRadioButton("hex", idFormat);
  // Set before any handler is connected, so this first choice applies nothing.
  Rb_IdDec->setChecked(true);
  idl->addWidget(Rb_IdDec);
  idl->addWidget(Rb_IdHex);
  Grp_MyNodeId = Named(new QGroupBox("Node IDs", channelsPage), "Grp_MyNodeId");
  auto* nl = new QVBoxLayout(Grp_MyNodeId);
  Lab_NodeIdTerm = Named(new QLabel("Terminal : ", Grp_MyNodeId), "Lab_NodeIdTerm");
  Lab_NodeIdSim = Named(new QLabel("Simulator: ", Grp_MyNodeId), "Lab_NodeIdSim");
  SetComponentTag(Lab_NodeIdTerm, TAG_NO_TRANSLATE);   // filled with the node IDs
  SetComponentTag(Lab_NodeIdSim, TAG_NO_TRANSLATE);
  nl->addWidget(Lab_NodeIdTerm);
  nl->addWidget(Lab_NodeIdSim);
  for (QWidget* w : std::initializer_list<QWidget*>{Btn_ApplyChannels, Btn_UndoChannels, idFormat, Grp_MyNodeId})
    top->addWidget(w);
  top->addStretch();
  cv->addLayout(top);
  PC_Channels = new QTabWidget(channelsPage);
  auto page = [&](const char* name, const char* caption) {
    auto* p = Named(new QWidget(PC_Channels), name);
    PC_Channels->addTab(p, caption);
    return p;
  };
  TS_SdoClients = page("TS_SdoClients", "SDO clients");
  TS_SdoServers = page("TS_SdoServers", "SDO servers");
  TS_PDOs = page("TS_PDOs", "PDO");
  TS_Reserve = page("TS_Reserve", "reserve");
  // Each page has its help button below the grid: SDO channels on both SDO pages, PDO channels.
  auto helpRow = [](QWidget* page, const char* name, const char* caption, int topic) {
    // The layout has no parent yet; it gets one when the caller adds it to the page. The topic is
    // copied into the handler, which outlives this call.
    auto* row = new QHBoxLayout;
    auto* b = Named(new QPushButton(caption, page), name);
    QObject::connect(b, &QPushButton::clicked, page, [topic] { OpenHelpTopic(topic); });
    row->addStretch();
    row->addWidget(b);
    return row;
  };
  auto* l1 = new QVBoxLayout(TS_SdoClients);
  l1->addWidget(new QLabel("CLIENTS", TS_SdoClients));
  // Five columns and three rows, the heading and two channels, which is what ShowChannelHeadings
  // writes. The PDO grid has six columns and five rows for its heading and four channels.
  SG_SDOClients = new TStringGrid(TS_SdoClients, "SG_SDOClients", 5, 3);
  SG_SDOClients->setToolTip("SDO clients inside the terminal");
  l1->addWidget(SG_SDOClients);
  l1->addLayout(helpRow(TS_SdoClients, "Btn_HelpOnSdoChannel", "Help on SDO channels", 44));
  SG_SDOServers = new TStringGrid(TS_SdoServers, "SG_SDOServers", 5, 3);
  auto* l2 = new QVBoxLayout(TS_SdoServers);
  l2->addWidget(SG_SDOServers);
  l2->addLayout(helpRow(TS_SdoServers, "Button1", "Help on SDO channels", 44));
  auto* pl = new QVBoxLayout(TS_PDOs);
  SG_PDOChannels = new TStringGrid(TS_PDOs, "SG_PDOChannels", 6, 5);
  pl->addWidget(SG_PDOChannels);
  auto* pb = new QHBoxLayout;
  Btn_PdoMapping = Named(new QPushButton("&Mapping...", TS_PDOs), "Btn_PdoMapping");
  Btn_PdoDefaultIDs = Named(new QPushButton("&Default IDs", TS_PDOs), "Btn_PdoDefaultIDs");
  Btn_PdoDefaultIDs->setToolTip(
      "set PDO COB IDs to defaults, depending on the TERMINAL's NODE ID, as defined in DS 301");
  Btn_ExportAsDCF = Named(new QPushButton("Export as &DCF", TS_PDOs), "Btn_ExportAsDCF");
  Btn_PdoCommPar = Named(new QPushButton("&Communication...", TS_PDOs), "Btn_PdoCommPar");
  for (QPushButton* b : {Btn_PdoCommPar, Btn_PdoMapping, Btn_PdoDefaultIDs, Btn_ExportAsDCF}) pb->addWidget(b);
  pb->addLayout(helpRow(TS_PDOs, "Btn_HelpOnPDOChannels", "Help on PDO channels", 48), 1);
  pl->addLayout(pb);
  cv->addWidget(PC_Channels, 1);
  // The channels are shown, not evaluated: nothing holds what would be typed into them (neither the
  // application file nor the settings), so they take no typing rather than lose it at the next load.
  for (TStringGrid* g : {SG_SDOClients, SG_SDOServers, SG_PDOChannels}) g->SetEditable(false);
  Ed_ChnStatusMsg = Named(new QLineEdit(channelsPage), "Ed_ChnStatusMsg");
  cv->addWidget(Ed_ChnStatusMsg);
  // Shared by the buttons and the pop-up menu, so that both ways do the same.
  auto apply = [] { ApplyChannelDefinitions(); };
  auto undo = [] { ShowChannelDefinitions(119); };
  connect(Btn_ApplyChannels, &QPushButton::clicked, this, apply);
  connect(Btn_UndoChannels, &QPushButton::clicked, this, undo);
  // The row is read at the click, so the dialog is opened for the channel selected at that moment.
  connect(Btn_PdoCommPar, &QPushButton::clicked, this, [this] { SettingsTab_PdoCommParClick(SG_PDOChannels->Row()); });
  auto* pop = new QMenu(SG_PDOChannels);
  pop->setObjectName("PM_PDOChannels");
  // Named items: the translation of the window takes them along.
  auto popItem = [pop](const char* name, const char* caption) {
    QAction* a = pop->addAction(caption);
    a->setObjectName(name);
    return a;
  };
  connect(popItem("MI_PDOConfigurationDialog", "PDO &Configuration Dialog.."), &QAction::triggered, this,
          [this] { SettingsTab_PdoCommParClick(SG_PDOChannels->Row()); });
  connect(popItem("MI_PDOUndo", "&Undo"), &QAction::triggered, this, undo);
  connect(popItem("MI_PDOApply", "&Apply"), &QAction::triggered, this, apply);
  // The same topic as the page's "Help on PDO channels" button.
  connect(popItem("MI_PDOHelp", "&Help on PDO Channels"), &QAction::triggered, this, [] { OpenHelpTopic(48); });
  SG_PDOChannels->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scrolling view the position arrives in viewport coordinates, so it is the viewport that
  // converts it to the screen.
  connect(SG_PDOChannels, &QWidget::customContextMenuRequested, this,
          [this, pop](const QPoint& p) { pop->popup(SG_PDOChannels->viewport()->mapToGlobal(p)); });
  // May be empty; the event filter checks that before it calls it.
  toSettings_ = std::move(toSettings);
  for (QWidget* w : std::initializer_list<QWidget*>{Grp_MyNodeId, Lab_NodeIdTerm, Lab_NodeIdSim}) w->installEventFilter(this);
  // One connection is enough: the two radio buttons exclude each other, so this one toggles at
  // every change in either direction.
  connect(Rb_IdHex, &QRadioButton::toggled, this, apply);

  // "CANopen"
  auto* gv = new QVBoxLayout(configPage);
  auto* sync = Named(new QGroupBox("SYNC options", configPage), "Gb_SyncOptions");
  auto* sg = new QGridLayout(sync);
  Ed_SyncID = Named(new QLineEdit(sync), "Ed_SyncID");
  Ed_SyncInterval = Named(new QLineEdit(sync), "Ed_SyncInterval");
  sg->addWidget(new QLabel("CAN identifier", sync), 0, 0);
  sg->addWidget(Ed_SyncID, 0, 1);
  sg->addWidget(new QLabel("SYNC interval", sync), 1, 0);
  sg->addWidget(Ed_SyncInterval, 1, 1);
  sg->addWidget(new QLabel("ms", sync), 1, 2);
  Chk_ReceiveSync = Named(new QCheckBox("KLV shall receive SYNC", sync), "Chk_ReceiveSync");
  Chk_SendSync = Named(new QCheckBox("KLV shall transmit SYNC", sync), "Chk_SendSync");
  Btn_HelpOnSync = Named(new QPushButton("Help", sync), "Btn_HelpOnSync");
  sg->addWidget(Chk_ReceiveSync, 2, 0);
  sg->addWidget(Chk_SendSync, 3, 0);
  sg->addWidget(Btn_HelpOnSync, 3, 2);
  gv->addWidget(sync);
  auto* nmt = Named(new QGroupBox("NMT options", configPage), "Gb_NmtOptions");
  auto* ng = new QGridLayout(nmt);
  Ed_NmtBootupTime = Named(new QLineEdit(nmt), "Ed_NmtBootupTime");
  ng->addWidget(new QLabel("Bootup Time", nmt), 0, 0);
  ng->addWidget(Ed_NmtBootupTime, 0, 1);
  ng->addWidget(new QLabel("ms", nmt), 0, 2);
  Chk_NmtMaster = Named(new QCheckBox("KLV is NMT-Master", nmt), "Chk_NmtMaster");
  Chk_NmtSlave = Named(new QCheckBox("KLV is NMT-Slave", nmt), "Chk_NmtSlave");
  Btn_HelpOnNMT = Named(new QPushButton("Help", nmt), "Btn_HelpOnNMT");
  Btn_HelpOnNMT->setToolTip("Help on CANopen Network Management (NMT)");
  ng->addWidget(Chk_NmtMaster, 1, 0);
  ng->addWidget(Chk_NmtSlave, 2, 0);
  ng->addWidget(Btn_HelpOnNMT, 2, 2);
  gv->addWidget(nmt);
  // Like the channels, the SYNC and NMT options are held nowhere: shown, not typed into.
  for (QLineEdit* e : {Ed_SyncID, Ed_SyncInterval, Ed_NmtBootupTime}) e->setReadOnly(true);
  auto* cur = Named(new QGroupBox("Current NMT State", configPage), "Gb_CurrentNmtState");
  auto* cg = new QGridLayout(cur);
  Ed_CurrNMTstate = Named(new QLineEdit(cur), "Ed_CurrNMTstate");
  Ed_CurrNMTtime = Named(new QLineEdit(cur), "Ed_CurrNMTtime");
  Ed_CurrNMTstate->setReadOnly(true);
  Ed_CurrNMTtime->setReadOnly(true);
  cg->addWidget(new QLabel("NMT State :", cur), 0, 0);
  cg->addWidget(Ed_CurrNMTstate, 0, 1);
  cg->addWidget(new QLabel("NMT Timer:", cur), 1, 0);
  cg->addWidget(Ed_CurrNMTtime, 1, 1);
  Btn_NmtPreop = Named(new QPushButton("Pre-Op", cur), "Btn_NmtPreop");
  Btn_NmtPreop->setToolTip("Send message to enter 'PRE-OPERATIONAL' state (PDOs shall *STOP*)");
  Btn_NmtOperational = Named(new QPushButton("Operational", cur), "Btn_NmtOperational");
  Btn_NmtOperational->setToolTip("Send message to enter 'OPERATIONAL' state (PDOs shall 'run')");
  Btn_ResetCANopen = Named(new QPushButton("Reset CANopen", cur), "Btn_ResetCANopen");
  cg->addWidget(Btn_NmtPreop, 2, 0);
  cg->addWidget(Btn_NmtOperational, 2, 1);
  cg->addWidget(Btn_ResetCANopen, 3, 0);
  gv->addWidget(cur);
  auto* jump = new QHBoxLayout;
  Btn_SDOClients = Named(new QPushButton("SDO clients", configPage), "Btn_SDOClients");
  Btn_SDOServers = Named(new QPushButton("SDO servers", configPage), "Btn_SDOServers");
  Btn_PdoChnls = Named(new QPushButton("PDO channels", configPage), "Btn_PdoChnls");
  for (QPushButton* b : {Btn_SDOClients, Btn_SDOServers, Btn_PdoChnls}) jump->addWidget(b);
  jump->addStretch();
  gv->addLayout(jump);
  gv->addStretch();
  connect(Btn_HelpOnSync, &QPushButton::clicked, this, [] { OpenHelpTopic(73); });
  connect(Btn_HelpOnNMT, &QPushButton::clicked, this, [] { OpenHelpTopic(76); });
  // 127 and 5 are the state codes CANopen uses for pre-operational and operational.
  connect(Btn_NmtPreop, &QPushButton::clicked, this, [] { KLV_Prot_SetNmtState(0, 127); });
  connect(Btn_NmtOperational, &QPushButton::clicked, this, [] { KLV_Prot_SetNmtState(0, 5); });
  connect(Btn_ResetCANopen, &QPushButton::clicked, this, [] { KLV_Prot_ResetNmtState(); });
  auto show = [this](QWidget* sub) {
    // The Channels page comes to the front first, then the wanted page inside it.
    tabs_->setCurrentWidget(channelsPage_);
    PC_Channels->setCurrentWidget(sub);
  };
  // The handler takes a copy of the local function, which no longer exists when the button is
  // clicked; the copy itself holds only the object's pointer.
  connect(Btn_SDOClients, &QPushButton::clicked, this, [=, this] { show(TS_SdoClients); });
  connect(Btn_SDOServers, &QPushButton::clicked, this, [=, this] { show(TS_SdoServers); });
  connect(Btn_PdoChnls, &QPushButton::clicked, this, [=, this] { show(TS_PDOs); });
  shownCanopen = this;
  ShowChannelHeadings();
  // The refresh of the channels (a load, a language switch) shows the headings anew.
  ProjectTabs.showChannelDefinitions = [](int) {
    if (shownCanopen) shownCanopen->ShowChannelHeadings();
  };
}

// Writes the translated headings and, for each channel, its name and object index. The other cells
// of the rows are left as they are, so the function can be called again at any time.
void TCanopenTabs::ShowChannelHeadings() {
  auto fill = [](TStringGrid* grid, std::initializer_list<const char*> headings,
                 std::initializer_list<std::pair<const char*, const char*>> rows) {
    int c = 0;
    for (const char* h : headings) grid->SetCell(c++, 0, QString::fromUtf8(TranslateString(h)));
    int r = 1;
    for (const auto& [name, object] : rows) {
      // Names and indices are the same in every language and are not translated. The row moves on
      // only after both cells have been written.
      grid->SetCell(0, r, QString::fromUtf8(name));
      grid->SetCell(1, r++, QString::fromUtf8(object));
    }
  };
  // The SDO parameter records: client 0x1280.., server 0x1200..; the PDO communication parameters:
  // receive 0x1400.., transmit 0x1800...
  ChangeSuppress_Enter();
  fill(SG_SDOClients, {"Channel", "Object", "COB-ID client->server", "COB-ID server->client", "Node ID of the server"},
       {{"1", "0x1280"}, {"2", "0x1281"}});
  fill(SG_SDOServers, {"Channel", "Object", "COB-ID client->server", "COB-ID server->client", "Node ID of the client"},
       {{"1", "0x1200"}, {"2", "0x1201"}});
  fill(SG_PDOChannels, {"PDO", "Object", "COB-ID", "Transmission type", "Inhibit time", "Event timer"},
       {{"RPDO 1", "0x1400"}, {"RPDO 2", "0x1401"}, {"TPDO 1", "0x1800"}, {"TPDO 2", "0x1801"}});
  ChangeSuppress_Leave();
  // Done after the texts are in place, since another language gives headings of another length.
  for (TStringGrid* g : {SG_SDOClients, SG_SDOServers, SG_PDOChannels}) g->resizeColumnsToContents();
}

// A mouse button released over the node ID box or its labels leads to the settings, where the IDs
// are changed. The event is passed on afterwards.
bool TCanopenTabs::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonRelease &&
      (watched == Grp_MyNodeId || watched == Lab_NodeIdTerm || watched == Lab_NodeIdSim) && toSettings_)
    toSettings_();
  return QObject::eventFilter(watched, e);
}

TCanopenTabs::~TCanopenTabs() {
  // Only the object that the hook acts on withdraws it, so the hook never reaches a destroyed
  // object and a newer one keeps its own.
  if (shownCanopen == this) {
    shownCanopen = nullptr;
    ProjectTabs.showChannelDefinitions = nullptr;
  }
}

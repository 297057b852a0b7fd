// icons_text_tabs.cpp — the Icons and Text Array tabs.
#include "design/pages/gui/icons_text_tabs.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "design/pages/dialog_service.h"
#include "design/pages/gui/color_picker.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/gui/new_icon_dlg.h"
#include "design/pages/icon_editor.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/terminal_text.h"
#include "design/project/project_services.h"
#include "terminal/core/terminal_constants.h"
#include "link/var_helpers.h"
#include "shell/help_topics.h"
#include "shell/main_timer.h"
#include "shell/tool_settings.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/menu_bar_menu.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"

namespace {
// The owner frees the button; the layout only places it. The object name stays the same whatever
// the caption says.
QPushButton* Button(QWidget* owner, QLayout* layout, const char* name, const char* text) {
  auto* b = new QPushButton(text, owner);
  b->setObjectName(name);
  layout->addWidget(b);
  return b;
}

// Unlike Button it does not add the label to a layout, since some callers give it a stretch
// factor.
QLabel* Label(QWidget* owner, const char* name, const char* text) {
  auto* l = new QLabel(text, owner);
  l->setObjectName(name);
  return l;
}

// Passes the length explicitly and turns the terminal's own character coding into UTF-8 before Qt
// sees it.
QString Shown(const std::string& terminalText) { return QString::fromStdString(TerminalTextToUtf8(terminalText.c_str(), int(terminalText.size()))); }

// Without an installed hook the text is dropped, so messages that must last are also written to
// the log by the callers.
void ShowStatus(const char* text) {
  if (MainTimerHook.showStatusText) MainTimerHook.showStatusText(text);
}
}  // namespace

// Builds the list on the left and the picture with its tools on the right, then connects them.
// Filling the list raises the same signals as a user's edit, so the list's handlers test the
// filling flag first.
TIconsTab::TIconsTab(QWidget* parent) : QWidget(parent) {
  setObjectName("TS_IconsContent");
  auto* h = new QHBoxLayout(this);
  SG_IconList = new QTableWidget(this);
  SG_IconList->setObjectName("SG_IconList");
  SG_IconList->setColumnCount(5);
  SG_IconList->setHorizontalHeaderLabels({"Nr", "Name", "Width", "Height", "Type"});
  SG_IconList->setSelectionBehavior(QAbstractItemView::SelectRows);
  SG_IconList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  h->addWidget(SG_IconList, 1);
  auto* right = new QVBoxLayout;
  Lab_IconName = Label(this, "Lab_IconName", "<icon name>");
  right->addWidget(Lab_IconName);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("ScrollBox1");
  Img_IconDisplay = new QLabel(scroll);
  Img_IconDisplay->setObjectName("Img_IconDisplay");
  Img_IconDisplay->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Without tracking, moves would arrive only with a button held down and the coordinate label
  // would not follow the pointer.
  Img_IconDisplay->setMouseTracking(true);
  Img_IconDisplay->setCursor(Qt::CrossCursor);
  // A QLabel has no mouse signals, so eventFilter catches the presses, moves and releases.
  Img_IconDisplay->installEventFilter(this);
  scroll->setWidget(Img_IconDisplay);
  // The label must keep the size ShowIconImage gives it; the scroll area then shows scroll bars
  // for a picture larger than the view.
  scroll->setWidgetResizable(false);
  right->addWidget(scroll, 1);
  auto* tools = new QHBoxLayout;
  Lab_IconGridPos = Label(this, "Lab_IconGridPos", "<pos>");
  Lab_IconMousePos = Label(this, "Lab_IconMousePos", "<coord>");
  SetComponentTag(Lab_IconMousePos, TAG_NO_TRANSLATE);   // the pointer's place, written as it moves
  tools->addWidget(Lab_IconGridPos);
  tools->addWidget(Lab_IconMousePos, 1);
  Ed_IconZoomFactor = new QLineEdit("1", this);
  Ed_IconZoomFactor->setObjectName("Ed_IconZoomFactor");
  Ed_IconZoomFactor->setFixedWidth(40);
  auto* zoomUpDown = new QSpinBox(this);
  zoomUpDown->setObjectName("UpDown3");
  zoomUpDown->setRange(1, 32);
  zoomUpDown->setFixedWidth(22);
  // Only the arrows are wanted: the number itself is shown and typed in Ed_IconZoomFactor, and the
  // two are kept in step by the handlers below.
  if (auto* inner = zoomUpDown->findChild<QLineEdit*>()) inner->setVisible(false);
  zoomUpDown->setFocusPolicy(Qt::NoFocus);   // arrows only: Tab passes on
  tools->addWidget(Ed_IconZoomFactor);
  tools->addWidget(zoomUpDown);
  QPushButton* invert = Button(this, tools, "Btn_InvertIcon", "Invert");
  Ed_IconEditorColor = new TColorEdit(this, "Ed_IconEditorColor");
  Ed_IconEditorColor->setText("0");
  Ed_IconEditorColor->setFixedWidth(70);
  Ed_IconEditorColor->setToolTip("Colour for drawing / retouching");
  tools->addWidget(Ed_IconEditorColor);
  right->addLayout(tools);
  auto* group = new QGroupBox(this);
  group->setObjectName("Grp_Icons");
  auto* g = new QVBoxLayout(group);
  auto* memory = new QHBoxLayout;
  Lab_Mem1 = Label(group, "Lab_Mem1", "kByte free (in FLASH)");
  memory->addWidget(Lab_Mem1, 1);
  Btn_IconMemory = Button(group, memory, "Btn_IconMemory", "Icon Memory..");
  g->addLayout(memory);
  auto* buttons = new QHBoxLayout;
  QPushButton* import = Button(group, buttons, "BTN_ImportIcon", "Import");
  QPushButton* exportBmp = Button(group, buttons, "Btn_ExportIcon", "Export");
  QPushButton* insert = Button(group, buttons, "BTN_InsertIcon", "Insert");
  // It adds an icon to the application's list, not to a page: the hint says so and where a page gets one.
  insert->setToolTip("Adds a new icon to the list of icons (the picture in the editor, or a blank one).\n"
                     "To show an icon on a display page, use 'Insert an Icon' in the page's display lines.");
  QPushButton* remove = Button(group, buttons, "BTN_DeleteIcon", "Delete");
  QPushButton* help = Button(group, buttons, "Btn_HelpOnIcons", "Help");
  Btn_ApplyIconEdits = Button(group, buttons, "Btn_ApplyIconEdits", "Apply");
  Btn_ApplyIconEdits->hide();
  g->addLayout(buttons);
  right->addWidget(group);
  h->addLayout(right, 1);

  connect(SG_IconList, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
    if (filling) return;
    // The row is shown counted from 1, the column from 0: the name of the first icon is [1, 1].
    // Without a current cell row is -1 and the picture stays.
    Lab_IconGridPos->setText(QString("[%1, %2]").arg(column).arg(row + 1));
    if (row >= 0) ShowIconImage(row);
  });
  // Runs after the user ended an edit of a cell. A name stays in the grid until Apply; the other
  // columns are put back at once.
  connect(SG_IconList, &QTableWidget::cellChanged, this, [this](int row, int column) {
    if (filling || row >= STOR_GetIconCount()) return;
    IconHeader* icon = IconByIndex(row);
    QTableWidgetItem* item = SG_IconList->item(row, column);
    if (column == 1 || !icon || !item) {
      ShowStatus(IconListEditMessage(column));
      if (column == 1) Btn_ApplyIconEdits->show();
      return;
    }
    // The number, the size and the type are the icon's own: a typed one is refused and the cell
    // shows again what the icon has, so that the grid never shows what is not stored.
    const int kept = column == 0 ? row : column == 2 ? icon->width : column == 3 ? icon->height : icon->type;
    const QTableWidgetItem* header = SG_IconList->horizontalHeaderItem(column);
    const std::string refused = IconListCellRefusal(column, header ? header->text().toStdString() : std::string(),
                                                    item->text().toStdString(), std::to_string(kept));
    {
      // Writing the cell would otherwise raise cellChanged and enter this handler again.
      const QSignalBlocker quiet(SG_IconList);
      item->setText(QString::number(kept));
    }
    if (refused.empty()) return;
    ShowStatus(refused.c_str());
    LogMessage(127, TranslateString("Icon %d: %s"), row, refused.c_str());   // the status line gives way to the next status
  });
  // Works in two passes so that names are taken all together or not at all: every row is converted
  // and checked first, and only a full list goes to Btn_ApplyIconEditsClick.
  connect(Btn_ApplyIconEdits, &QPushButton::clicked, this, [this] {
    Btn_ApplyIconEdits->hide();
    std::vector<std::string> names;
    for (int r = 0; r < SG_IconList->rowCount(); ++r) {
      QTableWidgetItem* item = SG_IconList->item(r, 1);
      const std::string typed = item ? item->text().toStdString() : std::string();
      std::string name(typed.size() + 1, '\0');
      Utf8ToTerminalText(typed, name.data(), name.size());
      // The buffer was made as long as the typed UTF-8 plus a terminator; this cuts it at the
      // first zero byte. The length check below thus counts the text as the terminal codes it, not
      // the bytes typed.
      name.resize(std::strlen(name.c_str()));
      // A name longer than an icon holds, or of several lines, is refused with no name taken: a cut
      // one is another icon's name to the lines that show it.
      IconHeader* icon = IconByIndex(r);
      const std::string kept = icon ? TerminalTextToUtf8(icon->name, MAX_ICON_NAME_LENGTH) : std::string();
      std::string refused = OneLineRefusal("Icon name", typed, kept);
      if (refused.empty() && name.size() > size_t(MAX_ICON_NAME_LENGTH))
        refused = LengthRefusalText("Icon name", name.size(), MAX_ICON_NAME_LENGTH, kept);
      if (!refused.empty()) {
        ShowStatus(refused.c_str());
        LogMessage(127, TranslateString("Icon %d: %s"), r, refused.c_str());   // the status line gives way to the next status
        // Fills the list from the stored icons, so the other names typed since the last Apply are
        // given up as well.
        RefreshIconsTab(1);
        return;
      }
      names.push_back(name);
    }
    // The answer is in the terminal's coding and is converted first. The temporary byte array
    // lives until ShowStatus returns, not longer.
    ShowStatus(Shown(Btn_ApplyIconEditsClick(names)).toUtf8().constData());
    RefreshIconsTab(1);
  });
  connect(Ed_IconZoomFactor, &QLineEdit::textChanged, this, [this, zoomUpDown] {
    // Without the blocker, setValue would raise valueChanged, whose handler writes the number back
    // into the box and replaces what the user is still typing.
    const QSignalBlocker quiet(zoomUpDown);
    zoomUpDown->setValue(IconZoomOfText(Ed_IconZoomFactor->text().toStdString()));
    ShowIconImage(-1);
  });
  // Setting the text raises textChanged, and that handler redraws the picture, so the arrows need
  // no redraw of their own.
  connect(zoomUpDown, &QSpinBox::valueChanged, this, [this](int v) { Ed_IconZoomFactor->setText(QString::number(v)); });
  connect(Ed_IconEditorColor, &QLineEdit::textChanged, this, [this] { ShowColorInEdit(Ed_IconEditorColor); });
  connect(Ed_IconEditorColor, &TColorEdit::doubleClicked, this, [this] {
    int colour = ColourPickStart(Ed_IconEditorColor->text().toStdString());
    // A cancelled picker leaves the former colour text as it was.
    if (!PickColor8(TranslateString("Select foreground colour"), &colour)) return;
    Ed_IconEditorColor->setText(QString::fromStdString(PickedColourText(colour)));
  });
  connect(invert, &QPushButton::clicked, this, [this] {
    if (Btn_InvertIconClick(SelectedIcon())) RefreshIconsTab(0x77);
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    // The settings tab is renewed only if the call reports true, the list in either case.
    if (BTN_DeleteIconClick(SelectedIcon())) ShowSettingsTab(1);
    RefreshIconsTab(1);
  });
  connect(insert, &QPushButton::clicked, this, [this] {
    BTN_InsertIconClick();
    RefreshIconsTab(1);
  });
  connect(exportBmp, &QPushButton::clicked, this, [this] {
    ExportIconAsBmp(SelectedIcon());
    ShowIconImage(SelectedIcon());
  });
  connect(import, &QPushButton::clicked, this, [this] {
    // A negative result means that no icon came in, so list and picture stay as they are.
    if (BTN_ImportIconClick() < 0) return;
    RefreshIconsTab(0x77);
  });
  connect(Btn_IconMemory, &QPushButton::clicked, this, [this] { IconMemoryClick(); });
  connect(help, &QPushButton::clicked, this, [] { OpenHelpTopic(500); });
}

// Handles three mouse events of the picture label and passes on everything else. The label is
// exactly as large as the zoomed picture, so positions are handed over in zoomed pixels.
bool TIconsTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Img_IconDisplay) return QWidget::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint at = mouse->position().toPoint();
  if (type == QEvent::MouseButtonRelease) {
    Img_IconDisplayMouseUp();
    return true;
  }
  if (type == QEvent::MouseButtonPress) {
    const bool right = mouse->button() == Qt::RightButton;
    const std::string picked =
        Img_IconDisplayMouseDown(SelectedIcon(), right, at.x(), at.y(), Ed_IconEditorColor->text().toStdString());
    // The right button picks a colour from the picture into the colour box. An empty answer leaves
    // the box alone.
    if (right && !picked.empty()) Ed_IconEditorColor->setText(QString::fromStdString(picked));
    if (IconDrawColour >= 0) ShowIconImage(-1);
    return true;
  }
  // Noted before the call, so the redraw depends on whether drawing was under way when the move
  // arrived. Plain hovering only renews the coordinates and saves rebuilding the picture.
  const bool painting = IconDrawColour >= 0;
  Lab_IconMousePos->setText(QString::fromStdString(Img_IconDisplayMouseMove(SelectedIcon(), at.x(), at.y())));
  if (painting) ShowIconImage(-1);
  return true;
}

// List rows and icon indices are the same number; -1 means that no row is current.
int TIconsTab::SelectedIcon() const { return SG_IconList->currentRow(); }

// Refills the list first if its row count no longer matches the stored icons, and ignores a cell
// outside the grid.
void TIconsTab::SelectIconCell(int index, int col) {
  if (SG_IconList->rowCount() != STOR_GetIconCount()) RefreshIconsTab(1);
  if (index < 0 || index >= SG_IconList->rowCount() || col < 0 || col >= SG_IconList->columnCount()) return;
  SG_IconList->setCurrentCell(index, col);
  // Called directly, because setCurrentCell raises no signal when that cell is already the current
  // one.
  ShowIconImage(index);
  SG_IconList->setFocus();
}

// Bit 1 refills the list and bit 4 redraws the selected icon, so 0x77 does both; the free memory
// is renewed each time. filling is a plain flag and not a counter: a nested call would clear it
// too early.
void TIconsTab::RefreshIconsTab(int parts) {
  filling = true;
  if (parts & 1) {
    SG_IconList->setHorizontalHeaderLabels({"Nr", "Name", EnglishOrGerman("Width", "Breite"), EnglishOrGerman("Height", "Höhe"),
                                            EnglishOrGerman("Type", "Typ")});
    const int count = STOR_GetIconCount();
    SG_IconList->setRowCount(count);
    for (int i = 0; i < count; ++i) {
      IconHeader* icon = IconByIndex(i);
      if (!icon) continue;
      const QString cells[5] = {QString::number(i), QString::fromStdString(TerminalTextToUtf8(icon->name, MAX_ICON_NAME_LENGTH)),
                                QString::number(icon->width), QString::number(icon->height), QString::number(icon->type)};
      for (int c = 0; c < 5; ++c) SG_IconList->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    // The refill has replaced all typed names with the stored ones, so nothing is left to apply.
    Btn_ApplyIconEdits->hide();
  }
  if ((parts & 4) && SelectedIcon() >= 0) ShowIconImage(SelectedIcon());
  const GeneralSettingsRec& gs = APPL_GeneralSettings();
  // The whole-number division rounds down: 10000 bytes are shown as 9 kByte.
  Lab_Mem1->setText(QString("~ %1 %2").arg(EstimateFreeMemory(gs.nr_display_pages, gs.nr_text_lines, 0) / 1024)
                        .arg(QString::fromUtf8(TranslateString("kByte free (in FLASH)"))));
  filling = false;
}

// With an index of 0 or more the label is renewed for that icon. A negative index keeps the label
// and draws IconBitmap as it stands, which is what painting and zooming need.
void TIconsTab::ShowIconImage(int index) {
  if (index >= 0) Lab_IconName->setText(Shown(IconImageLabel(index)));
  // IconZoom is shared state, so it is set even if there is no picture to draw and the method
  // returns below.
  IconZoom = IconZoomOfText(Ed_IconZoomFactor->text().toStdString());
  if (IconBitmap.width <= 0 || IconBitmap.height <= 0) return;
  QImage image(IconBitmap.width, IconBitmap.height, QImage::Format_RGB32);
  // The pixels lie row by row: in an icon 32 wide, x = 3 and y = 2 is element 2 * 32 + 3 = 67.
  for (int y = 0; y < IconBitmap.height; ++y)
    for (int x = 0; x < IconBitmap.width; ++x) image.setPixel(x, y, 0xFF000000u | IconBitmap.pixels[size_t(y) * IconBitmap.width + x]);
  // scaled() works without smoothing by default, so each pixel stays a sharp square: 32 x 16 at
  // zoom 4 becomes 128 x 64.
  const QPixmap pixmap = QPixmap::fromImage(image.scaled(image.width() * IconZoom, image.height() * IconZoom));
  Img_IconDisplay->setPixmap(pixmap);
  Img_IconDisplay->resize(pixmap.size());
}

// QTabWidget keeps its pages inside an inner stacked widget, so the tab widget is the grandparent.
// If the tab sits elsewhere the cast gives null and only the focus moves.
void TIconsTab::ShowTab() {
  if (auto* tabs = qobject_cast<QTabWidget*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
    tabs->setCurrentWidget(this);
  SG_IconList->setFocus();
}

// The type is 0 for monochrome, 1 for 16 colours and 2 for 256 colours, as the entries of
// AddIconMenu pass it.
void TIconsTab::ImportFromMenu(int type) {
  ShowTab();
  ImportIconsFromBitmaps(type);
  RefreshIconsTab(0x77);
}

void TIconsTab::ExportBmpFromMenu() {
  ShowTab();
  ExportIconAsBmp(SelectedIcon());
  ShowIconImage(SelectedIcon());
}

// Unlike the BMP export, which takes the current icon alone, this hands over all selected rows
// along with the current one.
void TIconsTab::ExportCSourceFromMenu() {
  ShowTab();
  std::vector<int> selected;
  for (const QModelIndex& row : SG_IconList->selectionModel()->selectedRows()) selected.push_back(row.row());
  ExportIconsAsCSource(IconExportSelection(selected, SelectedIcon()));
  ShowIconImage(SelectedIcon());
}

void TIconsTab::CreateNewFromMenu() {
  ShowTab();
  TNewIconDlg* dialog = NewIconDialog();
  // With five icons stored the proposal is "icon5", which matches the index that follows the last
  // one. The fields are set at every call, so nothing from an earlier use remains.
  dialog->Ed_IconName->setText(QString("icon%1").arg(STOR_GetIconCount()));
  dialog->Ed_IconWidth->setValue(32);
  dialog->Ed_IconHeight->setValue(16);
  if (dialog->exec() == QDialog::Accepted) {
    const std::string refused = OneLineRefusal("Icon name", dialog->Ed_IconName->text().toStdString(), "");
    if (!refused.empty()) {
      ShowStatus(refused.c_str());
      LogMessage(127, "%s", refused.c_str());
      // The dialog is already closed here; the refusal ends the command without creating an icon.
      return;
    }
    char name[MAX_ICON_NAME_LENGTH + 1] = "";
    Utf8ToTerminalText(dialog->Ed_IconName->text().toStdString(), name, sizeof name);
    IconCreateNew(name, dialog->Ed_IconWidth->value(), dialog->Ed_IconHeight->value());
  }
  RefreshIconsTab(0x77);
}

// After a change of the icon memory the settings are shown anew and memoryChanged tells the text
// array tab. The callback may be unset, hence the test.
void TIconsTab::IconMemoryClick() {
  if (Btn_IconMemoryClick()) {
    ShowSettingsTab(1);
    if (memoryChanged) memoryChanged();
  }
  RefreshIconsTab(1);
}

// The grid is a view of model: edits go into the model first, and the model decides what the row
// shows afterwards.
TTextArrayTab::TTextArrayTab(QWidget* parent) : QWidget(parent) {
  setObjectName("TS_TextArrayContent");
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Text Array", this));
  QPushButton* exportButton = Button(this, top, "Btn_ExportTextArray", "Export");
  QPushButton* importButton = Button(this, top, "Btn_ImportTextArray", "Import");
  QPushButton* help = Button(this, top, "Btn_HelpOnTextArray", "Help");
  connect(help, &QPushButton::clicked, this, [] { OpenHelpTopic(900); });
  top->addStretch();
  v->addLayout(top);
  SG_TextArray = new QTableWidget(this);
  SG_TextArray->setObjectName("SG_TextArray");
  SG_TextArray->setColumnCount(3);
  SG_TextArray->setHorizontalHeaderLabels({"Index", "Ref Nr", "Text String"});
  SG_TextArray->horizontalHeader()->setStretchLastSection(true);
  v->addWidget(SG_TextArray, 1);
  Lab_TextArrayRefusal = new QLabel(this);
  Lab_TextArrayRefusal->setObjectName("Lab_TextArrayRefusal");
  Lab_TextArrayRefusal->setStyleSheet("color: rgb(255,0,0);");
  Lab_TextArrayRefusal->setWordWrap(true);
  SetComponentTag(Lab_TextArrayRefusal, TAG_NO_TRANSLATE);   // a refusal made anew for each cell
  v->addWidget(Lab_TextArrayRefusal);
  connect(SG_TextArray, &QTableWidget::cellChanged, this, [this](int row, int column) {
    QTableWidgetItem* item = SG_TextArray->item(row, column);
    std::string refused;
    // The model counts its heading as row 0, so table row 0 is model row 1. A missing item counts
    // as an empty text.
    SG_TextArraySetEditText(model, column, row + 1, item ? item->text().toStdString() : std::string(), &refused);
    Lab_TextArrayRefusal->setText(QString::fromStdString(refused));
    if (refused.empty()) return;
    // The row shows what its line kept.
    const QSignalBlocker block(SG_TextArray);
    // Column 0 is skipped because it cannot be edited and so needs no putting back.
    for (int c = 1; c < 3; ++c)
      if (QTableWidgetItem* kept = SG_TextArray->item(row, c)) kept->setText(QString::fromStdString(model.Cell(c, row + 1)));
  });
  connect(importButton, &QPushButton::clicked, this, [this] {
    Btn_ImportTextArrayClick(model);
    FillTextArrayGrid(1);
  });
  connect(exportButton, &QPushButton::clicked, this, [this] {
    Btn_ExportTextArrayClick(model);
    FillTextArrayGrid(1);
  });
}

// The call with the leading colons goes to the free function of the same name, which works on the
// model; the rest copies the model into the table, and only if bit 1 is set.
void TTextArrayTab::FillTextArrayGrid(int flags) {
  ::FillTextArrayGrid(flags, model);
  if (!(flags & 1)) return;
  // Each setItem would otherwise raise cellChanged and write the text straight back into the
  // model.
  const QSignalBlocker block(SG_TextArray);
  // The model's heading row is not counted: 11 model rows make 10 table rows.
  const int rows = static_cast<int>(model.rows.size()) - 1;
  SG_TextArray->setRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(model.Cell(c, r + 1)));
      if (c == 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);   // the index is the line's place
      SG_TextArray->setItem(r, c, item);
    }
}

// The object names given here replace those from the constructors. RefillIconsAndTextArrayTabs and
// AddIconMenu look the tabs up by the new names, so they must stay in step.
void AddIconsAndTextArrayTabs(QTabWidget* tabs) {
  auto* icons = new TIconsTab(tabs);
  icons->setObjectName("TS_Icons");
  tabs->addTab(icons, "Icons");
  auto* text = new TTextArrayTab(tabs);
  text->setObjectName("TS_TextArray");
  tabs->addTab(text, "Text Array");
  // Each tab is filled when the user turns to it, so changes made elsewhere in the meantime show
  // up then.
  QObject::connect(tabs, &QTabWidget::currentChanged, icons, [tabs, icons, text] {
    if (tabs->currentWidget() == icons) icons->RefreshIconsTab(0x77);
    if (tabs->currentWidget() == text) text->FillTextArrayGrid(1);
  });
  icons->memoryChanged = [text] { text->FillTextArrayGrid(0x77); };
}

void RefillIconsAndTextArrayTabs(QWidget* window) {
  if (!window) return;
  if (auto* icons = window->findChild<TIconsTab*>("TS_Icons")) {
    icons->RefreshIconsTab(0x77);
    // RefreshIconsTab redraws only a selected icon; this also draws the bitmap when no row is
    // selected.
    icons->ShowIconImage(-1);
  }
  if (auto* text = window->findChild<TTextArrayTab*>("TS_TextArray")) text->FillTextArrayGrid(1);
}

// Needs the tabs to be in the window already and returns null if the Icons tab is not found.
QMenu* AddIconMenu(QMainWindow* window) {
  auto* tab = window ? window->findChild<TIconsTab*>("TS_Icons") : nullptr;
  if (!tab) return nullptr;
  QMenu* menu = MenuBarMenu(window, "Icons", "&Icon");
  // The tab is the context of each connection, so the connections end with it and no handler runs
  // on a deleted tab.
  auto item = [menu, tab](const char* name, const char* caption, auto handler) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    QObject::connect(a, &QAction::triggered, tab, handler);
    return a;
  };
  item("IconImport", "&Import monochrome bitmap", [tab] { tab->ImportFromMenu(0); });
  QAction* import16 = item("Menu_Import16ColorBitmap", "Import 16 - &color bitmap (4 bit/pixel)", [tab] { tab->ImportFromMenu(1); });
  QAction* import256 = item("Menu_Import256ColorBitmap", "Import 256 - color bitmap (&8 bit/pixel)", [tab] { tab->ImportFromMenu(2); });
  menu->addSeparator();
  item("IconExport", "&Export as .BMP", [tab] { tab->ExportBmpFromMenu(); });
  item("Menu_ExportIconAsSourcefile", "Export as .C-&source", [tab] { tab->ExportCSourceFromMenu(); });
  menu->addSeparator();
  item("IconCreateNew", "Create &new", [tab] { tab->CreateNewFromMenu(); });
  // Asked each time the menu opens, so the two colour imports follow the present state and not
  // that at creation.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [import16, import256] {
    bool enable16 = false, enable256 = false;
    IconMenuEnables(&enable16, &enable256);
    import16->setEnabled(enable16);
    import256->setEnabled(enable256);
  });
  return menu;
}

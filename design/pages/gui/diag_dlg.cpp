// diag_dlg.cpp — the diagram dialog's window and the main window's diagram commands.
#include "design/pages/gui/diag_dlg.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

#include "design/pages/dialog_service.h"
#include "design/pages/diagram_edit.h"
#include "design/pages/display_line_insert.h"
#include "design/pages/diagram_text.h"
#include "design/pages/display_line_record.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/gui/color_picker.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/list_fillers.h"
#include "design/pages/page_design_state.h"
#include "link/editor_helpers.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/lcd_driver.h"

namespace {
// Text crosses between Qt and the page-design code as UTF-8 in both directions. Q reads through
// c_str(), so a text ends at its first zero byte.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }
const char* const kSpecials[8] = {"don't clear old curve",
                                  "draw \"wiper\" at current position",
                                  "static display (no periodic update)",
                                  "scrolling display ( only for Y(t) diagram )",
                                  "scroll- and zoomable via touchscreen",
                                  "start acquisition only if this diagram gets VISIBLE",
                                  "invoke event-handlers in the script",
                                  "enable debugging"};
// Entry i is the bit of Work.flags for row i of the special options, so this table and kSpecials
// must keep the same order: row 0, "don't clear old curve", is 0x04. ShowDiagram and TakeDiagram
// both go by this index. The table has one entry fewer than the captions, so a loop over it must
// stop at 7.
const uint8_t kSpecialFlags[7] = {0x04, 0x10, 0x08, 0x02, 0x20, 0x40, 0x80};
const char* const kScaleNames[4] = {"left", "bottom", "right", "top"};
// SG_ChannelsDrawCell: the graph-style cells carry a sample line in the channel's colour and style.
class StyleCellDelegate : public QStyledItemDelegate {
public:
  // The form is both the delegate's parent and its data source: paint reads form_->WorkChannels at
  // each repaint, so the sample line follows a changed style as soon as the cell is drawn again.
  explicit StyleCellDelegate(TDiagDlgForm* form) : QStyledItemDelegate(form), form_(form) {}
  // The base class draws the cell's text and selection first and the sample line goes over it, so
  // the order of the two matters. A row outside the channel array gets the plain cell only.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(p, option, index);
    int c = index.row();
    if (c < 0 || c >= DIA_CHANNELS) return;
    const DiagramChannel& ch = form_->WorkChannels[c];
    uint32_t rgb = LCD_BitsPerPixel() <= 1 ? 0 : DisplayColorToWinColor(ch.colour);
    // The style byte holds the line style in its low four bits and the width minus one in its high
    // four: 0x21 is style 1 with a width of 3 pixels. The same packing is used by the width item,
    // SetChannelStyle and the popup's tick marks.
    int style = ch.style & 0x0F, width = (ch.style >> 4) + 1;
    // The converted colour has red in its lowest byte, then green, then blue, so 0x0000FF is pure
    // red. A display with one bit per pixel shows each curve in black.
    QPen pen(QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)));
    // The sample is at most 5 pixels thick so that it fits the row: a channel with the largest
    // width the menu offers, 6, is drawn here with 5. The channel's own width is not changed.
    pen.setWidth(width > 5 ? 5 : width);
    pen.setStyle(style == 0 || style == 4 ? Qt::DotLine : style == 5 ? Qt::DashLine : Qt::SolidLine);
    p->save();
    p->setPen(pen);
    int y = option.rect.bottom() - 5;
    p->drawLine(option.rect.left(), y, option.rect.right(), y);
    p->restore();
  }

private:
  TDiagDlgForm* form_;
};

}  // namespace

// Builds the three tabs, then the buttons and popups, and connects the field signals last. The
// order matters: filling a combo box already changes its current index, and a connected
// ApplyChanges would then read controls that are still being set up into Work.
TDiagDlgForm::TDiagDlgForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TDiagDlgForm");
  setWindowTitle(QString::fromUtf8(TranslateString("Diagram properties")));
  auto* outer = new QVBoxLayout(this);
  Tabs = new QTabWidget(this);
  outer->addWidget(Tabs, 1);

  // Layout and preview.
  auto* layoutTab = new QWidget(Tabs);
  auto* lt = new QHBoxLayout(layoutTab);
  auto* lf = new QVBoxLayout;
  lt->addLayout(lf);
  auto* area = new QFormLayout;
  lf->addLayout(area);
  auto edit = [](QWidget* p, const char* name) {
    auto* e = new QLineEdit(p);
    e->setObjectName(name);
    return e;
  };
  Ed_Left = edit(layoutTab, "Ed_Left");
  Ed_Top = edit(layoutTab, "Ed_Top");
  Ed_Width = edit(layoutTab, "Ed_Width");
  Ed_Height = edit(layoutTab, "Ed_Height");
  auto* pos = new QHBoxLayout;
  pos->addWidget(Ed_Left);
  pos->addWidget(Ed_Top);
  pos->addWidget(Ed_Width);
  pos->addWidget(Ed_Height);
  area->addRow("Screen area", pos);
  Ed_FirstChnl = edit(layoutTab, "Ed_FirstChnl");
  Ed_LastChnl = edit(layoutTab, "Ed_LastChnl");
  // The up-downs are arrows only: a typed channel goes into the edit beside, which takes it whole
  // when its edit ends (a spin box would take only the keys that fit its range: "1e40" was 10).
  auto upDown = [](QWidget* p, const char* name) {
    auto* s = new QSpinBox(p);
    s->setObjectName(name);
    s->setRange(0, DIA_CHANNELS - 1);
    s->setFixedWidth(22);
    if (auto* inner = s->findChild<QLineEdit*>()) inner->setVisible(false);
    s->setFocusPolicy(Qt::NoFocus);
    return s;
  };
  UD_FirstChnl = upDown(layoutTab, "UD_FirstChnl");
  UD_LastChnl = upDown(layoutTab, "UD_LastChnl");
  auto* chn = new QHBoxLayout;
  chn->addWidget(Ed_FirstChnl);
  chn->addWidget(UD_FirstChnl);
  chn->addWidget(Ed_LastChnl);
  chn->addWidget(UD_LastChnl);
  area->addRow("Visible channels", chn);
  RBtn_ChnlsSplitAreas = new QRadioButton("split areas", layoutTab);
  RBtn_ChnlsSplitAreas->setObjectName("RBtn_ChnlsSplitAreas");
  RBtn_ChnlsCombined = new QRadioButton("overlapping", layoutTab);
  RBtn_ChnlsCombined->setObjectName("RBtn_ChnlsCombined");
  auto* split = new QHBoxLayout;
  split->addWidget(RBtn_ChnlsSplitAreas);
  split->addWidget(RBtn_ChnlsCombined);
  area->addRow("", split);
  CB_BarLabel = new QComboBox(layoutTab);
  CB_BarLabel->setObjectName("CB_BarLabel");
  CB_BarLabel->addItems({"no labels", "small", "medium", "large"});
  SetComponentTag(CB_BarLabel, TAG_TRANSLATE_ITEMS);   // fixed choices, taken by their index
  area->addRow("Labels", CB_BarLabel);
  CB_Grid = new QComboBox(layoutTab);
  CB_Grid->setObjectName("CB_Grid");
  CB_Grid->addItems({"no grid", "horizontal", "vertical", "both"});
  SetComponentTag(CB_Grid, TAG_TRANSLATE_ITEMS);
  CHK_GridGrayed = new QCheckBox("shaded", layoutTab);
  CHK_GridGrayed->setObjectName("CHK_GridGrayed");
  auto* grid = new QHBoxLayout;
  grid->addWidget(CB_Grid);
  grid->addWidget(CHK_GridGrayed);
  area->addRow("Grid", grid);
  // The index k means the same scale everywhere: Scales[k], Work.scales[k], kScaleNames[k] and the
  // side number that TakeScale stores. Left is 0, bottom 1, right 2, top 3.
  for (int k = 0; k < 4; ++k) {
    ScaleControls& s = Scales[k];
    s.group = new QGroupBox(QString("Scale ") + kScaleNames[k], layoutTab);
    auto* g = new QGridLayout(s.group);
    s.visible = new QCheckBox("visible", s.group);
    s.fromChannel = new QCheckBox("from channel", s.group);
    s.size = new QLineEdit(s.group);
    s.unit = new QLineEdit(s.group);
    s.min = new QLineEdit(s.group);
    s.max = new QLineEdit(s.group);
    // These words only build the object names, so they stay fixed whatever the window's language
    // is. The visible heading comes from kScaleNames instead.
    static const char* const kSides[4] = {"Left", "Bottom", "Right", "Top"};
    const QString side = kSides[k];
    s.group->setObjectName("GB_Scale" + side);
    s.visible->setObjectName("CHK_Scale" + side + "Visible");
    s.fromChannel->setObjectName("CHK_Scale" + side + "FromChannel");
    s.size->setObjectName("Ed_Scale" + side + "Size");
    s.unit->setObjectName("Ed_Scale" + side + "Unit");
    s.min->setObjectName("Ed_Scale" + side + "Min");
    s.max->setObjectName("Ed_Scale" + side + "Max");
    g->addWidget(s.visible, 0, 0);
    g->addWidget(s.fromChannel, 0, 1);
    g->addWidget(new QLabel("size", s.group), 0, 2);
    g->addWidget(s.size, 0, 3);
    g->addWidget(new QLabel("unit", s.group), 1, 0);
    g->addWidget(s.unit, 1, 1);
    g->addWidget(s.min, 1, 2);
    g->addWidget(s.max, 1, 3);
    lf->addWidget(s.group);
  }
  Img_Preview = new QLabel(layoutTab);
  Img_Preview->setObjectName("Img_Preview");
  // Tells Qt that the label paints all its own pixels, so the background is not erased before each
  // new picture. With a new picture every 100 ms the erasing could be seen as flicker.
  Img_Preview->setAttribute(Qt::WA_OpaquePaintEvent);
  lt->addWidget(Img_Preview, 1);
  Tabs->addTab(layoutTab, "Layout and preview");

  // Channels, Mode, Timebase.
  auto* chTab = new QWidget(Tabs);
  auto* ct = new QVBoxLayout(chTab);
  auto* modes = new QHBoxLayout;
  CB_XY_Mode = new QComboBox(chTab);
  CB_XY_Mode->setObjectName("CB_XY_Mode");
  CB_XY_Mode->addItems({"Y(t)", "X/Y"});
  CB_Timebase = new QComboBox(chTab);
  CB_Timebase->setObjectName("CB_Timebase");
  CB_Timebase->setEditable(true);
  for (const char* i : DiagramTimebaseItems) CB_Timebase->addItem(i);
  CB_TimeLabels = new QComboBox(chTab);
  CB_TimeLabels->setObjectName("CB_TimeLabels");
  CB_TimeLabels->addItems({"relative to current date and time", "relative to 'display.dia.timestamp_sec'",
                           "relative to start of data acquisition", "absolute, time of day (\"time since midnight\")",
                           "absolute, with date and time"});
  SetComponentTag(CB_TimeLabels, TAG_TRANSLATE_ITEMS);   // fixed choices, taken by their index
  modes->addWidget(CB_XY_Mode);
  modes->addWidget(CB_Timebase);
  modes->addWidget(CB_TimeLabels);
  ct->addLayout(modes);
  auto* note = new QLabel(
      "Note: the CHANNELS are a global resource, used by ALL DIAGRAMS on ALL PAGES in your application !", chTab);
  note->setWordWrap(true);
  ct->addWidget(note);
  auto* chRow = new QHBoxLayout;
  SG_Channels = new QTableWidget(DIA_CHANNELS, 6, chTab);
  SG_Channels->setObjectName("SG_Channels");
  SG_Channels->setHorizontalHeaderLabels(
      {"Channel", "Source (Var/Expr)", "min value", "max value", "idle value", "Graph style"});
  SG_Channels->verticalHeader()->setVisible(false);
  const int widths[6] = {48, 96, 58, 53, 50, 83};
  for (int c = 0; c < 6; ++c) SG_Channels->setColumnWidth(c, widths[c]);
  // A view does not take ownership of a delegate set for a column; the form does, as its parent,
  // and deletes it.
  SG_Channels->setItemDelegateForColumn(5, new StyleCellDelegate(this));
  chRow->addWidget(SG_Channels, 1);
  auto* src = new QVBoxLayout;
  src->addWidget(new QLabel("Variables and DAQ channels", chTab));
  LB_Variables = new QListWidget(chTab);
  LB_Variables->setObjectName("LB_Variables");
  src->addWidget(LB_Variables, 1);
  Btn_CopyName = new QPushButton("Copy Name", chTab);
  Btn_CopyName->setObjectName("Btn_CopyName");
  Btn_CopyNameAndRange = new QPushButton("Name+Range", chTab);
  Btn_CopyNameAndRange->setObjectName("Btn_CopyNameAndRange");
  Btn_AssignDAQ = new QPushButton("assign DAQ", chTab);
  Btn_AssignDAQ->setObjectName("Btn_AssignDAQ");
  Btn_AssignDAQ->setToolTip("modify channels and variables to use the DAQ for faster sampling");
  Btn_ApplyChnls = new QPushButton("Apply", chTab);
  Btn_ApplyChnls->setObjectName("Btn_ApplyChnls");
  for (QPushButton* b : {Btn_CopyName, Btn_CopyNameAndRange, Btn_AssignDAQ, Btn_ApplyChnls}) src->addWidget(b);
  chRow->addLayout(src);
  ct->addLayout(chRow, 1);
  Tabs->addTab(chTab, "Channels, Mode, Timebase");

  // Special.
  auto* spTab = new QWidget(Tabs);
  auto* st = new QFormLayout(spTab);
  CLB_Specials = new QListWidget(spTab);
  CLB_Specials->setObjectName("CLB_Specials");
  for (const char* s : kSpecials) {
    // Giving the list as parent appends the item at once, so the rows come in the order of
    // kSpecials. The check state has to be set explicitly, since Qt shows a check box only for an
    // item that has one.
    auto* item = new QListWidgetItem(s, CLB_Specials);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  SetComponentTag(CLB_Specials, TAG_TRANSLATE_ITEMS);   // fixed options, taken by their index
  st->addRow(CLB_Specials);
  Ed_Persist = new QLineEdit(spTab);
  Ed_Persist->setObjectName("Ed_Persist");
  st->addRow("Persistence (points)", Ed_Persist);
  CB_BackgroundImage = new QComboBox(spTab);
  CB_BackgroundImage->setObjectName("CB_BackgroundImage");
  CB_BackgroundImage->setEditable(true);
  st->addRow("Background image", CB_BackgroundImage);
  Tabs->addTab(spTab, "Special");

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("Btn_OK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Btn_Cancel");
  auto* apply2 = new QPushButton("Apply", this);
  apply2->setObjectName("Btn_Apply2");
  auto* help = new QPushButton("Help", this);
  help->setObjectName("Btn_HelpOnDiag");
  buttons->addStretch(1);
  for (QPushButton* b : {ok, cancel, apply2, help}) buttons->addWidget(b);
  outer->addLayout(buttons);

  // Popups of the channel grid.
  Pop_ChnlCurveStyle = new QMenu(this);
  Pop_ChnlCurveStyle->setObjectName("Pop_ChnlCurveStyle");
  // Each number is the value stored in the low four bits of a channel's style; the menu order is
  // free and differs from it. The number is also kept as the action's data, by which
  // ChannelDoubleClicked finds the item to tick.
  const std::pair<const char*, int> styles[] = {{"&Dots", 0},          {"&Lines, normal", 1}, {"Lines, do&tted", 4},
                                                {"Lines, das&hed", 5}, {"Solid &fill", 2},    {"&Gray filling pattern", 3}};
  for (auto [text, style] : styles) {
    QAction* a = Pop_ChnlCurveStyle->addAction(text);
    a->setObjectName(QString("Pop_ChnlStyle%1").arg(style));   // named: the window's translation takes it along
    a->setCheckable(true);
    a->setData(style);
    // The init capture copies the number into the lambda: before C++20 a name from a structured
    // binding cannot be captured directly.
    connect(a, &QAction::triggered, this, [this, style = style] { SetChannelStyle(style); });
  }
  QAction* width = Pop_ChnlCurveStyle->addAction("Line &width");
  width->setObjectName("Pop_ChnLineWidthPixels");
  // The width is stored as 0..5 and shown as 1..6, hence the + 1: a style byte of 0x21 opens the
  // input with 3. Anything but OK leaves the channel as it was. A channel the diagram does not
  // show is not changed.
  connect(width, &QAction::triggered, this, [this] {
    int c = CurrentChannel;
    if (!ChannelShown(c)) return;
    int value = (WorkChannels[c].style >> 4) + 1;
    if (Dialogs().EditNumberInRange(TranslateString("Set Diagram Line Width"),
                                    TranslateString("Enter the line width (1..6 PIXEL)"), "", value, 1, 6) != IDOK)
      return;
    WorkChannels[c].style = ChannelStyleWithWidth(WorkChannels[c].style, value);
    FillChannelGrid();
  });
  QAction* colour = Pop_ChnlCurveStyle->addAction("Colour ....");
  colour->setObjectName("Pop_Colour");
  Pop_Colours = new QMenu(this);
  Pop_Colours->setObjectName("Pop_Colours");
  const char* names[8] = {"Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Yellow", "White"};
  for (int i = 0; i < 8; ++i) {
    // Each item shows its colour: a 100 x 16 swatch with the name in black on colours with a red
    // part of 128 or more, else in white.
    QColor fill = QColor::fromRgb(PaletteColourRgb(i));
    QPixmap swatch(100, 16);
    swatch.fill(fill);
    {
      // The inner block ends the painter before the swatch is handed to QIcon, since a pixmap
      // should not be copied while it is still being painted on.
      QPainter painter(&swatch);
      painter.setPen(fill.red() >= 128 ? Qt::black : Qt::white);
      painter.drawText(QRect(16, 0, 84, 16), Qt::AlignVCenter, QString::fromUtf8(DisplayColorName(tColor(i))));
    }
    QAction* a = Pop_Colours->addAction(QIcon(swatch), names[i]);
    a->setObjectName(QString("Pop_Colour%1").arg(i));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, i] { SetChannelColour(tColor(i)); });
  }
  QAction* other = Pop_Colours->addAction("Other ...");
  other->setObjectName("Pop_OtherColour");
  // The picker works on an 8-bit colour index, so the channel's colour is first converted and cut
  // to its low byte. The chosen index goes back with COLOR_FLAG_8BIT set, which tells it apart
  // from the eight plain palette numbers above.
  connect(other, &QAction::triggered, this, [this] {
    int c8 = int(PaletteIndexToColor8(WorkChannels[CurrentChannel].colour) & 0xFF);
    if (PickColor8(TranslateString("Select curve colour"), &c8)) SetChannelColour(COLOR_FLAG_8BIT | tColor(c8 & 0xFF));
  });
  connect(colour, &QAction::triggered, this, [this] { Pop_Colours->popup(QCursor::pos()); });
  // Runs each time one of the two popups opens, because a checkable action flips its own tick when
  // clicked and the current channel may have changed since. A colour that equals none of the eight
  // entries leaves all of them unticked; the ninth item, "Other ...", is never ticked.
  auto prepare = [this, colour] {
    colour->setEnabled(LCD_BitsPerPixel() > 1);
    const QList<QAction*> items = Pop_Colours->actions();
    for (int i = 0; i < 8 && i < items.size(); ++i) items[i]->setChecked(WorkChannels[CurrentChannel].colour == tColor(i));
  };
  connect(Pop_ChnlCurveStyle, &QMenu::aboutToShow, this, prepare);
  connect(Pop_Colours, &QMenu::aboutToShow, this, prepare);

  // The preview is redrawn ten times a second while the dialog is shown. The timer is only set up
  // here: showEvent starts it and hideEvent stops it.
  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] {
    if (isVisible()) UpdatePreview();
  });
  // Every refusal of the fields and the channel grid in one message; each refused field shows its
  // kept value again.
  auto takeAll = [this] {
    // The channel grid goes first, while the old channel range still decides which rows are read.
    // TakeDiagram may change that range and rewrite the rows that drop out of it from
    // WorkChannels, which by then holds what was typed there.
    std::string refused = TakeChannelGrid(true);
    // Both calls in the braces run, left to right, before the loop starts, so a refused timebase
    // does not keep the diagram's fields from being read and reported.
    for (const std::string& why : {TakeTimebase(true), TakeDiagram(true)})
      if (!why.empty()) refused += (refused.empty() ? "" : "\n") + why;
    return refused;
  };
  // Fields that were accepted are already in Work when another one is refused. Since each refused
  // field is set back to its kept value, a second click on OK finds only acceptable values and
  // closes the dialog.
  connect(ok, &QPushButton::clicked, this, [this, takeAll] {
    const std::string refused = takeAll();
    if (!refused.empty()) {
      // The dialog stays open with the kept value in the field.
      Dialogs().MessageBox(refused.c_str(), TranslateString("Vistrel"), MB_OK | MB_ICONWARNING);
      return;
    }
    Work.redrawAll = 1;
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Apply changes only Work and WorkChannels; the caller's record and DiaChannels wait for OK in
  // Execute. The grid is filled again so that it shows the values as they were taken, and the
  // first tab comes to front because the preview is there.
  auto apply = [this, takeAll] {
    const std::string refused = takeAll();
    FillChannelGrid();
    if (!refused.empty()) Dialogs().MessageBox(refused.c_str(), TranslateString("Vistrel"), MB_OK | MB_ICONWARNING);
    Tabs->setCurrentIndex(0);
    Work.redrawAll = 1;
    UpdatePreview();
  };
  connect(apply2, &QPushButton::clicked, this, apply);
  connect(Btn_ApplyChnls, &QPushButton::clicked, this, apply);
  // The topic follows from the tab's position: 181 for the layout, 182 for the channels, 183 for
  // the special options. Moving or inserting a tab changes which topic opens.
  connect(help, &QPushButton::clicked, this, [this] { OpenHelpTopic(181 + Tabs->currentIndex()); });
  // A typed number is taken when its edit ends, never the part typed so far (the "1" of "1e40").
  for (QLineEdit* e : layoutTab->findChildren<QLineEdit*>())
    connect(e, &QLineEdit::editingFinished, this, [this] { ApplyChanges(); });
  for (QCheckBox* c : layoutTab->findChildren<QCheckBox*>())
    connect(c, &QCheckBox::toggled, this, [this] { ApplyChanges(); });
  for (QComboBox* c : layoutTab->findChildren<QComboBox*>())
    connect(c, &QComboBox::currentIndexChanged, this, [this] { ApplyChanges(); });
  // An arrow click is copied to the edit and then taken like a typed number. With channels 2..3
  // shown, stepping the first one to 4 is refused, and TakeDiagram sets the arrow control back to
  // 2. The guard keeps such a setValue from coming round again as a new click.
  for (auto [s, e] : {std::pair{UD_FirstChnl, Ed_FirstChnl}, std::pair{UD_LastChnl, Ed_LastChnl}})
    connect(s, &QSpinBox::valueChanged, this, [this, e = e](int value) {
      if (updating_ || ChangeSuppressCount > 0) return;
      e->setText(QString::number(value));
      ApplyChanges();
    });
  // One button of the pair is enough: they exclude each other, so a change to either one toggles
  // this one too.
  connect(RBtn_ChnlsSplitAreas, &QRadioButton::toggled, this, [this] { ApplyChanges(); });
  // The mode goes straight into Work, since TakeDiagram keeps the DIAF_XY bit and does not read
  // this combo box. The rows are filled again because the channel titles are made from Work, with
  // the cells being typed left alone.
  connect(CB_XY_Mode, &QComboBox::currentIndexChanged, this, [this](int item) {
    if (updating_ || ChangeSuppressCount > 0) return;
    Work.flags = uint8_t(item == 1 ? Work.flags | DIAF_XY : Work.flags & ~DIAF_XY);
    FillChannelRows(true);
  });
  // The activated signal comes only from a user's choice, not from setCurrentIndex in the code. A
  // refusal is not told here: Work keeps its timebase, and OK and Apply read the field again.
  connect(CB_Timebase, &QComboBox::activated, this, [this] {
    if (!updating_ && ChangeSuppressCount <= 0) TakeTimebase();
  });
  connect(CB_TimeLabels, &QComboBox::activated, this, [this](int item) {
    if (!updating_ && ChangeSuppressCount <= 0 && item >= 0 && item <= 4) Work.timeLabelMode = uint8_t(item);
  });
  connect(SG_Channels, &QTableWidget::cellClicked, this, [this](int row, int) { ChannelClicked(row); });
  connect(SG_Channels, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { ChannelDoubleClicked(row, column); });
  connect(LB_Variables, &QListWidget::currentRowChanged, this, [this] { UpdateCopyButtons(); });
  connect(Btn_CopyName, &QPushButton::clicked, this, [this] { CopySource(false); });
  connect(Btn_CopyNameAndRange, &QPushButton::clicked, this, [this] { CopySource(true); });
  // The grid is taken first because the assignment works on WorkChannels and the refill afterwards
  // overwrites every cell: text typed but not yet taken would be lost. A refused cell therefore
  // stops the assignment. An empty message ends it without a refresh.
  connect(Btn_AssignDAQ, &QPushButton::clicked, this, [this] {
    if (!ChannelShown(CurrentChannel) || !TakeChannelGridOrTell()) return;
    std::string msg = AssignDaqToChannel(WorkChannels, CurrentChannel, Work.ticksPerStep);
    if (msg.empty()) return;
    PageDesign_View().RefreshOtherTabs(0x01);
    FillChannelGrid();
    Dialogs().MessageBox(msg.c_str(), TranslateString("Vistrel"), MB_OK | MB_ICONINFORMATION, 665);
  });
}

// Bit 0 of the flags is "visible" and bit 1 "from channel". With 3 only size and unit can be
// edited, with 1 all four fields, with 0 or 2 none. The enabled state is more than looks:
// TakeScale does not read a limit whose field is disabled.
void TDiagDlgForm::EnableScaleFields(int k) {
  const uint8_t flags = Work.scales[k].flags;
  ScaleControls& c = Scales[k];
  c.size->setEnabled(flags & 1);
  c.unit->setEnabled(flags & 1);
  c.min->setEnabled((flags & 1) && !(flags & 2));
  c.max->setEnabled((flags & 1) && !(flags & 2));
}

// Shows one scale from Work, with a range worked out from its channel or the time axis when it has
// none of its own. The caller must hold the updating guard, as ShowDiagram does: setChecked fires
// toggled, and ApplyChanges would read half-filled fields back into Work.
void TDiagDlgForm::ShowScale(int k) {
  const DiagramScale& s = Work.scales[k];
  ScaleControls& c = Scales[k];
  double mn = s.curMin, mx = s.curMax;
  // Written as a negation so that equal limits, reversed limits and a NaN all count as "no range
  // set".
  if (!(mn < mx)) {
    bool xy = Work.flags & DIAF_XY;
    int ch = -1;
    // In X/Y mode the first channel is the horizontal axis, so bottom and top use it and left uses
    // the one after it. In Y(t) mode left uses the first channel, and bottom and top use none,
    // which leaves ch at -1 for time. Right uses the last channel in both modes.
    if (k == DIA_LEFT) ch = xy ? Work.firstChannel + 1 : Work.firstChannel;
    else if (k == DIA_RIGHT) ch = Work.lastChannel;
    else if (xy) ch = Work.firstChannel;
    // There are three outcomes. A channel in range gives its own limits, and -1 gives a time axis
    // from 0 to the width's worth of steps in seconds. A first channel of 11 in X/Y mode makes the
    // left one 12, which is neither, so the scale's stored limits are shown unchanged.
    if (ch >= 0 && ch < DIA_CHANNELS) {
      mn = WorkChannels[ch].min;
      mx = WorkChannels[ch].max;
    } else if (ch < 0) {
      mn = 0;
      mx = double(Work.width) * double(Work.ticksPerStep) / DIA_TICKS_PER_SECOND;
    }
  }
  c.visible->setChecked(s.flags & 1);
  c.fromChannel->setChecked(s.flags & 2);
  // The unit is copied and ended by hand, so that a unit filling its whole array is still a proper
  // string for strcmp and the field.
  char unit[sizeof s.unit];
  std::memcpy(unit, s.unit, sizeof unit);
  unit[sizeof unit - 1] = 0;
  // Limits are stored unscaled and divided by 60 only for showing when the unit is exactly "min":
  // a stored 120 appears as 2. TakeScale multiplies by the same factor on the way back.
  double factor = std::strcmp(unit, "min") == 0 ? 60.0 : 1.0;
  c.min->setText(Q(FormatDecimals(mn / factor, 2)));
  c.max->setText(Q(FormatDecimals(mx / factor, 2)));
  EnableScaleFields(k);
  c.size->setText(QString::number(s.size));
  c.unit->setText(Q(unit));
}

// Reads one scale's controls into Work and appends a line to *refused for each value it cannot
// take. The flags are stored and the fields enabled first, because the limits below are read only
// from enabled fields.
void TDiagDlgForm::TakeScale(int k, bool showKept, std::string* refused) {
  DiagramScale& s = Work.scales[k];
  ScaleControls& c = Scales[k];
  s.side = uint8_t(k);
  s.flags = uint8_t((c.visible->isChecked() ? 1 : 0) | (c.fromChannel->isChecked() ? 2 : 0));
  EnableScaleFields(k);
  // A hidden scale is not written with the diagram: its fields are not read either.
  if (!(s.flags & 1)) return;
  // What a scale cannot hold is refused naming the range or length, as the position fields are:
  // the scale keeps its value, never a cut or wrapped one.
  const std::string side = FillIn(TranslateString("Scale %s"), {TranslateString(kScaleNames[k])}) + " ";
  auto refuse = [&](const std::string& why, QLineEdit* e, const QString& kept) {
    *refused += (refused->empty() ? "" : "\n") + why;
    if (showKept) e->setText(kept);
  };
  // The unit is taken before the limits because it decides their factor. Typing "min" as the unit
  // with a maximum of 2 stores 120. A unit that is too long is refused, and the limits are then
  // read with the factor of the unit that was kept.
  const std::string unit = S(c.unit->text());
  if (unit.size() >= sizeof s.unit)
    refuse(LengthRefusalText((side + TranslateString("unit")).c_str(), unit.size(), sizeof s.unit - 1, s.unit), c.unit, Q(s.unit));
  else
    std::snprintf(s.unit, sizeof s.unit, "%s", unit.c_str());
  double factor = std::strcmp(s.unit, "min") == 0 ? 60.0 : 1.0;
  auto limit = [&](QLineEdit* e, const char* name, float* value) {
    if (!e->isEnabled()) return;
    char kept[40];
    // The kept value is put in the unit the field shows, so a refusal names the number the user
    // knows: a stored 120 in minutes is given as 2.
    std::snprintf(kept, sizeof kept, "%g", double(*value) / factor);
    float v = 0;
    const std::string field = side + TranslateString(name);
    const std::string why = FloatFieldRefusal(field.c_str(), S(e->text()), kept, &v);
    if (!why.empty()) return refuse(why, e, kept);
    // A number that fits a float may no longer fit after the multiplication by 60: 6e36 minutes
    // would be 3.6e38, above FLT_MAX. The test is made in double, before the value is narrowed.
    if (std::fabs(double(v) * factor) > FLT_MAX)
      return refuse(RangeRefusalText(field.c_str(), S(e->text()), TranslateString("-5.6e36..5.6e36 (minutes)"), kept), e, kept);
    *value = float(double(v) * factor);
  };
  limit(c.min, "min", &s.curMin);
  limit(c.max, "max", &s.curMax);
  int32_t size = s.size;
  const std::string why = FieldNumberRefusal((side + TranslateString("size")).c_str(), S(c.size->text()), 0, 255, std::to_string(s.size), &size);
  if (why.empty()) s.size = size;
  else refuse(why, c.size, QString::number(s.size));
}

// Loads a record into Work and all controls. Both guards are held meanwhile, since nearly every
// setter here fires a signal whose handler would write back into Work. The guard is a counter, so
// functions that raise it themselves can be called inside. WorkChannels and CurrentChannel must be
// set before, because the scales and the grid read them.
void TDiagDlgForm::ShowDiagram(const DiagramStruct& record) {
  ++updating_;
  ChangeSuppress_Enter();
  Work = record;
  Ed_Left->setText(QString::number(Work.x1));
  Ed_Top->setText(QString::number(Work.y1));
  Ed_Width->setText(QString::number(Work.width));
  Ed_Height->setText(QString::number(Work.height));
  Ed_FirstChnl->setText(QString::number(Work.firstChannel));
  Ed_LastChnl->setText(QString::number(Work.lastChannel));
  UD_FirstChnl->setValue(Work.firstChannel);
  UD_LastChnl->setValue(Work.lastChannel);
  CB_BarLabel->setCurrentIndex(Work.labelSize <= 3 ? Work.labelSize : 0);
  // The low two bits are the grid lines and the next bit is the shading: 6 is vertical lines,
  // shaded. TakeDiagram puts the same value together again.
  CB_Grid->setCurrentIndex(Work.gridStyle & 3);
  CHK_GridGrayed->setChecked(Work.gridStyle & 4);
  (Work.splitAreas ? RBtn_ChnlsSplitAreas : RBtn_ChnlsCombined)->setChecked(true);
  CB_XY_Mode->setCurrentIndex(Work.flags & DIAF_XY ? 1 : 0);
  // A timebase with no entry in the list comes back as a negative item and is shown as text in the
  // edit field.
  int item = DiagramTimebaseItemFor(Work.ticksPerStep);
  CB_Timebase->setCurrentIndex(item);
  if (item < 0) CB_Timebase->setEditText(Q(DiagramTimebaseText(Work.ticksPerStep)));
  // A mode above 4 is shown as no selection. It stays in Work as it is until the user picks an
  // entry, since TakeDiagram does not read this box.
  CB_TimeLabels->setCurrentIndex(Work.timeLabelMode <= 4 ? Work.timeLabelMode : -1);
  Ed_Persist->setText(QString::number(Work.persistencePoints));
  for (int k = 0; k < 4; ++k) ShowScale(k);
  for (int i = 0; i < 8; ++i)
    CLB_Specials->item(i)->setCheckState(i < 7 && (Work.flags & kSpecialFlags[i]) ? Qt::Checked : Qt::Unchecked);
  CB_BackgroundImage->clear();
  ListFill canvases = ScriptSymbolItems(Work.backgroundCanvas, 37);
  for (const std::string& n : canvases.items) CB_BackgroundImage->addItem(Q(n));
  // The name is set after the list is filled, because the first item added to an empty combo box
  // becomes current and replaces the edit text. It also shows a name that is not in the list.
  CB_BackgroundImage->setEditText(Q(Work.backgroundCanvas));
  ChangeSuppress_Leave();
  --updating_;
  FillChannelGrid();
}

// Reads the layout and special fields into Work, each on its own: a refused value leaves its
// member as it was and adds a line to the result, and the rest are still taken. Timebase, X/Y mode
// and time labels have their own handlers. With showKept the refused fields get their kept values
// back.
std::string TDiagDlgForm::TakeDiagram(bool showKept) {
  ChangeSuppress_Enter();
  // The line's x, y, wp and hp hold 16 bits: a value beyond is refused.
  std::string refused;
  // On a refusal the old value is returned, so the assignment at each call changes nothing and
  // needs no test of its own.
  auto num = [&refused, showKept](QLineEdit* e, const char* field, int32_t lo, int32_t hi, int32_t old) {
    int32_t v = old;
    std::string why = FieldNumberRefusal(field, S(e->text()), lo, hi, std::to_string(old), &v);
    if (why.empty()) return v;
    // Every refused field is named: each goes back to its kept value, none of them silently.
    refused += (refused.empty() ? "" : "\n") + why;
    if (showKept) e->setText(QString::number(old));
    return old;
  };
  Work.x1 = num(Ed_Left, "Left", INT16_MIN, INT16_MAX, Work.x1);
  Work.y1 = num(Ed_Top, "Top", INT16_MIN, INT16_MAX, Work.y1);
  // A size of 0 is not written with the line (the line keeps the size it had): a 0 typed over a
  // size is refused; one the diagram already has stays as it is.
  Work.width = num(Ed_Width, "Width", Work.width > 0 ? 1 : 0, INT16_MAX, Work.width);
  Work.height = num(Ed_Height, "Height", Work.height > 0 ? 1 : 0, INT16_MAX, Work.height);
  // The visible channels: each a channel 0..11, and the first never above the last. A pair out of
  // order refuses the one typed (both when both were), naming the range the other one leaves, so
  // that what is kept is always in order.
  const int maxChannel = DIA_CHANNELS - 1;
  const std::string firstText = S(Ed_FirstChnl->text()), lastText = S(Ed_LastChnl->text());
  const std::string firstKept = std::to_string(Work.firstChannel), lastKept = std::to_string(Work.lastChannel);
  int32_t first = Work.firstChannel, last = Work.lastChannel;
  std::string firstWhy = FieldNumberRefusal("First channel", firstText, 0, maxChannel, firstKept, &first);
  std::string lastWhy = FieldNumberRefusal("Last channel", lastText, 0, maxChannel, lastKept, &last);
  // With 2..3 kept and 5 typed as the first channel, only the first is refused, with the range
  // 0..3. With 5 and 4 typed, both are: the first gets 0..4, the last 5..11, and 2..3 stays. A
  // channel that was not changed gets no message from this test.
  if (first > last) {
    if (first != Work.firstChannel)
      firstWhy = RangeRefusalText("First channel", firstText, "0.." + std::to_string(last), firstKept);
    if (last != Work.lastChannel)
      lastWhy = RangeRefusalText("Last channel", lastText, std::to_string(first) + ".." + std::to_string(maxChannel), lastKept);
  }
  for (auto [why, e, value, kept] : {std::tuple{&firstWhy, Ed_FirstChnl, &first, Work.firstChannel},
                                     std::tuple{&lastWhy, Ed_LastChnl, &last, Work.lastChannel}}) {
    if (why->empty()) continue;
    refused += (refused.empty() ? "" : "\n") + *why;
    *value = kept;
    if (showKept) e->setText(QString::number(kept));
  }
  // Compared before Work is overwritten, and used at the end to update the grid's rows when the
  // shown range has changed.
  bool moved = first != Work.firstChannel || last != Work.lastChannel;
  Work.firstChannel = uint8_t(first);
  Work.lastChannel = uint8_t(last);
  // The arrow controls follow the accepted channels; the guard keeps their valueChanged from
  // starting this function again.
  ++updating_;
  UD_FirstChnl->setValue(first);
  UD_LastChnl->setValue(last);
  --updating_;
  Work.splitAreas = RBtn_ChnlsSplitAreas->isChecked() ? 1 : 0;
  for (int k = 0; k < 4; ++k) TakeScale(k, showKept, &refused);
  Work.labelSize = uint8_t(CB_BarLabel->currentIndex() & 3);
  Work.gridStyle = uint8_t((CB_Grid->currentIndex() & 3) + (CHK_GridGrayed->isChecked() ? 4 : 0));
  // Only the X/Y bit is carried over; the other bits are built anew from the check boxes, so an
  // option that was unticked is really cleared.
  uint8_t flags = Work.flags & DIAF_XY;
  for (int i = 0; i < 7; ++i)
    if (CLB_Specials->item(i)->checkState() == Qt::Checked) flags |= kSpecialFlags[i];
  Work.flags = flags;
  // The diagram's command holds at most 4095 points (more were written as 4095 without a word).
  Work.persistencePoints = num(Ed_Persist, "Persistence", 0, 4095, Work.persistencePoints);
  const std::string canvas = S(CB_BackgroundImage->currentText());
  const std::string broken = OneLineRefusal("Background image", canvas, Work.backgroundCanvas);
  if (!broken.empty() || canvas.size() >= sizeof Work.backgroundCanvas) {
    refused += (refused.empty() ? "" : "\n") +
               (!broken.empty() ? broken
                                : LengthRefusalText("Background image", canvas.size(), sizeof Work.backgroundCanvas - 1,
                                                    Work.backgroundCanvas));
    if (showKept) CB_BackgroundImage->setEditText(Q(Work.backgroundCanvas));
  } else {
    std::snprintf(Work.backgroundCanvas, sizeof Work.backgroundCanvas, "%s", canvas.c_str());
  }
  Work.redrawAll = 1;
  ChangeSuppress_Leave();
  // Done after the suppression has ended and Work is complete, since the rows' titles and edit
  // flags depend on the new range. Cells of shown channels keep what was typed in them.
  if (moved) FillChannelRows(true);
  return refused;
}

// Takes the timebase from the list or from typed text. On success the result is empty; otherwise
// Work keeps its value and the refusal text is returned.
std::string TDiagDlgForm::TakeTimebase(bool showKept) {
  int32_t ticks = Work.ticksPerStep;
  int item = CB_Timebase->currentIndex();
  const std::string text = S(CB_Timebase->currentText());
  // An editable combo box can keep its current index while the user types over the text. If the
  // two no longer agree, the index is dropped so that the typed text counts and not the entry
  // chosen earlier.
  if (item >= 0 && CB_Timebase->currentText() != CB_Timebase->itemText(item)) item = -1;
  if (DiagramTicksFromTimebase(item, text, &ticks)) {
    Work.ticksPerStep = ticks;
    return {};
  }
  const std::string kept = DiagramTimebaseText(Work.ticksPerStep);
  if (showKept) {
    ++updating_;
    const int keptItem = DiagramTimebaseItemFor(Work.ticksPerStep);
    CB_Timebase->setCurrentIndex(keptItem);
    if (keptItem < 0) CB_Timebase->setEditText(Q(kept));
    --updating_;
  }
  return RangeRefusalText("Timebase", text, "0.025 ms..53687 s", kept);
}

bool TDiagDlgForm::ChannelShown(int c) const {
  // As the diagram's lines are written: a first channel above 11 is 11, a last one below the first
  // is the first.
  const int first = Work.firstChannel > DIA_CHANNELS - 1 ? DIA_CHANNELS - 1 : Work.firstChannel;
  const int last = Work.lastChannel < first ? first : Work.lastChannel;
  // Both ends are included, and at least one channel is always shown: a first of 3 with a last of
  // 1 shows channel 3 alone, and a first of 20 with a last of 5 shows channel 11.
  return c >= first && c <= last;
}

// Writes the table from WorkChannels. With keepTyped, columns 1 to 5 of the shown rows keep their
// text and only their flags and greying are brought up to date; titles and rows not shown are
// still rewritten. Use it when the range or mode changes, not when the channel values did.
void TDiagDlgForm::FillChannelRows(bool keepTyped) {
  ++updating_;
  for (int c = 0; c < DIA_CHANNELS; ++c) {
    const DiagramChannel& ch = WorkChannels[c];
    const bool shown = ChannelShown(c);
    // One byte longer than the stored source, so that a source without a terminator is still shown
    // whole and ended.
    char source[sizeof ch.source + 1];
    std::memcpy(source, ch.source, sizeof ch.source);
    source[sizeof source - 1] = 0;
    const QString cells[6] = {Q(ChannelTitleCell(Work, c)), Q(source),        Q(FormatDecimals(ch.min, 3)),
                              Q(FormatDecimals(ch.max, 3)), Q(FormatDecimals(ch.idle, 3)), Q(GraphStyleText(ch.style))};
    // A channel this diagram does not show is written with no line of it: its row is read only
    // (the diagram that shows it edits it), so that nothing typed there is lost at the save.
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | (shown ? Qt::ItemIsEditable : Qt::NoItemFlags);
    for (int col = 0; col < 6; ++col) {
      QTableWidgetItem* item = SG_Channels->item(c, col);
      if (keepTyped && shown && col > 0 && item) {
        item->setFlags(flags);
        // The last column is left out because its text colour is the curve's colour and not the
        // greying.
        if (col < 5) item->setData(Qt::ForegroundRole, QVariant());   // no longer greyed
        continue;
      }
      item = new QTableWidgetItem(cells[col]);
      item->setFlags(col == 0 ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : flags);
      // Greyed as read-only text is, beside the "*" of the shown ones.
      if (!shown && col > 0 && col < 5) item->setForeground(SG_Channels->palette().color(QPalette::Disabled, QPalette::Text));
      if (col == 5) {
        uint32_t rgb = LCD_BitsPerPixel() <= 1 ? 0 : DisplayColorToWinColor(ch.colour);
        item->setForeground(QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)));
      }
      // The table owns its items: setItem deletes the one it replaces, so a pointer to an earlier
      // cell item must not be kept across a refill.
      SG_Channels->setItem(c, col, item);
    }
  }
  --updating_;
  // A changed range can bring the current channel into view or take it out, and the copy buttons
  // depend on that.
  UpdateCopyButtons();
}

// Rewrites every cell, the column widths and the source list from WorkChannels. Text typed but not
// yet taken is lost, so a command that works on a grid in use takes the grid first.
void TDiagDlgForm::FillChannelGrid() {
  FillChannelRows(false);
  ++updating_;
  // A column is never narrower than its heading, in whatever language the heading is.
  QHeaderView* head = SG_Channels->horizontalHeader();
  const QFontMetrics metrics(head->font());
  for (int col = 0; col < 6; ++col) {
    const QTableWidgetItem* title = SG_Channels->horizontalHeaderItem(col);
    const int need = title ? metrics.horizontalAdvance(title->text()) + 16 : 0;
    // Columns are only widened, so a width the user has dragged larger stays. The 16 pixels are
    // room beside the heading's text.
    if (SG_Channels->columnWidth(col) < need) SG_Channels->setColumnWidth(col, need);
  }
  --updating_;
  FillSourceList();
}

std::string TDiagDlgForm::TakeChannelGrid(bool showKept) {
  // A cell the channel cannot hold is refused naming its range or length; the channel keeps its
  // value, never the part of the number read or the start of the text.
  std::string refused;
  for (int c = 0; c < DIA_CHANNELS; ++c) {
    if (!ChannelShown(c)) continue;   // its row is read only and shows the channel
    DiagramChannel& ch = WorkChannels[c];
    // A cell without an item reads as empty text, so the code below needs no null test for
    // reading.
    auto cell = [&](int col) { return SG_Channels->item(c, col) ? SG_Channels->item(c, col)->text() : QString(); };
    auto refuse = [&](const std::string& why, int col, const std::string& kept) {
      refused += (refused.empty() ? "" : "\n") + why;
      if (showKept && SG_Channels->item(c, col)) {
        ++updating_;
        SG_Channels->item(c, col)->setText(Q(kept));
        --updating_;
      }
    };
    const std::string channel = FillIn(TranslateString("Channel %s"), {std::to_string(c)}) + " ";
    char oldSource[sizeof ch.source + 1] = {};
    std::memcpy(oldSource, ch.source, sizeof ch.source);
    const std::string source = S(cell(1));
    if (source.size() >= sizeof ch.source) {
      refuse(LengthRefusalText((channel + TranslateString("source")).c_str(), source.size(), sizeof ch.source - 1, oldSource), 1, oldSource);
    } else {
      // The array is cleared before the copy, so no tail of a longer old source remains and the
      // text is always ended. The length is counted in UTF-8 bytes, not characters, and must leave
      // one byte for that end.
      std::memset(ch.source, 0, sizeof ch.source);
      std::memcpy(ch.source, source.data(), source.size());
    }
    auto number = [&](int col, const char* name, float* value) {
      const QString text = cell(col);
      // An empty idle value is none: the channel idles at 0, as it always has.
      if (col == 4 && text.trimmed().isEmpty()) {
        *value = 0.0f;
        return;
      }
      const std::string kept = FormatDecimals(*value, 3);
      float v = 0;
      const std::string why = FloatFieldRefusal((channel + TranslateString(name)).c_str(), S(text), kept, &v);
      if (why.empty()) *value = v;
      else refuse(why, col, kept);
    };
    number(2, "min value", &ch.min);
    number(3, "max value", &ch.max);
    number(4, "idle value", &ch.idle);
    uint8_t style = ch.style;
    if (GraphStyleOfWholeText(S(cell(5)), ch.style, &style)) ch.style = style;
    else
      refuse(RangeRefusalText((channel + TranslateString("graph style")).c_str(), S(cell(5)),
                              TranslateString("Dots, Line (dots, dash), Filled, Gray with a width of 1..6"), GraphStyleText(ch.style)),
             5, GraphStyleText(ch.style));
  }
  return refused;
}

// Lists the data sources and selects the one the current channel uses, if it is listed. It reads
// CurrentChannel, so that must be set before the call.
void TDiagDlgForm::FillSourceList() {
  LB_Variables->clear();
  const char* current = WorkChannels[CurrentChannel].source;
  ListFill fill = DataSourceItems(current, 3);
  for (const std::string& i : fill.items) LB_Variables->addItem(Q(i));
  if (fill.selected >= 0) LB_Variables->setCurrentRow(fill.selected);
}

// True means the grid is completely in WorkChannels and may be filled again. On false the user has
// been told and the refused cells show their kept values, while the accepted ones have been taken
// all the same.
bool TDiagDlgForm::TakeChannelGridOrTell() {
  const std::string refused = TakeChannelGrid(true);
  if (refused.empty()) return true;
  Dialogs().MessageBox(refused.c_str(), TranslateString("Vistrel"), MB_OK | MB_ICONWARNING);
  return false;
}

void TDiagDlgForm::UpdateCopyButtons() {
  // A source is copied (or a DAQ assigned) only to a channel this diagram shows: the others are not
  // written with it.
  const int row = LB_Variables->currentRow();
  const QString t = row >= 0 && LB_Variables->item(row) ? LB_Variables->item(row)->text() : QString();
  const bool shown = ChannelShown(CurrentChannel);
  Btn_CopyName->setEnabled(row >= 0 && shown);
  // The range can be copied only for an entry that begins with a capital letter A to Z; for others
  // only the name button is offered.
  Btn_CopyNameAndRange->setEnabled(shown && !t.isEmpty() && t[0] >= 'A' && t[0] <= 'Z');
  // The DAQ button is only ever switched off here. ChannelClicked switches it on, because that
  // also depends on the clicked channel's source.
  if (!shown) Btn_AssignDAQ->setEnabled(false);
}

// Copies the selected source to the current channel, then continues with the channel and entry the
// copy hands back, so repeated clicks can fill several rows. The grid is taken first, since the
// refill at the end would wipe typed cells.
void TDiagDlgForm::CopySource(bool withRange) {
  if (!ChannelShown(CurrentChannel) || !TakeChannelGridOrTell()) return;
  std::vector<std::string> entries;
  for (int i = 0; i < LB_Variables->count(); ++i) entries.push_back(S(LB_Variables->item(i)->text()));
  int entry = LB_Variables->currentRow(), channel = CurrentChannel;
  CopySelectedSource(WorkChannels, entries, &entry, &channel, withRange);
  // The next click goes to the next row only while the diagram shows it.
  if (ChannelShown(channel)) CurrentChannel = channel;
  else entry = LB_Variables->currentRow();
  ++updating_;
  FillChannelGrid();
  SG_Channels->setCurrentCell(CurrentChannel, 1);
  // This must come after FillChannelGrid, which fills the source list again and selects the
  // current channel's own source there.
  LB_Variables->setCurrentRow(entry);
  --updating_;
}

// Makes the clicked row the current channel. The grid is taken before the source is looked at, so
// a source just typed already counts. A channel without a source leaves the list and the
// switched-off DAQ button as they are.
void TDiagDlgForm::ChannelClicked(int row) {
  if (updating_) return;
  Btn_AssignDAQ->setEnabled(false);
  if (row < 0 || row >= DIA_CHANNELS) return;
  CurrentChannel = row;
  TakeChannelGrid();
  UpdateCopyButtons();
  const char* source = WorkChannels[row].source;
  if (!source[0]) return;
  FillSourceList();
  // A source that already begins with "daq[" is not offered for connecting again, and neither is
  // one of a channel this diagram does not show.
  if (std::strncmp(source, "daq[", 4) != 0 && ChannelShown(row)) {
    bool de = LanguageCode == 49;
    Btn_AssignDAQ->setText(QString(de ? "Verbinde '" : "Connect '") + Q(source) + (de ? "' mit DAQ" : "' to DAQ"));
    Btn_AssignDAQ->setEnabled(true);
  }
}

// A double click in the graph style column of a shown channel opens the style popup; elsewhere it
// only selects the channel and takes the grid.
void TDiagDlgForm::ChannelDoubleClicked(int row, int column) {
  if (row < 0 || row >= DIA_CHANNELS) return;
  CurrentChannel = row;
  UpdateCopyButtons();
  // The style, width and colour of a channel the diagram does not show are not written with it.
  if (column != 5 || !ChannelShown(row)) {
    TakeChannelGrid();
    return;
  }
  // The popup's choice fills the grid again: a refused cell is told first, never wiped silently.
  if (!TakeChannelGridOrTell()) return;
  // Only the style items are checkable; the width and colour items carry no style number and are
  // passed over.
  for (QAction* a : Pop_ChnlCurveStyle->actions())
    if (a->isCheckable()) a->setChecked(a->data().toInt() == (WorkChannels[row].style & 0x0F));
  if (QAction* w = Pop_ChnlCurveStyle->findChild<QAction*>("Pop_ChnLineWidthPixels"))
    w->setText(QString(TranslateString("Line &width: %d pixel")).replace("%d", QString::number((WorkChannels[row].style >> 4) + 1)));
  SG_Channels->closePersistentEditor(SG_Channels->item(row, column));
  Pop_ChnlCurveStyle->popup(QCursor::pos());
}

// Only the low four bits change, so the line width stays: 0x21 set to dashed, style 5, becomes
// 0x25.
void TDiagDlgForm::SetChannelStyle(int style) {
  if (!ChannelShown(CurrentChannel)) return;
  DiagramChannel& c = WorkChannels[CurrentChannel];
  c.style = uint8_t((c.style & 0xF0) | (style & 0x0F));
  FillChannelGrid();
}

void TDiagDlgForm::SetChannelColour(tColor colour) {
  if (!ChannelShown(CurrentChannel)) return;
  WorkChannels[CurrentChannel].colour = colour;
  FillChannelGrid();
}

// The common handler of the layout fields. It does nothing while the code itself is filling
// controls. The refusal text is dropped, so no message box interrupts the typing; Work simply
// keeps the old value of a refused field.
void TDiagDlgForm::ApplyChanges() {
  if (updating_ || ChangeSuppressCount > 0) return;
  TakeDiagram();
}

// Draws the working diagram with the same LCD and diagram functions as the display, between Begin
// and End because those calls are given no target, and puts the result into the label at one pixel
// per display pixel.
void TDiagDlgForm::UpdatePreview() {
  ++updating_;
  const int w = LCD_GetWidth(), h = LCD_GetHeight();
  preview_.Begin();
  LCD_ClearScreen();
  // The corner is moved onto the screen in Work itself, not in a copy: a left of -20 is drawn at
  // 0. A value equal to the width or height is still allowed.
  if (Work.x1 < 0) Work.x1 = 0;
  if (Work.x1 > w) Work.x1 = w;
  if (Work.y1 < 0) Work.y1 = 0;
  if (Work.y1 > h) Work.y1 = h;
  Work.redrawAll = 1;
  if (!Work.live) DIA_Run(&Work, 1);
  DIA_Draw(&Work, WorkChannels);
  preview_.End();
  std::vector<uint32_t> picture;
  preview_.PaintTo(w, h, &picture);
  QImage image(reinterpret_cast<const uchar*>(picture.data()), w, h, w * 4, QImage::Format_RGB32);
  // The QImage only refers to the vector's memory, which is gone when the function returns. The
  // copy gives the pixmap pixels of its own.
  Img_Preview->setPixmap(QPixmap::fromImage(image.copy()));
  Img_Preview->setFixedSize(w, h);
  --updating_;
}

// Draws once straight away, so that the label is not empty or out of date until the timer first
// fires.
void TDiagDlgForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  Work.redrawAll = 1;
  UpdatePreview();
  Timer1->start();
}

void TDiagDlgForm::hideEvent(QHideEvent* e) {
  Timer1->stop();
  QDialog::hideEvent(e);
}

// Runs the dialog on one diagram and returns 1 for OK, 0 for Cancel or a null record. The channels
// are shared by all diagrams, so they are edited in WorkChannels and copied to DiaChannels only on
// OK. Otherwise the backup is written back, which also undoes any change made to DiaChannels while
// the dialog was open.
int TDiagDlgForm::Execute(DiagramStruct* record, int preselect) {
  if (!record) return 0;
  ElementDialogOpen = 1;
  DiagramChannel backup[DIA_CHANNELS];
  std::memcpy(backup, DiaChannels, sizeof backup);
  std::memcpy(WorkChannels, DiaChannels, sizeof WorkChannels);
  // A channel of 0..11 as preselect opens the channels tab on its row. Another value, such as -1,
  // opens the layout tab with the record's first channel as the current one. This is set before
  // ShowDiagram, which already fills the source list for CurrentChannel.
  CurrentChannel = preselect >= 0 && preselect < DIA_CHANNELS ? preselect : record->firstChannel;
  ShowDiagram(*record);
  Tabs->setCurrentIndex(preselect >= 0 && preselect < DIA_CHANNELS ? 1 : 0);
  SG_Channels->setCurrentCell(CurrentChannel, 0);
  int result = exec() == QDialog::Accepted ? 1 : 0;
  if (result) {
    *record = Work;
    std::memcpy(DiaChannels, WorkChannels, sizeof WorkChannels);
  } else {
    std::memcpy(DiaChannels, backup, sizeof backup);
  }
  ElementDialogOpen = 0;
  return result;
}

namespace {
// A QPointer becomes null by itself when the parent window deletes the dialog, so neither
// DiagDlgForm nor DiagramWindows_Destroy can then use a dead pointer.
QPointer<TDiagDlgForm> TheDiagDlgForm;
}

// One dialog is made at the first call and used again after that; the parent given in later calls
// has no effect while it exists.
TDiagDlgForm* DiagDlgForm(QWidget* parent) {
  if (!TheDiagDlgForm) TheDiagDlgForm = new TDiagDlgForm(parent);
  return TheDiagDlgForm;
}

namespace {
// Shows the text in the shared memo window and returns what ShowMemoDialog gives. Without that
// window the result is 0, which callers treat like closing it.
int ShowMemo(const MemoText& m, const char* okCaption, int helpTopic) {
  if (!MemoEditForm) return 0;
  MemoEditForm->setWindowTitle(Q(m.caption));
  MemoEditForm->Label->setText(Q(m.label));
  QString text;
  for (const std::string& l : m.lines) text += Q(l) + "\n";
  MemoEditForm->Editor->setPlainText(text);
  return ShowMemoDialog(okCaption, helpTopic);
}
}  // namespace

// The result 1 stands for the "Update" button: the text is then made again with the current tick
// count and shown once more. Any other result ends the loop, including the 0 for a missing memo
// window.
void ShowDiagramChannelMemory(int channel) {
  for (;;) {
    uint64_t now = 0;
    TIM_GetTicks64(&now);
    if (ShowMemo(DiagramChannelMemoryText(channel, now), TranslateString("Update"), 184) != 1) break;
  }
}

void MI_ViewGlobalArrayClick() { ShowMemo(GlobalArrayText(), nullptr, 705); }

// Connects the dialog to the page-design logic through DiagramDialogExecute and adds the menu
// items. Either menu may be null and is then left out. The dialog itself is made only when it is
// first needed.
void DiagramWindows_Install(QMainWindow* main, QMenu* tools, QMenu* popup) {
  DiagramDialogExecute = [main](DiagramStruct* record, int preselect) {
    return DiagDlgForm(main)->Execute(record, preselect);
  };
  if (tools) {
    QMenu* memory = tools->addMenu("Diagram channel memory");
    memory->setObjectName("MI_DiagramMemoryStatus");
    for (int c = 0; c < DIA_CHANNELS; ++c) {
      QAction* a = memory->addAction(QString("Channel %1").arg(c));
      a->setObjectName(QString("MI_Diagram_Ch%1").arg(c));
      SetComponentTag(a, TAG_NO_TRANSLATE);
      QObject::connect(a, &QAction::triggered, main, [c] { ShowDiagramChannelMemory(c); });
    }
    QAction* arr = tools->addAction("Global Array ...");
    arr->setObjectName("MI_ViewGlobalArray");
    QObject::connect(arr, &QAction::triggered, main, [] { MI_ViewGlobalArrayClick(); });
  }
  if (popup) {
    // In front of the insert popup's separator; placed at the emulator's right click when the popup
    // came from there.
    QAction* before = popup->findChild<QAction*>("Pop_DL_InsertSeparator");
    // Each item goes directly before the separator, so the items appear in the order they are
    // added. If the separator is not found, Qt appends them at the end of the popup.
    auto add = [popup, before](const char* name, const char* caption) {
      QAction* a = new QAction(caption, popup);
      a->setObjectName(name);
      popup->insertAction(before, a);
      return a;
    };
    QAction* dia = add("Pop_DL_InsertDiagram", "Insert an &Y(t)-Diagram");
    QObject::connect(dia, &QAction::triggered, main, [] {
      // The source is read when the item is chosen, not when the menu is built, because the same
      // popup serves more than one place.
      bool emu = InsertMenuSource == INSERT_FROM_EMULATOR;
      InsertDiagramElement(emu, EmulatorRightClickPos.x, EmulatorRightClickPos.y);
    });
    QAction* meter = add("Pop_DL_InsertAnalogMeter", "Insert an analog meter / &pointer instrument");
    QObject::connect(meter, &QAction::triggered, main, [] {
      bool emu = InsertMenuSource == INSERT_FROM_EMULATOR;
      InsertAnalogMeterElement(emu, EmulatorRightClickPos.x, EmulatorRightClickPos.y);
      SyncEditedPageToSimulator();
    });
    QAction* canvas = add("Pop_DL_InsertCanvasObject", "Insert a tCanvas object (pick from script)");
    QObject::connect(canvas, &QAction::triggered, main, [] {
      if (!ComboBoxF) return;
      ComboBoxF->ComboBox1->clear();
      for (const std::string& n : ScriptSymbolItems(nullptr, 37).items) ComboBoxF->ComboBox1->addItem(Q(n));
      ComboBoxF->Execute(EnglishOrGerman("Select a Canvas object", "Canvas-Objekt ausw\xC3\xA4hlen"),
                         EnglishOrGerman("(from the compiled script)", "(aus dem compilierten Script)"), "", nullptr, -1,
                         nullptr);
    });
  }
}

// The hook is cleared before the dialog is deleted, so no one can open it through the hook in
// between. Deleting is harmless when the dialog was never made or has already gone with its
// parent, since the pointer is then null.
void DiagramWindows_Destroy() {
  DiagramDialogExecute = nullptr;
  delete TheDiagDlgForm.data();
}

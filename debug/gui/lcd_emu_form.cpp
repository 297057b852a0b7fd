/*
 * Shows the simulated terminal's display in a window, optionally inside a device photo, and turns
 * keys, clicks and wheel turns there into terminal input. The constructor builds the widgets and
 * reads the options; after that a timer drives the output: a tick takes the frame, converts it
 * into basePicture if its stamp changed, and composes picture from it with or without object
 * marks. Relayout computes zoom and geometry, loads the photo and requests a redraw, so whatever
 * alters size, panel or background has to go through it, followed by SetCaptionWithZoom. Input
 * runs the other way: the application-wide event filter feeds keys to the keyboard driver, while
 * the picture's mouse handlers leave their results in the shared mouse record in LCD coordinates.
 * layoutBusy and tickBusy keep both main paths from re-entering themselves.
 */
#include "debug/gui/lcd_emu_form.h"

#include "debug/edited_object_mark.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QPainter>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "debug/emu_keys.h"
#include "debug/lcd_emu_layout.h"
#include "debug/object_marks.h"
#include "link/transfer_host.h"
#include "terminal/display/object_areas.h"
#include "terminal/core/key_names.h"
#include "terminal/host/sim_host.h"
#include "platform/clock.h"
#include "platform/file_path.h"
#include "platform/safe_file.h"
#include "platform/ini_file.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"

namespace {
const char kSection[] = "LcdEmuWindow";

// The lowest byte is red, then green, then blue, the reverse of QRgb. So 0x0000FF gives red and
// 0x00FFFF gives yellow.
QColor Platform(uint32_t c) { return QColor(int(c & 255), int(c >> 8 & 255), int(c >> 16 & 255)); }
}  // namespace

// Every failure (unreadable file, more than 64 MiB, not decodable, no memory for the image) ends
// in a null QImage, which Relayout takes as "no photo".
QImage LoadPhoto(const std::string& path) {
  std::string bytes;
  if (!Plat_ReadRegularFile(Plat_NativePath(path.c_str()).c_str(), int64_t(64) << 20, &bytes)) return QImage();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  int w = 0, h = 0;
  // The decoder runs twice: without a target it only yields w and h, then the image is allocated
  // and the second run fills it. The capacity passed there is counted in pixels, and since RGB32
  // uses four bytes per pixel the lines follow each other without padding.
  if (!DecodeBmpToRgb32(data, uint32_t(bytes.size()), nullptr, 0, &w, &h)) return QImage();
  QImage image(w, h, QImage::Format_RGB32);
  if (image.isNull() || !DecodeBmpToRgb32(data, uint32_t(bytes.size()), reinterpret_cast<uint32_t*>(image.bits()),
                                          uint32_t(w) * uint32_t(h), &w, &h))
    return QImage();
  for (int y = 0; y < h; ++y) {   // the file's pixels carry no alpha
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
  }
  return image;
}

// Each mark is first drawn opaque into a scratch image and then blended onto the display in one
// step. Drawing fill, frame and label straight onto the display would blend the overlapping pixels
// more than once.
void LcdEmu_PaintObjectMarks(QImage& image, const std::vector<ObjectMark>& marks) {
  if (image.isNull()) return;
  QPainter p(&image);
  p.setOpacity(OBJECT_MARK_ALPHA / 255.0);
  QImage mark;
  for (const ObjectMark& m : marks) {
    // The scratch image is kept while neighbouring marks have the same size; the fill below
    // overwrites whatever the previous mark left in it.
    if (mark.width() != m.w || mark.height() != m.h) mark = QImage(m.w, m.h, QImage::Format_RGB32);
    mark.fill(Platform(m.fill));
    QPainter t(&mark);
    t.setPen(Platform(m.frame));
    // A one pixel wide outline covers one pixel more than the width given to drawRect, hence the
    // -1. With m.w = 10 the frame covers columns 0 to 9, and the inner one, starting at 1 with
    // width 7, covers 1 to 8.
    t.drawRect(0, 0, m.w - 1, m.h - 1);
    if (m.innerFrame && m.w > 2 && m.h > 2) t.drawRect(1, 1, m.w - 3, m.h - 3);
    if (!m.label.empty()) {
      QFont f("Sans Serif");
      f.setStyleHint(QFont::SansSerif);
      f.setPointSize(m.fontSize);
      t.setFont(f);
      t.setPen(Qt::white);
      const QFontMetrics fm(f);
      const QString text = QString::fromStdString(m.label);
      int x, y;
      LcdEmu_LabelPlace(m.w, m.h, fm.horizontalAdvance(text), fm.height(), &x, &y);
      // drawText expects the baseline while y is the top of the text, so the ascent is added.
      t.drawText(x, y + fm.ascent(), text);
    }
    // The painter on the scratch image is closed before that image is used as the source.
    t.end();
    p.drawImage(m.x, m.y, mark);
  }
}

// Translates a Qt key into the Windows virtual key code that KBD_OnWindowsKey takes; 0 means the
// key has no counterpart here, and HandleKey then drops it. Qt gives keypad and main keys the same
// code, so the keypad flag has to tell them apart.
int QtKeyToVirtualKey(int k, bool keypad) {
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 112 + (k - Qt::Key_F1);
  // For example, 5 becomes 53 on the main block and 101 on the keypad.
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return keypad ? 96 + (k - Qt::Key_0) : 48 + (k - Qt::Key_0);
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 65 + (k - Qt::Key_A);
  switch (k) {
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Plus: return keypad ? 107 : 187;
    case Qt::Key_Minus: return keypad ? 109 : 189;
    case Qt::Key_Asterisk: return 106;
    case Qt::Key_Slash: return keypad ? 111 : 191;
    // Comma and period on the keypad share code 110, because the decimal key yields one or the
    // other depending on the keyboard layout.
    case Qt::Key_Comma: return keypad ? 110 : 188;
    case Qt::Key_Period: return keypad ? 110 : 190;
    case Qt::Key_BracketLeft: return 219;
    default: return 0;
  }
}

// ini may be null: the options then keep their initial values, and SaveSettings writes nothing.
// The object names set here matter to the code, since the menu handlers below find their entries
// by them.
TLcdEmuForm::TLcdEmuForm(IniFile* ini, QWidget* parent) : QMainWindow(parent), settings(ini) {
  setObjectName("LcdEmuForm");
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  ScrollBox1 = new QScrollArea(central);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setStyleSheet("background: green;");
  // The canvas is created without a parent because setWidget hands it over to the scroll area.
  // Photo, picture and markers are its children, so they share one coordinate system and scroll
  // together.
  auto* canvas = new QWidget;
  Img_Background = new QLabel(canvas);
  Img_Background->setObjectName("Img_Background");
  Img_Background->setScaledContents(true);
  Img_Background->hide();
  Image1 = new TLcdEmuImage(canvas);
  Image1->setObjectName("Image1");
  // The label does the zooming: its pixmap stays at display resolution and is stretched to the
  // geometry set by Relayout. Mouse positions therefore arrive in zoomed pixels and have to pass
  // through ToLcdX and ToLcdY.
  Image1->setScaledContents(true);
  Image1->setCursor(Qt::CrossCursor);
  // Without tracking, moves would be reported only while a button is down, and the cursor position
  // label would stand still.
  Image1->setMouseTracking(true);
  Shp_MarkerRect = new QFrame(canvas);
  Shp_MarkerRect->setObjectName("Shp_MarkerRect");
  Shp_MarkerRect->setStyleSheet("QFrame#Shp_MarkerRect { border: 1px dotted red; background: transparent; }");
  // The marker lies on top of the picture; clicks have to go through it to reach the picture
  // below.
  Shp_MarkerRect->setAttribute(Qt::WA_TransparentForMouseEvents);
  Shp_MarkerRect->hide();
  Shp_Joystick = new QFrame(canvas);
  Shp_Joystick->setObjectName("Shp_Joystick");
  Shp_Joystick->setFixedSize(9, 9);
  Shp_Joystick->setStyleSheet("QFrame#Shp_Joystick { border: 2px solid red; border-radius: 4px; background: transparent; }");
  Shp_Joystick->setAttribute(Qt::WA_TransparentForMouseEvents);
  Shp_Joystick->hide();
  ScrollBox1->setWidget(canvas);
  // Relayout sizes the canvas itself; with a resizable widget the scroll area would stretch it to
  // the viewport.
  ScrollBox1->setWidgetResizable(false);
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);   // until a layout asks for them
  ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(ScrollBox1, 1);

  TC_BottomPanel = new QFrame(central);
  TC_BottomPanel->setObjectName("TC_BottomPanel");
  TC_BottomPanel->setFixedHeight(85);
  auto* rows = new QVBoxLayout(TC_BottomPanel);
  rows->setContentsMargins(6, 2, 6, 2);
  rows->setSpacing(2);
  auto* panel = new QHBoxLayout;
  rows->addLayout(panel, 1);
  Lab_CursPos = new QLabel("(0,0)");
  Lab_CursPos->setObjectName("Lab_CursPos");
  Lab_Key = new QLabel("k=0");
  Lab_Key->setObjectName("Lab_Key");
  Lab_KeyMatrix = new QLabel("m=0");
  Lab_KeyMatrix->setObjectName("Lab_KeyMatrix");
  Lab_msg_string = new QLabel;
  Lab_msg_string->setObjectName("Lab_msg_string");
  // The texts change with every key and mouse move: bounded widths, so that a longer text never
  // makes the window grow; what does not fit is cut. A narrow window (a portrait display) gives
  // them less room, so that it need not be wider than its picture by much.
  const int labelWidth[] = {80, 90, 170};
  const int labelMinimum[] = {56, 36, 36};
  int i = 0;
  for (QLabel* l : {Lab_CursPos, Lab_Key, Lab_KeyMatrix}) {
    l->setProperty("Tag", 16);   // the program's own readings, never translated
    l->setMinimumWidth(labelMinimum[i]);
    l->setMaximumWidth(labelWidth[i++]);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    panel->addWidget(l, 1);
  }
  panel->addStretch(1);
  // The message line (function keys, the selected object) runs along the whole panel below.
  Lab_msg_string->setProperty("Tag", 16);
  Lab_msg_string->setMinimumWidth(0);
  // With the Ignored policy the length of the message has no influence on the width the window
  // asks for.
  Lab_msg_string->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  rows->addWidget(Lab_msg_string);
  static const char* const ledColours[] = {"lime", "yellow", "red", "yellow"};
  for (int i = 0; i < 4; ++i) {
    Shp_LED[i] = new QLabel;
    // Names count from 1 while the array counts from 0; the digital input and output shapes below
    // follow the same rule.
    Shp_LED[i]->setObjectName(QString("Shp_LED%1").arg(i + 1));
    Shp_LED[i]->setFixedSize(12, 12);
    Shp_LED[i]->setStyleSheet(QString("background: %1; border-radius: 6px;").arg(ledColours[i]));
    panel->addWidget(Shp_LED[i]);
  }
  auto* io = new QWidget;
  io->setObjectName("Pnl_DigitalIO");
  auto* grid = new QGridLayout(io);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(2);
  Lab_DigitalInputs = new QLabel("digital inputs :");
  Lab_DigitalInputs->setObjectName("Lab_DigitalInputs");
  Lab_DigitalOutputs = new QLabel("digital outputs :");
  Lab_DigitalOutputs->setObjectName("Lab_DigitalOutputs");
  grid->addWidget(Lab_DigitalInputs, 0, 0);
  grid->addWidget(Lab_DigitalOutputs, 1, 0);
  // Column 0 holds the captions, so channel n sits in column n + 1, with inputs in row 0 and
  // outputs in row 1. The shapes stay hidden until RefreshIoShapes gets a colour other than 0 for
  // them.
  for (int n = 0; n < 16; ++n) {
    for (int row = 0; row < 2; ++row) {
      auto* shape = new QLabel;
      shape->setObjectName(QString(row ? "Shp_DO%1" : "Shp_DI%1").arg(n + 1));
      shape->setFixedSize(8, 8);
      shape->setStyleSheet("background: grey;");
      shape->hide();
      grid->addWidget(shape, row, n + 1);
      (row ? Shp_DO : Shp_DI)[n] = shape;
    }
  }
  panel->addWidget(io);
  Button1 = new QPushButton("Off");
  Button1->setObjectName("Button1");
  Btn_Menu = new QPushButton("Menu");
  Btn_Menu->setObjectName("Btn_Menu");
  for (QPushButton* b : {Button1, Btn_Menu}) {
    b->setMinimumWidth(44);
    panel->addWidget(b);
  }
  layout->addWidget(TC_BottomPanel);
  setCentralWidget(central);

  PMenu_LcdSimulatorSettings = new QMenu(this);
  PMenu_LcdSimulatorSettings->setObjectName("PMenu_LcdSimulatorSettings");
  // Qt flips the tick of a checkable action on each click by itself. The aboutToShow handlers set
  // the ticks again from the actual state, so a tick that drifted is corrected before the menu is
  // seen.
  auto add = [&](const char* name, const char* text, void (TLcdEmuForm::*slot)()) {
    QAction* a = PMenu_LcdSimulatorSettings->addAction(text, this, slot);
    a->setObjectName(name);
    a->setCheckable(true);
    return a;
  };
  add("Pop_StayOnTop", "stay on top", &TLcdEmuForm::Pop_StayOnTopClick);
  add("PM_UseMousewheelAsEncoder", "use mousewheel as encoder", &TLcdEmuForm::PM_UseMousewheelAsEncoderClick);
  add("Pop_BottomPanelVisible", "bottom panel visible", &TLcdEmuForm::Pop_BottomPanelVisibleClick);
  add("MI_ScrollWhenTooLarge", "Show &SCROLLBARS when the simulated LCD is too large for this window",
      &TLcdEmuForm::MI_ScrollWhenTooLargeClick);
  add("MI_ShrinkWhenTooLarge", "&Downsize the image when the simulated LCD is too large for this window",
      &TLcdEmuForm::MI_ShrinkWhenTooLargeClick);
  QAction* copy = PMenu_LcdSimulatorSettings->addAction("Copy image to clipboard", this, &TLcdEmuForm::MI_CopyImageToClipboardClick);
  copy->setObjectName("MI_CopyImageToClipboard");
  QAction* sel = PMenu_LcdSimulatorSettings->addAction("Select background image ...", this, &TLcdEmuForm::Pop_SelBackgndClick);
  sel->setObjectName("Pop_SelBackgnd");
  add("Pop_MarkHotspots", "Mark &background hotspots", &TLcdEmuForm::Pop_MarkHotspotsClick);
  add("MI_MarkEditedObject", "Mark &edited object", &TLcdEmuForm::MI_MarkEditedObjectClick);
  QMenu* markAll = PMenu_LcdSimulatorSettings->addMenu("Mark &all objects : On CONTROL key ...");
  markAll->setObjectName("MI_MarkAll");
  markAll->menuAction()->setObjectName("MI_MarkAllItem");
  markAll->menuAction()->setCheckable(true);
  auto addMark = [&](const char* name, const char* text, void (TLcdEmuForm::*slot)()) {
    QAction* a = markAll->addAction(text, this, slot);
    a->setObjectName(name);
    a->setCheckable(true);
  };
  addMark("MI_MarkAll_Never", "Never", &TLcdEmuForm::MI_MarkAll_NeverClick);
  addMark("MI_MarkAll_CTRL", "When pressing CONTROL key", &TLcdEmuForm::MI_MarkAll_CTRLClick);
  addMark("MI_MarkAll_Always", "Always (unless simulating the application)", &TLcdEmuForm::MI_MarkAll_AlwaysClick);
  // The three modes exclude each other: comparing each entry with the one stored number leaves at
  // most one of them ticked.
  connect(markAll, &QMenu::aboutToShow, this, [markAll] {
    for (QAction* a : markAll->actions()) {
      const QString n = a->objectName();
      a->setChecked((n == "MI_MarkAll_Never" && LcdEmuMarking.markAllAreas == 0) ||
                    (n == "MI_MarkAll_CTRL" && LcdEmuMarking.markAllAreas == 1) ||
                    (n == "MI_MarkAll_Always" && LcdEmuMarking.markAllAreas == 2));
    }
  });
  QAction* close = PMenu_LcdSimulatorSettings->addAction("close simulator", this, &TLcdEmuForm::Button1Click);
  close->setObjectName("Pop_Close");
  connect(PMenu_LcdSimulatorSettings, &QMenu::aboutToShow, this, [this, markAll] {
    // An option added to this menu needs its own branch here, otherwise its tick just alternates
    // with the clicks. Scroll and downsize are two views of one flag, so exactly one of them is
    // ticked.
    for (QAction* a : PMenu_LcdSimulatorSettings->actions()) {
      const QString n = a->objectName();
      if (n == "Pop_StayOnTop") a->setChecked(stayOnTop);
      else if (n == "PM_UseMousewheelAsEncoder") a->setChecked(useWheelAsEncoder);
      else if (n == "Pop_BottomPanelVisible") a->setChecked(TC_BottomPanel->isVisible());
      else if (n == "MI_ScrollWhenTooLarge") a->setChecked(scrollWhenTooLarge);
      else if (n == "MI_ShrinkWhenTooLarge") a->setChecked(!scrollWhenTooLarge);
      else if (n == "Pop_MarkHotspots") a->setChecked(markHotspots);
      else if (n == "MI_MarkEditedObject") a->setChecked(LcdEmuMarking.markEditedLine != 0);
    }
    // The mark-all item names its mode and is ticked unless it marks never.
    static const char* const captions[3] = {"Mark &all objects : Never ...", "Mark &all objects : On CONTROL key ...",
                                            "Mark &all objects : Always (unless simulating) ..."};
    // A mode outside 0 to 2 is shown as "Never", which matches MarksWanted and keeps the index
    // within captions.
    const int mode = LcdEmuMarking.markAllAreas >= 0 && LcdEmuMarking.markAllAreas <= 2 ? LcdEmuMarking.markAllAreas : 0;
    QAction* markAllItem = markAll->menuAction();
    markAllItem->setText(QString::fromUtf8(TranslateHostText(captions[mode])));
    markAllItem->setChecked(mode != 0);
  });

  // The options are also the context menu of the bottom panel and of the area around the picture
  // (the picture's own right click belongs to the editors), so they stay reachable whatever is hidden.
  for (QWidget* w : {static_cast<QWidget*>(TC_BottomPanel), static_cast<QWidget*>(ScrollBox1)}) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint& p) { PMenu_LcdSimulatorSettings->popup(w->mapToGlobal(p)); });
  }
  // PreventContextMenu also keeps the request from being passed on to the parent. With
  // NoContextMenu a right click on the picture would travel up to the scroll area and open the
  // options there.
  Image1->setContextMenuPolicy(Qt::PreventContextMenu);
  connect(Button1, &QPushButton::clicked, this, &TLcdEmuForm::Button1Click);
  connect(Btn_Menu, &QPushButton::clicked, this, &TLcdEmuForm::Btn_MenuClick);
  connect(Image1, &TLcdEmuImage::Image1MouseDown, this, &TLcdEmuForm::OnImageMouseDown);
  connect(Image1, &TLcdEmuImage::Image1MouseMove, this, &TLcdEmuForm::OnImageMouseMove);
  connect(Image1, &TLcdEmuImage::Image1MouseUp, this, &TLcdEmuForm::OnImageMouseUp);
  connect(Image1, &TLcdEmuImage::Image1DblClick, this, &TLcdEmuForm::OnImageDblClick);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // This is only the starting interval; after a conversion Timer1Timer adjusts it to the time the
  // work took.
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TLcdEmuForm::Timer1Timer);
  Timer1->start();

  // Options and position from the settings file.
  LcdSim_Init();
  std::string defaultBackground =
      LcdEmu_DefaultBackgroundName(Plat_ExecutableDir(), LcdSim.width, LcdSim.height);
  if (settings) {
    // Only a complete pair counts as a stored position; it makes showEvent correct the place once
    // the window has its frame.
    storedPosition = settings->ValueExists(kSection, "Left") && settings->ValueExists(kSection, "Top");
    int left = settings->ReadInteger(kSection, "Left", x());
    int top = settings->ReadInteger(kSection, "Top", y());
    // This first check works with a fixed area of 1920 by 1080 pixels. The real screen is
    // considered later, in KeepStoredPlaceWhenFramed.
    LcdEmu_LimitPosition(&left, &top, 0, 0, 1919, 1079);
    move(left, top);
    storedFramePos = QPoint(left, top);
    resize(settings->ReadInteger(kSection, "Width", 480), settings->ReadInteger(kSection, "Height", 400));
    backgroundFile = settings->ReadString(kSection, "BackgndImage", defaultBackground);
    scrollWhenTooLarge = settings->ReadInteger(kSection, "ScrollWhenTooLarge", 0) != 0;
    useWheelAsEncoder = settings->ReadInteger(kSection, "UseMousewheelAsEncoder", 1) != 0;
    // Only the value 1 turns this on, whereas the neighbouring options accept any number other
    // than 0.
    stayOnTop = settings->ReadInteger(kSection, "StayOnTop", 0) == 1;
    TC_BottomPanel->setVisible(settings->ReadInteger(kSection, "ShowBottomPanel", 1) != 0);
  } else {
    backgroundFile = defaultBackground;
  }
  if (stayOnTop) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  EmuWheel_Reset();
  // Key events go to whichever child has the focus, so they are caught at the application instead
  // of in this window's own handlers. It is done last, when the widgets the filter compares with
  // exist.
  qApp->installEventFilter(this);
}

// The filter sees events of the whole application, so it is taken off before the members and child
// widgets are torn down.
TLcdEmuForm::~TLcdEmuForm() { qApp->removeEventFilter(this); }

// Keeps the bare title, cut to 500 characters, and shows it with the current zoom added. Callers
// pass title itself after a Relayout to refresh the zoom; that works because substr makes a new
// string before the assignment.
void TLcdEmuForm::SetCaptionWithZoom(const std::string& t) {
  title = t.substr(0, 500);
  setWindowTitle(QString::fromStdString(LcdEmu_CaptionWithZoom(title, zoomX, zoomY)));
}

// Measures the room, loads the photo, lets LcdEmu_Layout decide on zoom and geometry, and applies
// the result to the widgets. layoutBusy stays set while sizes change, because resize() below can
// lead straight back here through resizeEvent and RelayoutNow. The photo file is read anew on
// every call.
void TLcdEmuForm::Relayout(bool allowMinimumZoom, bool fitWindow) {
  layoutBusy = true;
  // A panel just shown or hidden changes the picture's room only when the layout has run; run it
  // now, so that the sizes read below are those of the new arrangement.
  if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
  // Value initialisation leaves the photo's size and LCD corner at 0, and they stay so when there
  // is no usable photo.
  LcdEmuLayoutIn in{};
  in.emuW = LcdSim.width;
  in.emuH = LcdSim.height;
  in.clientW = ScrollBox1->viewport()->width();
  // The client height includes the bottom panel, whose height is also passed separately. A
  // viewport of 315 with the 85 pixel panel gives clientH = 400 and bottomPanelH = 85.
  in.clientH = ScrollBox1->viewport()->height() + (TC_BottomPanel->isVisible() ? TC_BottomPanel->height() : 0);
  in.bottomPanelH = TC_BottomPanel->isVisible() ? TC_BottomPanel->height() : 0;
  // The frame values are what the window needs beyond viewport and panel, so that a wanted client
  // size can be turned into a window size.
  in.frameW = width() - ScrollBox1->viewport()->width();
  in.frameH = height() - ScrollBox1->viewport()->height() - in.bottomPanelH;
  in.scrollWhenTooLarge = scrollWhenTooLarge;
  in.allowMinimumZoom = allowMinimumZoom;
  in.fitWindow = fitWindow;
  // A device photo at least as large as the display places the LCD inside it.
  photo = LoadPhoto(backgroundFile);
  bool usable = !photo.isNull() && photo.width() >= in.emuW && photo.height() >= in.emuH;
  if (usable) {
    photo = photo.convertToFormat(QImage::Format_RGB32);
    // The pixels are gathered in one block of width times height, since the search below gets only
    // the two sizes and no line length.
    std::vector<uint32_t> px(size_t(photo.width()) * photo.height());
    for (int y = 0; y < photo.height(); ++y)
      std::memcpy(&px[size_t(y) * photo.width()], photo.constScanLine(y), size_t(photo.width()) * 4);
    LcdEmu_LoadHotSpots(backgroundFile);
    // LcdEmuLcdArea is looked at only after the hot spots of this photo were loaded. A non-empty
    // area fixes the LCD's corner; otherwise the corner is searched for in the pixels.
    if (LcdEmuLcdArea.x2 > LcdEmuLcdArea.x1 && LcdEmuLcdArea.y2 > LcdEmuLcdArea.y1) {
      in.lcdX1 = LcdEmuLcdArea.x1;
      in.lcdY1 = LcdEmuLcdArea.y1;
    } else {
      LcdEmu_FindLcdArea(px.data(), photo.width(), photo.height(), &in.lcdX1, &in.lcdY1);
    }
    in.photoW = photo.width();
    in.photoH = photo.height();
  }
  LcdEmuLayoutOut out = LcdEmu_Layout(in);
  // Timer1Timer compares these with the current display size to notice a layout made for another
  // size.
  laidOutW = in.emuW;
  laidOutH = in.emuH;
  zoomX = out.zoomX;
  zoomY = out.zoomY;
  if (!usable) {
    // A photo that is too small is dropped altogether, so elsewhere a non-null photo means one
    // that is in use.
    photo = QImage();
    LcdEmu_ClearHotSpots();
  }
  // PaintPhoto compares 16 colours with this list; an empty list never matches, which forces a
  // repaint for the new photo.
  paintedLeds.clear();
  if (usable) {
    PaintPhoto();
    Img_Background->setGeometry(0, 0, out.photoImageW, out.photoImageH);
    Img_Background->show();
    Image1->raise();
  } else {
    Img_Background->hide();
  }
  // The panel's LEDs stand in for those the photo does not show.
  for (int n = 0; n < 4; ++n) Shp_LED[n]->setVisible(!usable || SimLedAreas[n].size <= 0);
  Shp_Joystick->setVisible(usable && LcdEmuJoystickIndex >= 0);
  if (Shp_Joystick->isVisible()) ShowJoystickMarker(EmuJoystickPos.x, EmuJoystickPos.y);
  Image1->setGeometry(out.imageX, out.imageY, out.imageW, out.imageH);
  // The canvas has to reach to the far edge of both picture and photo, as either may extend
  // further. A picture at x = 100 with width 480 and a photo 700 wide give 700.
  ScrollBox1->widget()->resize(std::max(out.imageX + out.imageW, out.photoImageW),
                               std::max(out.imageY + out.imageH, out.photoImageH));
  Qt::ScrollBarPolicy policy = out.scrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  // Must be worked out before the policies are overwritten just below.
  bool barsChanged = ScrollBox1->horizontalScrollBarPolicy() != policy || ScrollBox1->verticalScrollBarPolicy() != policy;
  ScrollBox1->setHorizontalScrollBarPolicy(policy);
  ScrollBox1->setVerticalScrollBarPolicy(policy);
  if (out.resizeWindow) {
    resize(out.windowW, out.windowH);
    // A window grown to fit the display keeps its right and bottom edges on the screen.
    if (QScreen* s = screen()) {
      const QRect area = s->availableGeometry();
      // QRect::right() is the last column inside, hence the + 1. On an area 1920 wide starting at
      // 0, a window 600 wide gets x = 1320 at most. If the window is larger than the area, the
      // outer max lets the left and top edges win.
      int x = std::max(area.left(), std::min(this->x(), area.right() + 1 - out.windowW));
      int y = std::max(area.top(), std::min(this->y(), area.bottom() + 1 - out.windowH));
      if (x != this->x() || y != this->y()) move(x, y);
    }
  }
  layoutBusy = false;
  LcdSim.redrawRequest = 1;
  // Scroll bars that come or go change the room the picture was measured in: measure again.
  if (barsChanged && !out.resizeWindow) Relayout(allowMinimumZoom, false);
}

void TLcdEmuForm::SetBottomPanelVisible(bool visible) {
  TC_BottomPanel->setVisible(visible);
  // The panel may be switched while a layout is running; a second one is not started inside it.
  if (!layoutBusy) {
    Relayout(true, false);
    SetCaptionWithZoom(title);
  }
}

// One tick: follow a changed display size, update the labels, convert and compose the picture if
// needed, then refresh photo LEDs, inputs, outputs and the edited object's marker. A tick that
// arrives while another is running, or while the window is hidden, returns before it takes the
// lock.
void TLcdEmuForm::Timer1Timer() {
  if (!isVisible() || tickBusy) return;
  // The tick shows the simulated terminal's display, inputs and outputs: while a transfer thread
  // serves, that thread changes them (a program read from a terminal is imported there), under
  // TransferLock.
  TransferLockScope lock;
  tickBusy = true;
  DebugStopwatch_Stop(5);
  DebugStopwatch_Start(5, "LcdSimIntv");
  DebugStopwatch_Start(6, "LcdSimCpuT");
  // The size is checked on every fourth tick only, about every 400 ms at the starting interval.
  // Widths or heights of 15 and less are not laid out, the same limit as in RelayoutNow.
  if (++tickCounter % 4 == 0 && !layoutBusy && LcdSim.width > 15 && LcdSim.height > 15) {
    bool sizeChanged = LCD_GetWidth() != LcdSim.width || LCD_GetHeight() != LcdSim.height;
    // The display's size may change under the window (an application sets its own): the layout
    // follows whatever size it was last made for.
    if (firstLayout || sizeChanged || laidOutW != LcdSim.width || laidOutH != LcdSim.height) {
      // LcdSim is set up again only when the driver itself reports another size; if just the
      // layout is outdated, Relayout alone is enough.
      if (sizeChanged) LcdSim_Init();
      Relayout(true, false);
      SetCaptionWithZoom(title);
      firstLayout = false;
    }
  }
  // Outside RunMode 1 the pending flag stays set, so the text is brought up to date on the first
  // tick after the mode changes.
  if (RunMode == 1 && matrixTextPending) {
    matrixTextPending = false;
    char text[64];
    std::snprintf(text, sizeof text, "matrix= %02X %02X %02X %02X %02X %02X", KBD.matrix[0], KBD.matrix[1], KBD.matrix[2],
                  KBD.matrix[3], KBD.matrix[4], KBD.matrix[5]);
    Lab_KeyMatrix->setText(text);
  }
  // The mark-all state changed: the key labels give way to the count of marked areas (or back).
  const bool marksNow = MarksWanted();
  if (marksNow != lastMarkAll) {
    Lab_Key->clear();
    Lab_KeyMatrix->clear();
  }
  // Has to be evaluated before the two "last" values are updated, or a change would compare equal
  // and the labels would stay as they were.
  const bool statusDue = LcdSim.redrawRequest || marksNow != lastMarkAll || LcdEmuMarking.selectedObject != lastSelected;
  lastMarkAll = marksNow;
  lastSelected = LcdEmuMarking.selectedObject;
  if (statusDue) {
    if (marksNow) {
      Lab_Key->setText(QString::fromStdString(LcdEmu_MarkedAreasText(ObjectAreaCount())));
      Lab_KeyMatrix->clear();
    }
    Lab_msg_string->setText(QString::fromLatin1(LcdEmu_MessageText(RunMode, LcdEmuMarking.selectedObject).c_str()));
  }
  bool converted = false;
  if (LcdSim.redrawRequest) {
    // Cleared before the frame is read, so a request made from here on is served by a later tick
    // instead of being lost.
    LcdSim.redrawRequest = 0;
    // A request that changed nothing the picture is made of (the same pixels drawn again, a palette
    // set to what it was, a new layout) leaves the picture as it is shown.
    const LcdSim_FrameFormat fmt = LcdSim_DriverFormat();
    const uint8_t* frame = LcdSim_SnapshotToShow(SIM_GetEmulatorFrame());
    LcdSim_PictureStamp stamp = LcdSim_StampOf(fmt, frame);
    if (!haveShownStamp || !(stamp == shownStamp)) {
      // Converted straight into the picture's own memory; a picture of the same size is reused (the
      // shown picture lets go of it first, else the conversion would copy it before overwriting).
      if (picture.constBits() == basePicture.constBits()) picture = QImage();
      // An output size of 0 or less means that the frame's own width or height applies.
      const int w = fmt.outWidth > 0 ? fmt.outWidth : fmt.width, h = fmt.outHeight > 0 ? fmt.outHeight : fmt.height;
      if (basePicture.width() != w || basePicture.height() != h) basePicture = QImage(w, h, QImage::Format_RGB32);
      if (!basePicture.isNull())
        LcdSim_ConvertInto(fmt, frame, reinterpret_cast<uint32_t*>(basePicture.bits()), int(basePicture.bytesPerLine() / 4));
      shownStamp = stamp;
      haveShownStamp = true;
      converted = true;
    }
  }
  // While marks are shown they are planned on every tick (the selected one blinks); a picture is
  // composed only when they or the display changed.
  const bool marks = MarksWanted();
  // marksShown is included so that the first tick after the marks were switched off composes once
  // more and takes them off the picture.
  if (converted || marks || marksShown) ComposePicture(converted);
  // Called on every tick to follow the LEDs; it returns early while their colours are unchanged.
  if (!photo.isNull()) PaintPhoto();
  RefreshIoShapes();
  // Only a tick that converted something has a meaningful time to adapt the interval to.
  // Microseconds are cut to whole milliseconds, so 4500 counts as 4.
  if (converted) {
    DebugStopwatch_Stop(6);
    const DebugStopwatch* sw = DebugStopwatch_Get(6);
    int ms = sw ? sw->resultUs / 1000 : 0;
    Timer1->setInterval(LcdEmu_NextTimerInterval(ms, Timer1->interval()));
  }
  PlaceEditedObjectMarker();
  tickBusy = false;
}

bool TLcdEmuForm::MarksWanted() const {
  switch (LcdEmuMarking.markAllAreas) {
    // Asks for the keys as they are now, not as of the last event received, so a Ctrl key pressed
    // or released while another window has the focus is noticed too.
    case 1: return (QApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    case 2: return RunMode != 1;
    default: return false;
  }
}

// basePicture holds the plain converted display and picture is what is shown. Marks are painted
// into picture only, so they can be changed or removed without converting the frame again.
// baseChanged says that basePicture has new content, which rules out the shortcut for unchanged
// marks.
void TLcdEmuForm::ComposePicture(bool baseChanged) {
  const bool wanted = MarksWanted();
  if (wanted) {
    // The planner gets the time in milliseconds, which is what lets the selected object blink from
    // tick to tick.
    std::vector<ObjectMark> marks = LcdEmu_PlanObjectMarks(LcdEmuMarking.selectedObject, Plat_NowNs() / 1000000);
    // The same marks on the same display: the picture shown is still right (only a selected object's
    // blink changes them while nothing else does).
    if (!baseChanged && marksShown && marks == shownMarks) return;
    // The marks go onto a copy, into the memory of the last one when the size is the same.
    if (picture.size() != basePicture.size() || picture.format() != basePicture.format() ||
        picture.constBits() == basePicture.constBits())
      picture = basePicture.copy();
    else
      std::memcpy(picture.bits(), basePicture.constBits(), size_t(basePicture.sizeInBytes()));
    DebugStopwatch_Stop(8);
    LcdEmu_PaintObjectMarks(picture, marks);
    DebugStopwatch_Start(8, "AlphaBlend");
    shownMarks = std::move(marks);
  } else {
    picture = basePicture;   // shared: without marks the picture is the converted display itself
    shownMarks.clear();
  }
  marksShown = wanted;
  Image1->setPixmap(QPixmap::fromImage(picture));
}

// Paints the LEDs, and the hot spot outlines if wanted, onto a fresh copy of the photo, so nothing
// of the previous colours remains. LED colours are the only thing compared; a change of
// markHotspots therefore needs paintedLeds cleared to show up.
void TLcdEmuForm::PaintPhoto() {
  std::vector<uint32_t> leds(16);
  for (int n = 0; n < 16; ++n) leds[n] = SimLedAreas[n].size > 0 ? GetSimLedColor(n, 0x0F0F0F) : 0;
  if (leds == paintedLeds && !paintedPhoto.isNull()) return;
  paintedLeds = leds;
  paintedPhoto = photo.copy();
  QPainter p(&paintedPhoto);
  for (int n = 0; n < 16; ++n) {
    const SimLedArea& a = SimLedAreas[n];
    if (a.size <= 0) continue;
    p.setPen(Qt::NoPen);
    p.setBrush(Platform(leds[n]));
    // The spot is centred near (a.x, a.y) and a.size acts as its radius. With a.x = 50 and a.size
    // = 5 the rectangle starts at 46 and is 10 wide and 11 high.
    p.drawEllipse(QRect(a.x - a.size + 1, a.y - a.size + 1, 2 * a.size, 2 * a.size + 1));
  }
  if (markHotspots) {
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::red);
    QFont f("Sans Serif");
    f.setPixelSize(8);
    p.setFont(f);
    for (const LcdEmuHotSpot& h : LcdEmuHotSpots) {
      if (h.x1 >= h.x2 || h.y1 >= h.y2) continue;
      if (h.kind == 1) {
        // Kind 1 is outlined as an octagon whose corners are cut by three tenths of each side. For
        // an area 40 wide e is 12, so the top edge runs from x1 + 12 to x2 - 12.
        const int e = (h.x2 - h.x1) * 3 / 10, f2 = (h.y2 - h.y1) * 3 / 10;
        const QPoint pts[] = {{h.x1 + e, h.y1}, {h.x2 - e, h.y1}, {h.x2, h.y1 + f2}, {h.x2, h.y2 - f2},
                              {h.x2 - e, h.y2}, {h.x1 + e, h.y2}, {h.x1, h.y2 - f2}, {h.x1, h.y1 + f2}};
        p.drawPolygon(pts, 8);
      } else {
        p.drawRect(h.x1, h.y1, h.x2 - h.x1, h.y2 - h.y1);
      }
      // Names that are empty or start with a blank or control character get no text. The cast
      // keeps characters above 127 from counting as negative.
      if (static_cast<unsigned char>(h.name[0]) > ' ') {
        const QFontMetrics fm(f);
        const int tw = fm.horizontalAdvance(h.name);
        // A name narrower than its area is written inside at the top, a wider one just above the
        // area: 30 pixels of text on a 20 pixel area go above.
        const int y = tw >= h.x2 - h.x1 ? h.y1 - fm.height() - 1 : h.y1 + 1;
        p.drawText(h.x1 + 1, y + fm.ascent(), h.name);
      }
    }
  }
  p.end();
  Img_Background->setPixmap(QPixmap::fromImage(paintedPhoto));
}

namespace {
// A style sheet set again, even the same one, polishes the widget anew: only a changed colour is set.
void SetStyleSheetIfChanged(QWidget* w, const QString& css) {
  if (w->styleSheet() != css) w->setStyleSheet(css);
}
}  // namespace

// Colour 0 from the input and output functions means that the channel is not shown. Their channel
// numbers start at 1, hence n + 1.
void TLcdEmuForm::RefreshIoShapes() {
  for (int n = 0; n < 16; ++n) {
    const uint32_t in = LcdEmu_DigitalInputColour(n + 1), out = LcdEmu_DigitalOutputColour(n + 1);
    Shp_DI[n]->setVisible(in != 0);
    if (in) SetStyleSheetIfChanged(Shp_DI[n], QString("background: %1;").arg(Platform(in).name()));
    Shp_DO[n]->setVisible(out != 0);
    if (out) SetStyleSheetIfChanged(Shp_DO[n], QString("background: %1;").arg(Platform(out).name()));
  }
  static const uint32_t designColours[] = {0x00FF00, 0x00FFFF, 0x0000FF, 0x00FFFF};   // lime, yellow, red, yellow
  // LEDs hidden by Relayout because the photo shows them are left out here; PaintPhoto draws
  // those.
  for (int n = 0; n < 4; ++n)
    if (Shp_LED[n]->isVisible())
      SetStyleSheetIfChanged(Shp_LED[n], QString("background: %1; border-radius: 6px;").arg(Platform(GetSimLedColor(n, designColours[n])).name()));
}

// x and y are a joystick position, which is first turned into a point on the unzoomed photo. The
// call does nothing without a joystick hot spot or before a zoom has been computed.
void TLcdEmuForm::ShowJoystickMarker(int x, int y) {
  if (LcdEmuJoystickIndex < 0 || zoomX <= 0 || zoomY <= 0) return;
  int px, py;
  LcdEmu_JoystickMarkerPoint(LcdEmuHotSpots[LcdEmuJoystickIndex], x, y, &px, &py);
  // Zoom is counted in sixteenths, so 16 is life size. A point at 100 with zoom 24 lands at 150,
  // and half the marker's width, 9 / 2 = 4, is taken off to centre it at 146.
  Shp_Joystick->move(Img_Background->x() + px * zoomX / 16 - Shp_Joystick->width() / 2,
                     Img_Background->y() + py * zoomY / 16 - Shp_Joystick->height() / 2);
  Shp_Joystick->raise();
}

void TLcdEmuForm::PlaceEditedObjectMarker() {
  const EditedObjectMarkRecord& m = EditedObjectMark;
  if (m.on && zoomX > 0 && zoomY > 0) {
    // The object's corners are inclusive, hence the + 1 in the size. With x1 = 10, x2 = 19 and
    // zoom 32 the frame starts 20 pixels into the picture and is 20 wide. As this runs on each
    // full tick, the frame follows both the object and a new layout.
    Shp_MarkerRect->setGeometry(Image1->x() + m.x1 * zoomX / 16, Image1->y() + m.y1 * zoomY / 16,
                                (m.x2 - m.x1 + 1) * zoomX / 16, (m.y2 - m.y1 + 1) * zoomY / 16);
    Shp_MarkerRect->raise();
    Shp_MarkerRect->show();
  } else {
    Shp_MarkerRect->hide();
  }
}

// Passes one real press or release on to the terminal's keyboard driver. The driver gets the key
// in every RunMode; only the label is limited to RunMode 1. eventFilter ignores the result and
// consumes the key in any case.
bool TLcdEmuForm::HandleKey(QKeyEvent* e, bool down) {
  // The X server repeats keys as release/press pairs; the terminal's driver repeats by itself.
  if (e->isAutoRepeat()) return !down ? true : false;
  int vk = QtKeyToVirtualKey(e->key(), e->modifiers() & Qt::KeypadModifier);
  if (!vk) return false;
  char text[32];
  std::snprintf(text, sizeof text, down ? "Kdown=%d" : "KeyUp=%d", vk);
  if (RunMode == 1) Lab_Key->setText(text);
  KBD_OnWindowsKey(down ? 1 : 0, vk);
  matrixTextPending = true;
  return vk == 13;
}

// Sees the events of all objects in the application; returning true ends an event here, so each
// branch has to check that the target belongs to this form.
bool TLcdEmuForm::eventFilter(QObject* watched, QEvent* e) {
  if (isActiveWindow() && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
    auto* ke = static_cast<QKeyEvent*>(e);
    // isAncestorOf holds only within the same window, so menus and dialogs opened from here keep
    // their keys. A target that is not a widget casts to null and is passed on. Consuming the rest
    // keeps Space or Tab from operating the panel's buttons.
    if (watched == this || isAncestorOf(qobject_cast<QWidget*>(watched))) {
      HandleKey(ke, e->type() == QEvent::KeyPress);
      return true;
    }
  }
  // The photo's mouse events are only observed here; they run on through the checks below and
  // normally reach the label as well.
  if (watched == Img_Background) {
    if (e->type() == QEvent::MouseButtonPress) Img_BackgroundMouseDown(static_cast<QMouseEvent*>(e));
    else if (e->type() == QEvent::MouseMove) Img_BackgroundMouseMove(static_cast<QMouseEvent*>(e));
    else if (e->type() == QEvent::MouseButtonRelease) Img_BackgroundMouseUp(static_cast<QMouseEvent*>(e));
  }
  if (e->type() == QEvent::MouseButtonPress)
    for (int n = 0; n < 16; ++n)
      if (watched == Shp_DI[n]) {
        Shp_DIMouseDown(n + 1);
        return true;
      }
  if (useWheelAsEncoder && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)) {
    auto* me = static_cast<QMouseEvent*>(e);
    QWidget* w = qobject_cast<QWidget*>(watched);
    // The middle button works as the encoder's push button anywhere on the form, and both press
    // and release have to be passed on.
    if (me->button() == Qt::MiddleButton && w && (w == this || isAncestorOf(w))) {
      EmuWheel_MiddleButton(e->type() == QEvent::MouseButtonPress);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

void TLcdEmuForm::wheelEvent(QWheelEvent* e) {
  if (!useWheelAsEncoder) {
    QMainWindow::wheelEvent(e);
    return;
  }
  // The vertical angle is handed over as it comes; an ordinary mouse wheel gives 120 per notch,
  // with the sign showing the direction.
  EmuWheel_Turn(e->angleDelta().y());
  e->accept();
}

void TLcdEmuForm::OnImageMouseDown(QMouseEvent* e) {
  int x = ToLcdX(int(e->position().x())), y = ToLcdY(int(e->position().y()));
  // Only the first button going down counts as a click; pressing a second one while the first is
  // held does not raise another. Nothing in these handlers clears clickPending, it stays until
  // whoever reads the record takes it.
  if (!mouse.buttonHeld) mouse.clickPending = 1;
  mouse.buttonHeld = 1;
  mouse.rightPress = e->button() == Qt::RightButton ? 1 : 0;
  mouse.pressX = mouse.heldX = x;
  mouse.pressY = mouse.heldY = y;
}

void TLcdEmuForm::OnImageMouseMove(QMouseEvent* e) {
  int x = ToLcdX(int(e->position().x())), y = ToLcdY(int(e->position().y()));
  Lab_CursPos->setText(QString("(%1,%2)").arg(x).arg(y));
  if (e->buttons() & Qt::LeftButton) {
    mouse.buttonHeld = 1;
    // Compared with the last held position before that is overwritten. On a zoomed picture,
    // movement within one LCD pixel therefore does not count as moved.
    mouse.moved = (x != mouse.heldX || y != mouse.heldY) ? 1 : 0;
    mouse.heldX = x;
    mouse.heldY = y;
  } else {
    // A move without the left button also ends a hold whose release never arrived here.
    mouse.buttonHeld = 0;
  }
}

void TLcdEmuForm::OnImageMouseUp(QMouseEvent* e) {
  int x = ToLcdX(int(e->position().x())), y = ToLcdY(int(e->position().y()));
  mouse.buttonHeld = 0;
  if (e->button() == Qt::RightButton) {
    mouse.rightLcdX = x;
    mouse.rightLcdY = y;
    // Releases are counted rather than flagged, so a reader that compares with its last count also
    // notices several in a row.
    ++mouse.rightReleases;
    // The options stay reachable with the bottom panel (and its Menu button) hidden.
    if (ImageRightClickOpensOptions) PMenu_LcdSimulatorSettings->popup(e->globalPosition().toPoint());
  }
}

void TLcdEmuForm::OnImageDblClick(QMouseEvent*) { mouse.doubleClick = 1; }

// close() runs closeEvent, so the button and the menu entry store the settings just like the
// window's own close button.
void TLcdEmuForm::Button1Click() { close(); }
void TLcdEmuForm::Btn_MenuClick() { PMenu_LcdSimulatorSettings->popup(QCursor::pos()); }

void TLcdEmuForm::Pop_StayOnTopClick() {
  stayOnTop = !stayOnTop;
  setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
  // Qt hides a window whose flags are changed, so it has to be shown again.
  show();
}

void TLcdEmuForm::PM_UseMousewheelAsEncoderClick() { useWheelAsEncoder = !useWheelAsEncoder; }
void TLcdEmuForm::Pop_BottomPanelVisibleClick() { SetBottomPanelVisible(!TC_BottomPanel->isVisible()); }

void TLcdEmuForm::MI_ScrollWhenTooLargeClick() {
  scrollWhenTooLarge = true;
  // The first argument is false here, unlike in the layouts that follow a new size or photo, so
  // this choice does not permit the minimum zoom.
  Relayout(false, false);
  SetCaptionWithZoom(title);
}

void TLcdEmuForm::MI_ShrinkWhenTooLargeClick() {
  scrollWhenTooLarge = false;
  Relayout(false, false);
  SetCaptionWithZoom(title);
}

// Copies the picture as composed, with any marks shown on it, but without the label's scaling and
// without the device photo.
void TLcdEmuForm::MI_CopyImageToClipboardClick() { QApplication::clipboard()->setImage(picture); }

// Action codes for LcdEmu_PhotoMouse: 1 is a left press, 2 a press of another button, 3 a move
// with the left button held and 4 a move without it. A true result means the joystick moved, so
// marker and label are updated; square brackets set its position apart from the LCD position in
// round ones.
void TLcdEmuForm::Img_BackgroundMouseDown(QMouseEvent* e) {
  const int action = e->button() == Qt::LeftButton ? 1 : 2;
  if (action == 2 && e->button() == Qt::RightButton) PMenu_LcdSimulatorSettings->popup(e->globalPosition().toPoint());
  if (LcdEmu_PhotoMouse(&photoMouse, action, int(e->position().x()), int(e->position().y()), zoomX, zoomY)) {
    ShowJoystickMarker(EmuJoystickPos.x, EmuJoystickPos.y);
    Lab_CursPos->setText(QString::asprintf("[%d,%d]", EmuJoystickPos.x, EmuJoystickPos.y));
  }
  // The flag is only ever raised here; Timer1Timer lowers it after showing the text.
  if (photoMouse.matrixTextPending) matrixTextPending = true;
}

void TLcdEmuForm::Img_BackgroundMouseMove(QMouseEvent* e) {
  const int action = (e->buttons() & Qt::LeftButton) ? 3 : 4;
  if (LcdEmu_PhotoMouse(&photoMouse, action, int(e->position().x()), int(e->position().y()), zoomX, zoomY)) {
    ShowJoystickMarker(EmuJoystickPos.x, EmuJoystickPos.y);
    Lab_CursPos->setText(QString::asprintf("[%d,%d]", EmuJoystickPos.x, EmuJoystickPos.y));
  }
}

void TLcdEmuForm::Img_BackgroundMouseUp(QMouseEvent*) {
  LcdEmu_PhotoMouseUp(&photoMouse);
  matrixTextPending = true;
}

void TLcdEmuForm::Shp_DIMouseDown(int n) {
  LcdEmu_ToggleDigitalInput(n);
  // Shows the new state at once instead of on the next tick.
  RefreshIoShapes();
}

// The path, cut to 255 characters, is kept even if the file turns out to be unusable; Relayout
// then simply shows the display without a photo.
void TLcdEmuForm::SetBackground(const std::string& file) {
  backgroundFile = file.substr(0, 255);
  Relayout(true, false);
  SetCaptionWithZoom(title);
}

void TLcdEmuForm::Pop_SelBackgndClick() {
  const QString dir = QString::fromStdString(Plat_NativePath(backgroundFile.c_str()));
  const QString name = QFileDialog::getOpenFileName(this, tr("Select LCD Simulator Background"), dir,
                                                    "Bitmap files (*.bmp)");
  // A cancelled dialog returns an empty name, and the current background stays.
  if (!name.isEmpty()) SetBackground(name.toStdString());
}

void TLcdEmuForm::Pop_MarkHotspotsClick() {
  markHotspots = !markHotspots;
  // The outlines are part of the painted photo, and its cache is compared by LED colours only, so
  // it has to be dropped for the switch to take effect.
  paintedLeds.clear();
  Relayout(false, false);
}

void TLcdEmuForm::MI_MarkEditedObjectClick() {
  LcdEmuMarking.markEditedLine = !LcdEmuMarking.markEditedLine;
  LcdSim.redrawRequest = 1;
}
// The numbers are the modes tested in MarksWanted. The redraw request makes the next tick refresh
// the status labels even if the picture stays the same.
void TLcdEmuForm::MI_MarkAll_NeverClick() { LcdEmuMarking.markAllAreas = 0; LcdSim.redrawRequest = 1; }
void TLcdEmuForm::MI_MarkAll_CTRLClick() { LcdEmuMarking.markAllAreas = 1; LcdSim.redrawRequest = 1; }
void TLcdEmuForm::MI_MarkAll_AlwaysClick() { LcdEmuMarking.markAllAreas = 2; LcdSim.redrawRequest = 1; }

// Every resize and every show lays the picture out anew: the first layout may run before the
// window manager gave the window its final size.
void TLcdEmuForm::RelayoutNow() {
  // layoutBusy is set when the resize comes from Relayout itself; laying out again here would
  // recurse. Until the display has a usable size, firstLayout stays set for the timer or a later
  // resize.
  if (layoutBusy || LcdSim.width <= 15 || LcdSim.height <= 15) return;
  Relayout(firstLayout, false);
  SetCaptionWithZoom(title);
  firstLayout = false;
}

void TLcdEmuForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  RelayoutNow();
}

void TLcdEmuForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  RelayoutNow();
  // Done for the first show only, so a window the user has moved since is not pulled back when it
  // is shown again.
  if (storedPosition && !storedPlaceChecked) {
    storedPlaceChecked = true;
    KeepStoredPlaceWhenFramed(0);
  }
}

// Checks every 100 ms whether the window manager has added a frame, which shows as frameGeometry
// differing from geometry. tries runs from 0 to 100, so it gives up after about 10 seconds.
// Passing this as context drops a pending check if the form is destroyed.
void TLcdEmuForm::KeepStoredPlaceWhenFramed(int tries) {
  QTimer::singleShot(100, this, [this, tries] {
    if (!isVisible()) return;
    if (frameGeometry() == geometry()) {   // not framed yet (or never: no window manager)
      if (tries < 100) KeepStoredPlaceWhenFramed(tries + 1);
      return;
    }
    // The frame goes to the stored place, as far as the screen's free area lets it.
    QPoint at = storedFramePos;
    if (QScreen* s = screen()) {
      const QRect area = s->availableGeometry();
      const QSize frame = frameGeometry().size();
      // The size includes the frame, so the borders stay on the screen as well. If the window is
      // larger than the free area, its left and top edges take priority.
      at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - frame.width())));
      at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frame.height())));
    }
    if (pos() != at) move(at);
  });
}

// Writes the values into the settings object only; closeEvent saves that to disk. x() and y()
// include the frame while width() and height() do not, which matches the move() and resize() in
// the constructor.
void TLcdEmuForm::SaveSettings() {
  if (!settings) return;
  settings->WriteInteger(kSection, "Left", x());
  settings->WriteInteger(kSection, "Top", y());
  settings->WriteInteger(kSection, "Width", width());
  settings->WriteInteger(kSection, "Height", height());
  settings->WriteString(kSection, "BackgndImage", backgroundFile);
  // Written as 0 whatever markHotspots is; the constructor does not read this key, so the outlines
  // are off at each start.
  settings->WriteInteger(kSection, "BackgndMarkHotspots", 0);
  settings->WriteInteger(kSection, "ScrollWhenTooLarge", scrollWhenTooLarge ? 1 : 0);
  settings->WriteInteger(kSection, "UseMousewheelAsEncoder", useWheelAsEncoder ? 1 : 0);
  settings->WriteInteger(kSection, "StayOnTop", stayOnTop ? 1 : 0);
  settings->WriteInteger(kSection, "ShowBottomPanel", TC_BottomPanel->isVisible() ? 1 : 0);
}

void TLcdEmuForm::closeEvent(QCloseEvent* e) {
  if (RunMode == 1) SetRunMode(0);
  // Has to come before hide(): once the window is hidden the panel's isVisible() is false too, and
  // the panel would be stored as switched off.
  SaveSettings();
  if (settings && !settings->Path().empty()) settings->Save(settings->Path());
  // The timer keeps running behind the hidden window, but its ticks return at once until the
  // window is shown again.
  hide();
  e->accept();
}

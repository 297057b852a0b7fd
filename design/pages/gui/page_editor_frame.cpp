// page_editor_frame.cpp — the graphic page editor's window.
#include "design/pages/gui/page_editor_frame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "design/pages/gui/element_insert_tools.h"
#include "design/pages/page_design_state.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/translation.h"
#include "shell/tool_settings.h"
#include "terminal/display/page_state.h"

namespace {
// Builds one button of the tool row. The object is created under the frame and then handed to the
// toolbar, and its name lets it be found by findChild or a style sheet.
QToolButton* Tool(QWidget* parent, QToolBar* row, const char* name, const char* text, const char* hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  // The captions and hints follow the language at each Sync and language switch, not through the
  // form translation.
  SetComponentTag(b, TAG_NO_TRANSLATE);
  // The untranslated strings are kept as properties because TranslateToolRow looks them up again
  // at each language switch. Translating the text already shown would fail after the first switch,
  // as it is no longer the lookup key.
  b->setProperty("caption", text);
  b->setProperty("hint", hint);
  b->setText(QString::fromUtf8(TranslateString(text)));
  b->setToolTip(QString::fromUtf8(TranslateString(hint)));
  row->addWidget(b);
  return b;
}
// Model texts are UTF-8. The length is passed along, so a zero byte inside the string does not cut
// it short.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str(), static_cast<int>(s.size())); }
}  // namespace

// An opaque widget promises to cover its whole area itself, since Qt no longer clears it first;
// paintEvent keeps that by filling the rectangle or drawing a picture of exactly the widget's
// size. Mouse tracking delivers moves with no button held, which mouseMoveEvent needs both for
// hovering and for noticing a lost release.
TPageEditorImage::TPageEditorImage(TPageEditorFrame* frame) : QWidget(frame), frame_(frame) {
  setObjectName("Image1");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setMinimumSize(64, 48);
}

// Wraps the model's pixel buffer in a QImage without copying. If the stored size differs from the
// widget, the picture is composed anew first. The length check then guards the wrap: at 640 x 480
// the buffer must hold 307200 four-byte pixels, with rows 2560 bytes apart. On a mismatch the
// result is a null image, so nothing is read past the buffer.
QImage TPageEditorImage::PictureInPlace() const {
  PageEditor& m = frame_->Model();
  if (m.ImageWidth != width() || m.ImageHeight != height()) m.ComposeImage(width(), height());
  if (m.Image.size() != static_cast<size_t>(width()) * height()) return QImage();
  return QImage(reinterpret_cast<const uchar*>(m.Image.data()), width(), height(), width() * 4, QImage::Format_RGB32);
}

// The deep copy lets a caller keep the image after the editor has drawn again, which the wrapped
// one would not survive.
QImage TPageEditorImage::Picture() const { return PictureInPlace().copy(); }

void TPageEditorImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The editor's own pixels, not a copy of them: nothing changes them while this paints, and a
  // copy of the whole picture at every repaint is what a user would pay for.
  const QImage img = PictureInPlace();
  // A null image means the model has no picture of this size; plain blue still covers the widget.
  if (img.isNull()) p.fillRect(rect(), Qt::blue);
  else p.drawImage(0, 0, img);
}

void TPageEditorImage::mousePressEvent(QMouseEvent* e) {
  // While the guard count is above zero presses are dropped. PageEditTimer takes one off per 200
  // ms tick, so a count of 3 lasts at most about 600 ms.
  if (frame_->Model().DblClickGuardTicks > 0) return;
  PageEditor& m = frame_->Model();
  // A press on an inactive editor first loads the current page, and the same press is then passed
  // on, so the user need not click twice.
  if (!m.EditorActive && PageDesign_ValidPage(CurrentPageNr)) frame_->LoadPage(CurrentPageNr, APPL_GetPage(CurrentPageNr));
  m.MouseDown(e->button() == Qt::LeftButton, (e->modifiers() & Qt::ControlModifier) != 0, e->position().toPoint().x(),
              e->position().toPoint().y(), frame_->Clock());
  frame_->Sync();
}

void TPageEditorImage::mouseMoveEvent(QMouseEvent* e) {
  // A move without the left button held means that a release may have gone to another window. The
  // model is told before it sees the move, so that it does not take the move for a continued drag.
  if (!(e->buttons() & Qt::LeftButton)) frame_->Model().ReleaseLost();
  frame_->Model().MouseMove(e->position().toPoint().x(), e->position().toPoint().y(), frame_->Clock());
  frame_->Sync();
}

// The model gets the release and the widgets are synced before the menu opens. Any button other
// than the left one brings up the menu.
void TPageEditorImage::mouseReleaseEvent(QMouseEvent* e) {
  bool left = e->button() == Qt::LeftButton;
  frame_->Model().MouseUp(left, e->position().toPoint().x(), e->position().toPoint().y(), frame_->Clock());
  frame_->Sync();
  if (!left) frame_->ContextMenu->popup(e->globalPosition().toPoint());
}

void TPageEditorImage::mouseDoubleClickEvent(QMouseEvent*) {
  frame_->Model().DoubleClick();
  frame_->Sync();
}

// Redraws at the new size at once instead of waiting for the next timer tick, which comes only
// while the editor is loaded or active.
void TPageEditorImage::resizeEvent(QResizeEvent*) { frame_->RenderAndShow(1); }

TPageEditorFrame::TPageEditorFrame(QWidget* parent) : QWidget(parent), model_(std::make_unique<PageEditor>()) {
  setObjectName("TPageEditorFrame");
  // The Clock lambda shares ownership of the timer, so it lives as long as any copy of that
  // function does. A plain local would be gone when the constructor returns, and a unique_ptr
  // could not be captured because std::function needs a copyable target.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  Clock = [timer] { return static_cast<uint32_t>(timer->elapsed()); };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The tool row never widens the main window: what does not fit (long captions in some
  // languages) goes whole behind the row's extension button instead of being squeezed.
  auto* tools = new QToolBar(this);
  tools->setObjectName("ToolRow");
  tools->setMovable(false);
  tools->setFloatable(false);
  tools->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  Btn_Arrow = Tool(this, tools, "Btn_Arrow", "Select", "Select / Move / Modify");
  Btn_Text = Tool(this, tools, "Btn_Text", "Text", "insert TEXT");
  Btn_Icon = Tool(this, tools, "Btn_Icon", "Icon", "insert an ICON");
  Btn_Button = Tool(this, tools, "Btn_Button", "Button", "insert a BUTTON");
  Btn_Bargraph = Tool(this, tools, "Btn_Bargraph", "Bar", "insert a BARGRAPH");
  Btn_Diagram = Tool(this, tools, "Btn_Diagram", "Diagram", "insert a DIAGRAM");
  Btn_InsertOther = Tool(this, tools, "Btn_InsertOther", "Other", "insert other objects (table, lines, etc)");
  Btn_Cut = Tool(this, tools, "Btn_Cut", "Cut", "Cut");
  Btn_Copy = Tool(this, tools, "Btn_Copy", "Copy", "Copy");
  Btn_Paste = Tool(this, tools, "Btn_Paste", "Paste", "Paste");
  Btn_Undo = Tool(this, tools, "Btn_Undo", "Undo", "Undo");
  Btn_Redo = Tool(this, tools, "Btn_Redo", "Redo", "Redo (un-undo)");
  CB_VisualElements = new QComboBox(this);
  CB_VisualElements->setObjectName("CB_VisualElements");
  CB_VisualElements->setMinimumContentsLength(12);
  tools->addWidget(CB_VisualElements);
  Btn_Help = Tool(this, tools, "Btn_Help", "?", "Help");
  Chk_SnapToGrid = new QCheckBox("snap to grid", this);
  Chk_SnapToGrid->setObjectName("Chk_SnapToGrid");
  tools->addWidget(Chk_SnapToGrid);
  outer->addWidget(tools);
  Ed_Source = new QTextEdit(this);
  Ed_Source->setObjectName("Ed_Source");
  Ed_Source->setReadOnly(true);
  Ed_Source->setLineWrapMode(QTextEdit::NoWrap);
  Ed_Source->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Ed_Source->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont courier("Courier New", 10);
  courier.setStyleHint(QFont::TypeWriter);
  Ed_Source->setFont(courier);
  Ed_Source->document()->setDocumentMargin(1);
  // One text line plus 8 pixels for the frame and document margin; the scroll bars are off, so the
  // field never needs more height.
  Ed_Source->setFixedHeight(QFontMetrics(courier).height() + 8);
  QPalette face = Ed_Source->palette();
  // The button colour as background makes the read-only field look like a status panel and not
  // like an input.
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  Ed_Source->setPalette(face);
  outer->addWidget(Ed_Source);
  Image1 = new TPageEditorImage(this);
  outer->addWidget(Image1, 1);
  auto* bottom = new QHBoxLayout;
  Pnl_Mode = new QLabel(this);
  Pnl_Mode->setObjectName("Pnl_Mode");
  Pnl_Coord = new QLabel(this);
  Pnl_Coord->setObjectName("Pnl_Coord");
  Pnl_Size = new QLabel(this);
  Pnl_Size->setObjectName("Pnl_Size");
  // The status panels show the editor's own readings, set by code at each change.
  for (QLabel* l : {Pnl_Mode, Pnl_Coord, Pnl_Size}) {
    bottom->addWidget(l, 1);
    SetComponentTag(l, TAG_NO_TRANSLATE);
  }
  outer->addLayout(bottom);
  ContextMenu = new QMenu(this);
  ContextMenu->setObjectName("ContextMenu");
  PM_Cut = ContextMenu->addAction(TranslateString("Cut"), this, [this] { Model().DeleteSelected(); Sync(); });
  PM_Cut->setObjectName("PM_Cut");
  PM_Copy = ContextMenu->addAction(TranslateString("Copy"), this, [this] { Model().CopySelected(); Sync(); });
  PM_Copy->setObjectName("PM_Copy");
  PM_Paste = ContextMenu->addAction(TranslateString("Paste"), this, [this] { Model().PasteClipboard(); Sync(); });
  PM_Paste->setObjectName("PM_Paste");
  PM_Properties = ContextMenu->addAction(TranslateString("Properties"), this, [this] {
    Model().EditProperties();
    Sync();
  });
  PM_Properties->setObjectName("PM_Properties");
  // Runs once the buttons and the context menu exist, and before the first Sync, which already
  // calls SyncInsertTools.
  InstallInsertTools(this);
  connect(ContextMenu, &QMenu::aboutToShow, this, &TPageEditorFrame::ContextMenuPopup);
  // A QLabel has no clicked signal, so the frame watches the panel's events in its own
  // eventFilter.
  Pnl_Mode->installEventFilter(this);
  PageEditTimer = new QTimer(this);
  PageEditTimer->setObjectName("PageEditTimer");
  PageEditTimer->setInterval(200);
  setFocusPolicy(Qt::StrongFocus);

  // The model takes over the stored options before the Sync at the end of the constructor, because
  // Sync sets the snap box from the model and not from ToolSettings.
  model_->SnapToGrid = ToolSettings.EditorSnapToGrid != 0;
  model_->ShowGrid = ToolSettings.EditorShowGrid != 0;
  model_->MarkEditedLine = ToolSettings.MarkEditedLine != 0;

  // Makes a slot from a PageEditor method: run it, then Sync. Cutting and pasting are refused here
  // while editing is not allowed; copying is let through, and Sync disables the undo and redo
  // buttons in that state. The inner lambda captures op by value because it outlives this helper.
  auto editing = [this](void (PageEditor::*op)()) {
    return [this, op] {
      if ((op == &PageEditor::DeleteSelected || op == &PageEditor::PasteClipboard) && !Model().EditingAllowed()) return;
      (Model().*op)();
      Sync();
    };
  };
  connect(Btn_Cut, &QToolButton::clicked, this, editing(&PageEditor::DeleteSelected));
  connect(Btn_Copy, &QToolButton::clicked, this, editing(&PageEditor::CopySelected));
  connect(Btn_Paste, &QToolButton::clicked, this, editing(&PageEditor::PasteClipboard));
  connect(Btn_Undo, &QToolButton::clicked, this, editing(&PageEditor::Undo));
  connect(Btn_Redo, &QToolButton::clicked, this, editing(&PageEditor::Redo));
  connect(Btn_Arrow, &QToolButton::clicked, this, [this] {
    if (syncing_ || Model().BusyCount > 0) return;
    if (!Model().EditingAllowed() && ReloadPageEditorIfOtherPage(Model().EditPageNr)) Model().SetActive(true);
    Model().SetInsertMode(0);
    Sync();
  });
  // The help button takes the same way as F1 (key 112), so both open the topic of the selected
  // element.
  connect(Btn_Help, &QToolButton::clicked, this, [this] { HandleKey(112, 0); });
  connect(Chk_SnapToGrid, &QCheckBox::toggled, this, [this](bool on) {
    // Sync sets this box too, and setChecked emits toggled; without the test that echo would be
    // handled as a user's click.
    if (syncing_) return;
    Model().SetSnapToGrid(on);
    // The setting is stored beside the model because LoadPage reads it back from ToolSettings;
    // changing the model alone would last only until the next page is loaded.
    ToolSettings.EditorSnapToGrid = on ? 1 : 0;
    Sync();
  });
  connect(CB_VisualElements, &QComboBox::activated, this, [this](int index) {
    if (syncing_) return;
    Model().ChooseListItem(CB_VisualElements->itemText(index).toStdString());
    Sync();
  });
  connect(PageEditTimer, &QTimer::timeout, this, [this] {
    // Counted down before the early return below, so the press guard also runs out while the
    // editor is hidden or inactive.
    if (Model().DblClickGuardTicks > 0) --Model().DblClickGuardTicks;
    // Hidden behind another tab the editor draws nothing: its drawing would put the emulator's mark
    // on the editor's selection while the line being edited is another tab's.
    if (PageInUpdate || !Model().EditorActive || !isVisible()) return;
    // Read again at each tick, so a change made in the options menu shows within about 200 ms
    // without a direct call from the menu.
    Model().ShowGrid = ToolSettings.EditorShowGrid != 0;
    Model().MarkEditedLine = ToolSettings.MarkEditedLine != 0;
    RenderAndShow(1);
  });
  Sync();
}

TPageEditorFrame::~TPageEditorFrame() = default;

// Puts a page into the editor and returns the model's result. A null source returns 0 and leaves
// the page in hand, the timer and the widgets as they were.
int TPageEditorFrame::LoadPage(int page, const EEP_PageDef* source) {
  if (!source) return 0;
  // A modified copy of another page goes back into its own slot first.
  if (Model().PageModified && Model().EditPageNr >= 0 && Model().EditPageNr != page) PageDesign_TakeBackEditorCopy();
  Model().SnapToGrid = ToolSettings.EditorSnapToGrid != 0;
  Model().ShowGrid = ToolSettings.EditorShowGrid != 0;
  // The image size is set before loading so that the model already knows the widget's dimensions
  // when it takes the page.
  Model().ImageWidth = Image1->width();
  Model().ImageHeight = Image1->height();
  int r = Model().LoadPage(page, source);
  PageEditTimer->start();
  Sync();
  return r;
}

// Hands the edited page over to the caller, who must store it: PageModified is cleared here, so a
// second call returns false until something changes again. The two outputs are written only when
// the result is true.
bool TPageEditorFrame::TakeModifiedCopy(int* page, EEP_PageDef* out) {
  PageEditor& m = Model();
  // A copy of an application that was replaced meanwhile has no place in the new one.
  if (m.HoldsReplacedApplication()) {
    Forget();
    return false;
  }
  if (!m.PageModified || m.EditPageNr < 0) return false;
  *page = m.EditPageNr;
  *out = m.EditPage;
  m.PageModified = false;
  return true;
}

// Sync comes last so that buttons, list and status texts show the model after it has let go of the
// page.
void TPageEditorFrame::Forget() {
  Model().Forget();
  PageEditTimer->stop();
  Sync();
}

// The timer follows the active state, so an inactive editor costs no periodic redraws.
void TPageEditorFrame::SetActive(bool active) {
  Model().SetActive(active);
  if (active) PageEditTimer->start();
  else PageEditTimer->stop();
  Sync();
}

// Takes Windows virtual key codes, as eventFilter of the hook produces them. Key 112 (F1) is
// answered here; the rest go to the model. Sync follows in both cases, as a key may have changed
// selection, page or mode.
int TPageEditorFrame::HandleKey(int key, int flags) {
  int r;
  if (key == 112) {
    int kind = Model().FirstSelected() >= 0 ? Model().Layout[Model().FirstSelected()].kind : -1;
    // Indexed by the kind of the first selected element: kind 1 opens topic 105, kind 3 opens 103.
    // With nothing selected kind is -1, and that or a kind above 9 opens the general topic 102.
    static const int topics[] = {102, 105, 104, 103, 107, 102, 107, 106, 108, 102};
    r = OpenHelpTopic(kind >= 0 && kind <= 9 ? topics[kind] : 102);
  } else {
    r = Model().HandleKey(key, flags);
  }
  Sync();
  return r;
}

int TPageEditorFrame::HandleWheel(int delta) {
  // Only the direction counts: a delta of 120 and one of 15 both become 1, and -120 becomes -1.
  int r = Model().HandleWheel(delta > 0 ? 1 : delta < 0 ? -1 : 0);
  if (r) Ed_Source->setFocus();
  return r;
}

// The filter sits on the application and not on the window, because a child widget's events do not
// pass through a filter on its parent. The window owns the hook.
TPageEditorHook::TPageEditorHook(QWidget* window, TPageEditorFrame* frame)
    : QObject(window), window_(window), frame_(frame) {
  qApp->installEventFilter(this);
}
TPageEditorHook::~TPageEditorHook() { qApp->removeEventFilter(this); }

bool TPageEditorHook::eventFilter(QObject* watched, QEvent* e) {
  auto* w = qobject_cast<QWidget*>(watched);
  // The application filter sees the events of every object, so anything that is not a widget of
  // this window is let through untouched.
  if (!w || !frame_ || (w != window_ && !window_->isAncestorOf(w))) return false;
  if (e->type() == QEvent::Wheel) {
    // A widget passes an unused wheel event on to its parent: offer each event once.
    auto* we = static_cast<QWheelEvent*>(e);
    // Address and timestamp are compared together, since a later event may be built at the same
    // address as an earlier one.
    if (e == lastWheel_ && we->timestamp() == lastWheelTime_) return false;
    lastWheel_ = e;
    lastWheelTime_ = we->timestamp();
    // A true result ends the event here, so a list or scroll area under the cursor does not scroll
    // as well.
    return frame_->HandleWheel(we->angleDelta().y()) != 0;
  }
  if (e->type() == QEvent::KeyPress && frame_->isVisible()) {
    auto* ke = static_cast<QKeyEvent*>(e);
    if (w != QApplication::focusWidget()) return false;   // once, at the widget with the focus
    int key = ke->key();
    // Translates Qt keys into virtual key codes. Qt's letter keys already equal them (Key_A is
    // 65); a key outside this list gives 0 and is not passed on.
    int code = key == Qt::Key_Escape ? 27 : key == Qt::Key_Delete ? 46 : key == Qt::Key_Up ? 38
             : key == Qt::Key_Down ? 40 : key == Qt::Key_F1 ? 112 : (key >= Qt::Key_A && key <= Qt::Key_Z) ? key : 0;
    int flags = ((ke->modifiers() & Qt::ShiftModifier) ? PE_KEY_SHIFT : 0) |
                ((ke->modifiers() & Qt::ControlModifier) ? PE_KEY_CTRL : 0);
    if (code) frame_->HandleKey(code, flags);
  }
  return false;
}

// Each item is bound to an integer in ToolSettings through a pointer, so the settings object must
// outlive the menu.
void AddPageEditorOptionsMenu(QMenu* options) {
  QMenu* m = options->addMenu("Page Editor");
  m->setObjectName("MI_PageEditorOptions");
  struct Item { const char* name; const char* text; int32_t* option; };
  const Item items[] = {
      {"MI_PE_SnapToGrid", "Snap coordinates to 8 * 8 pixel grid", &ToolSettings.EditorSnapToGrid},
      {"MI_PE_ShowGrid", "Show 8 * 8 pixel grid in the editor", &ToolSettings.EditorShowGrid},
      {"MI_PE_AlertOnDifferentScreenSize", "Alert me if a page was designed for a different screen resolution",
       &ToolSettings.EditorAlertOnDifferentScreenSize}};
  for (const Item& it : items) {
    QAction* a = m->addAction(it.text);
    a->setObjectName(it.name);
    a->setCheckable(true);
    // Copied out of the local table, which no longer exists when the lambdas run.
    int32_t* option = it.option;
    QObject::connect(a, &QAction::triggered, a, [option] { *option = *option ? 0 : 1; });
    // The ticks are refreshed at each opening because an option can also change elsewhere, as the
    // snap box in the editor does.
    QObject::connect(m, &QMenu::aboutToShow, a, [a, option] { a->setChecked(*option != 0); });
  }
}


// The size goes to the model first, so Render draws for the widget as it is now and painting need
// not compose again. Bit 2 in flags asks for a full Sync as well; with flags 1 only the picture is
// refreshed.
void TPageEditorFrame::RenderAndShow(int flags) {
  Model().ImageWidth = Image1->width();
  Model().ImageHeight = Image1->height();
  Model().Render(flags);
  if (flags & 2) Sync();
  Image1->update();
}

void TPageEditorFrame::TranslateToolRow() {
  // The toolbar's own extension button is a QToolButton too; it has neither property and is
  // therefore left alone.
  for (QToolButton* b : findChildren<QToolButton*>()) {
    if (b->property("caption").isValid())
      b->setText(QString::fromUtf8(TranslateString(b->property("caption").toByteArray().constData())));
    if (b->property("hint").isValid())
      b->setToolTip(QString::fromUtf8(TranslateString(b->property("hint").toByteArray().constData())));
  }
}

// Copies the model's state into the widgets and must follow each model change. The counter marks
// changes made by code, so the slots that test syncing_ ignore them; being a count and not a flag,
// it stays raised through nested calls.
void TPageEditorFrame::Sync() {
  ++syncing_;
  PageEditor& m = Model();
  // Comes before the reads of m.Buttons below, so the buttons show the state of this moment.
  m.UpdateToolButtons();
  bool E = m.EditingAllowed();
  for (QToolButton* b : {Btn_Text, Btn_Button, Btn_Bargraph, Btn_Diagram, Btn_InsertOther}) b->setEnabled(m.Buttons.insertEnabled);
  Btn_Icon->setEnabled(m.Buttons.iconEnabled);
  Btn_Icon->setToolTip(Q(m.Buttons.iconHint));
  Btn_Cut->setEnabled(m.Buttons.cut);
  Btn_Copy->setEnabled(m.Buttons.copy);
  Btn_Paste->setEnabled(m.Buttons.paste);
  Btn_Undo->setEnabled(E && m.Buttons.undo);
  Btn_Redo->setEnabled(E && m.Buttons.redo);
  Chk_SnapToGrid->setChecked(m.SnapToGrid);
  TranslateToolRow();
  QStringList items;
  for (const std::string& s : m.ListItems) items << Q(s);
  QStringList shown;
  for (int i = 0; i < CB_VisualElements->count(); ++i) shown << CB_VisualElements->itemText(i);
  // The list is rebuilt only when its texts differ, so an open or focused box is not disturbed by
  // each mouse move that calls Sync.
  if (shown != items) {
    CB_VisualElements->clear();
    CB_VisualElements->addItems(items);
  }
  CB_VisualElements->setCurrentIndex(m.ListIndex);
  Pnl_Mode->setText(Q(m.StatusMode));
  Pnl_Coord->setText(Q(m.StatusCoord));
  Pnl_Size->setText(Q(m.StatusSize));
  // The text as it stands; the point being edited on a yellow ground.
  QString source;
  // The mark positions are byte offsets into the UTF-8 text, so the text is cut first and each
  // piece converted and escaped afterwards; escaping first would shift them. With "abcdef", from 2
  // and to 4, "cd" gets the yellow ground. A negative start or a range beyond the end shows the
  // text unmarked.
  const std::string& t = m.SourceText;
  const size_t from = m.SourceMarkFrom, to = m.SourceMarkTo;
  if (m.SourceMarkFrom >= 0 && from <= to && to <= t.size())
    source = Q(t.substr(0, from)).toHtmlEscaped() + "<span style=\"background-color:#ffff00\">" +
             Q(t.substr(from, to - from)).toHtmlEscaped() + "</span>" + Q(t.substr(to)).toHtmlEscaped();
  else
    source = Q(t).toHtmlEscaped();
  source = "<pre style=\"margin:0\">" + source + "</pre>";
  // The source is compared with what was last set, not with toHtml, which returns Qt's own
  // rewritten markup. Skipping equal text keeps the field's cursor and scroll position.
  if (Ed_Source->property("shown").toString() != source) {
    Ed_Source->setProperty("shown", source);
    Ed_Source->setHtml(source);
  }
  // Runs after the size text was set above and replaces it while a polygon point is being worked
  // on.
  if (!m.StatusPoint.empty() && m.PolygonMode != 0) Pnl_Size->setText(Q(m.StatusPoint));
  SyncInsertTools(this);
  Image1->update();
  // The guard ends here because it covers only the widget updates; the page-changed call below
  // runs outside it.
  --syncing_;
  // Every change shows on the simulated display at once, stopped or running, as the other tabs' do.
  if (m.PageModified && m.EditingAllowed()) PageDesign_EditorPageChanged();
}

// Connected to aboutToShow, so the states are fresh whether the menu was opened from the picture
// or from the mode panel.
void TPageEditorFrame::ContextMenuPopup() {
  PageEditorMenuState m = Model().ContextMenuState();
  PM_Cut->setEnabled(m.cut);
  PM_Copy->setEnabled(m.copy);
  PM_Paste->setEnabled(m.paste);
  PM_Properties->setEnabled(m.properties);
  InsertToolsMenuPopup(this);
}

bool TPageEditorFrame::eventFilter(QObject* watched, QEvent* e) {
  // A click on the mode panel opens the context menu at the mouse cursor.
  if (watched == Pnl_Mode && e->type() == QEvent::MouseButtonRelease) {
    ContextMenu->popup(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
    // The release is consumed here; all other events take the base class's way.
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

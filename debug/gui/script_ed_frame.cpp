/*
 * Puts the script editor together from a plain-text editor with a marker sidebar, a read-only
 * debugger pane beside it and a status line below. Buttons, keys and pop-ups are passed to core_
 * and debugger_; both hold a pointer back to the frame and answer through calls such as
 * SetEditorText, SetPaneRtf and PanelChanged. Breakpoints, visits and error codes live in a line
 * map outside the text, which the sidebar and the highlighter look up when they draw. While
 * updateLock_ is above zero, the document and splitter handlers ignore what happens, so the
 * program's own changes aren't taken for the user's. The constructor builds bars, panes and the
 * sidebar menu first, because WireDebugger and then WireMenus look them up by name.
 */
#include "debug/gui/script_ed_frame.h"

#include "debug/debug_language.h"
#include "debug/gui/rich_edit_helpers.h"
#include "debug/gui/debugging_windows.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QShortcut>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <cstring>

#include "debug/gui/rtf_document.h"
#include "debug/rtf_buffer.h"
#include "debug/script_editor_text.h"
#include "debug/script_highlight.h"
#include "shell/gui/form_translation.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_host.h"
#include "terminal/host/sim_host.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_symbols.h"

namespace {
// The frame whose text counts as the current script source. It is set at the end of the
// constructor; the destructor clears it only if it still points to the frame being destroyed.
TScriptEdFrame* theFrame;

// Answers even when no frame exists: the stored source text then stands in for the editor's.
std::string EditorTextOfFrame() { return theFrame ? theFrame->EditorText() : ScriptEditorText.text; }

// Draws nothing and decides nothing itself: painting and the search for a row go back to the
// editor, which knows its layout. As a child of the editor it lives no longer than the pointer it
// keeps.
class SidebarWidget : public QWidget {
 public:
  explicit SidebarWidget(ScriptCodeEdit* editor) : QWidget(editor), editor_(editor) { setMouseTracking(true); }
  // The height of 0 has no effect on the layout, because UpdateMargins sets the geometry directly.
  QSize sizeHint() const override { return QSize(editor_->SidebarWidthPixels(), 0); }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->PaintSidebar(event); }
  void mousePressEvent(QMouseEvent* event) override {
    // The line can be -1 when the click hits no row. It is passed on as it is, so whoever sets the
    // hook has to test for it.
    int line = editor_->LineAtSidebarY(int(event->position().y()));
    if (editor_->onSidebarClick) editor_->onSidebarClick(line, event->button() == Qt::LeftButton,
                                                         event->globalPosition().toPoint());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    int line = editor_->LineAtSidebarY(int(event->position().y()));
    if (editor_->onSidebarMove) editor_->onSidebarMove(line);
  }

 private:
  ScriptCodeEdit* editor_;
};

// Font rule: an unusable name or size falls back to the default font.
QFont EditorFont(const std::string& name, int size, int fallbackSize) {
  // One bad part discards both. Name "Consolas" with size 5 and fallback 10 gives Courier New at
  // 10 points, and so does "consolas" at 12, because a name that begins with a small letter, a
  // blank or nothing is refused.
  bool bad = name.empty() || name[0] == ' ' || (name[0] >= 'a' && name[0] <= 'z') || size < 6;
  QFont f(QString::fromStdString(bad ? std::string("Courier New") : name.substr(0, 80)));
  f.setPointSize(bad ? fallbackSize : size);
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  return f;
}

// Latin-1 turns each byte into exactly one character, so columns in the editor equal byte offsets
// in the script line. Line ends shrink from two characters to one here; EditorText puts the second
// one back.
QString ToEditor(const std::string& bytes) {
  QString s = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}
}  // namespace

// ------------------------------------------------------------------------------------------------
ScriptCodeEdit::ScriptCodeEdit(QWidget* parent) : QPlainTextEdit(parent), sidebar_(new SidebarWidget(this)) {
  setObjectName("Editor");
  // Without wrapping, one script line is one row on the screen, which is what the sidebar numbers
  // and marks stand for.
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // The mouse is over the viewport, not over the edit widget itself, so the viewport needs
  // tracking too. Without it, moves would arrive only while a button is held and onEditorMove
  // couldn't follow the pointer.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  // The width of the numbers depends on how many lines there are, so going from 99 to 100 lines
  // may need a wider sidebar.
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateMargins(); });
  // A non-zero dy means the text was scrolled, and the sidebar's pixels are moved by the same
  // distance. Otherwise only the strip beside the changed text is painted again.
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    if (dy) sidebar_->scroll(0, dy);
    else sidebar_->update(0, rect.y(), sidebar_->width(), rect.height());
  });
  UpdateMargins();
}

// SidebarWidth decides which sample text has to fit; this method only lends it the current font
// for measuring. The result changes with the font as well as with the number of lines.
int ScriptCodeEdit::SidebarWidthPixels() const {
  QFontMetrics m(font());
  return SidebarWidth(blockCount(), [&](const char* s) { return m.horizontalAdvance(QString::fromLatin1(s)); });
}

// The floor of 4 pixels keeps the rows calculated below the end of the text from having no height
// when the font reports a tiny or zero line spacing.
int ScriptCodeEdit::LineHeight() const {
  int h = QFontMetrics(font()).lineSpacing();
  return h < 4 ? 4 : h;
}

// The margin and the sidebar must have the same width: a wider sidebar would cover the start of
// the text, a narrower one would leave a gap. The sidebar is in no layout, so nothing else places
// it.
void ScriptCodeEdit::UpdateMargins() {
  setViewportMargins(SidebarWidthPixels(), 0, 0, 0);
  QRect cr = contentsRect();
  sidebar_->setGeometry(QRect(cr.left(), cr.top(), SidebarWidthPixels(), cr.height()));
}

void ScriptCodeEdit::resizeEvent(QResizeEvent* event) {
  // The base class lays out its viewport first; then the sidebar is stretched to the new height.
  QPlainTextEdit::resizeEvent(event);
  UpdateMargins();
}

// Replaces the base class's wheel handling completely. The vertical scroll bar of a QPlainTextEdit
// counts lines, not pixels, so a number of lines can be added to it directly, and setValue keeps
// the result inside the bar's range.
void ScriptCodeEdit::wheelEvent(QWheelEvent* event) {
  int lines = WheelScrollLines(event->angleDelta().y());
  verticalScrollBar()->setValue(verticalScrollBar()->value() + lines);
  event->accept();
}

void ScriptCodeEdit::mouseMoveEvent(QMouseEvent* event) {
  // The base class has to see the move first, otherwise selecting text by dragging would stop
  // working.
  QPlainTextEdit::mouseMoveEvent(event);
  // cursorForPosition gives the nearest place in the text, so a pointer far to the right of a
  // short line reports that line's end. Line and column both count from 0.
  QTextCursor c = cursorForPosition(event->position().toPoint());
  if (onEditorMove) onEditorMove(c.blockNumber(), c.positionInBlock());
}

// Walks down from the first visible line and returns the row's top in viewport pixels, or -1 if
// the line is scrolled out above or lies below the view. Heights are cut to whole pixels at each
// step just as in PaintSidebar, so both arrive at the same rows.
int ScriptCodeEdit::BlockTop(int line) const {
  QTextBlock block = firstVisibleBlock();
  int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
  while (block.isValid() && top <= viewport()->height()) {
    if (block.blockNumber() == line) return top;
    top += int(blockBoundingRect(block).height());
    block = block.next();
  }
  return -1;
}

// The line whose row the sidebar drew at y: the rows are the editor's own, as high as it lays its
// lines out (more than the font's line spacing), so the row is found by walking them, not by dividing.
int ScriptCodeEdit::LineAtSidebarY(int y) const {
  QTextBlock block = firstVisibleBlock();
  int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
  // The small margin above the first row belongs to no line.
  if (y < top) return -1;
  while (block.isValid()) {
    int bottom = top + int(blockBoundingRect(block).height());
    // Lines above 9999 answer -1 like a miss, in step with the range 0 to 9999 for which the
    // sidebar menu offers a breakpoint.
    if (y < bottom) return block.blockNumber() <= 9999 ? block.blockNumber() : -1;
    top = bottom;
    block = block.next();
  }
  // Below the last line the rows go on at the font's height (a click there hits no line of the text).
  int h = LineHeight();
  // Passes on how far y lies below the last row, the calculated height of the whole text and the
  // row height. With 20 lines of 16 pixels and a click 40 pixels below the last one, that is 40,
  // 320 and 16.
  return SidebarLineAt(y - top, blockCount() * h, h);
}

// Draws rows from the first visible line down to the lower edge of the area to be repainted. The
// fill comes first and wipes out old marks, so a mark that was removed disappears simply by not
// being drawn again. The painter works on the sidebar, which is allowed only because its own
// paintEvent makes this call.
void ScriptCodeEdit::PaintSidebar(QPaintEvent* event) {
  QPainter p(sidebar_);
  p.fillRect(event->rect(), QColor(192, 192, 255));
  QFontMetrics m(font());
  const int width = sidebar_->width();
  const int qHalf = m.horizontalAdvance('Q') / 2;
  QTextBlock block = firstVisibleBlock();
  int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
  while (block.isValid() && top <= event->rect().bottom()) {
    const int line = block.blockNumber();
    const int h = int(blockBoundingRect(block).height());
    // The marks are looked up afresh for each row; nothing is cached here, so a change of marks
    // needs no more than a repaint of the sidebar.
    SidebarLineMarks marks = SidebarMarksOf(line);
    if (marks.marked) p.fillRect(QRect(0, top, width, h), QColor(192, 255, 192));
    p.setPen(Qt::black);
    p.drawText(QRect(qHalf, top, width - qHalf, h), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(SidebarNumberText(line)));
    // The marks share this centre, 5 pixels from the right edge and half way down the row: width
    // 40, top 34 and height 17 give (35, 42.5). They are drawn from the largest round one to the
    // arrow and the triangle, so a been-here dot of radius 3 stays visible inside a breakpoint of
    // radius 7. Changing the order would hide the smaller ones.
    const QPointF c(width - 5, top + h / 2.0);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (marks.breakpoint) {
      p.setPen(QPen(QColor(127, 0, 0), 1));
      p.setBrush(QColor(255, 63, 63));
      p.drawEllipse(c, 7, 7);
    }
    if (marks.codeRing) {
      p.setPen(QPen(QColor(127, 127, 127), 1));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(c, 2, 2);
    }
    if (marks.beenHere) {
      p.setPen(QPen(QColor(127, 127, 255), 1));
      p.setBrush(QColor(0, 0, 207));
      p.drawEllipse(c, 3, 3);
    }
    if (marks.execArrow) {
      // Seven points around the centre form an arrow whose tip lies 4 pixels to the right, towards
      // the text, and whose shaft starts 5 pixels to the left.
      QPolygonF arrow;
      arrow << c + QPointF(0, -2) << c + QPointF(0, -5) << c + QPointF(4, 0) << c + QPointF(0, 5)
            << c + QPointF(0, 2) << c + QPointF(-5, 2) << c + QPointF(-5, -2);
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(127, 255, 127));
      p.drawPolygon(arrow);
    }
    if (marks.errorTriangle) {
      QPolygonF triangle;
      triangle << c + QPointF(0, -5) << c + QPointF(5, 5) << c + QPointF(-5, 5);
      p.setPen(QPen(Qt::black, 2));
      p.setBrush(QColor(255, 255, 0));
      p.drawPolygon(triangle);
    }
    // Smoothing is switched off again so that the next row's background and number are drawn with
    // it off, like those of the first row.
    p.setRenderHint(QPainter::Antialiasing, false);
    top += h;
    block = block.next();
  }
}

// ------------------------------------------------------------------------------------------------
void ScriptSyntaxHighlighter::highlightBlock(const QString& text) {
  // Qt drops a block's earlier formats before this call, so returning without setting any leaves
  // plain text. That is how switching enabled off and loading the text again removes the colours.
  if (!enabled || text.isEmpty()) return;
  const int line = currentBlock().blockNumber();
  // One byte per character again, so the start and length the tokenizer reports can be given to
  // setFormat as they are.
  QByteArray bytes = text.toLatin1();
  uint32_t flags = 0;
  // A line without an entry in the map keeps flags at 0 and so gets no background.
  if (const ScriptLineMapEntry* e = ScriptLineMapEntryAt(line)) flags = e->runFlags;
  QColor background;
  // SLR_MARK2 wins when both flags are set: the line is then yellow, not grey.
  if (flags & SLR_MARK2) background = QColor(255, 255, 0);
  else if (flags & SLR_MARK) background = QColor(192, 192, 192);
  WalkScriptLineTokens(bytes.constData(), int(bytes.size()), line, 0, [&](int cls, int start, int length, int) {
    const ScriptTokenStyle& s = ScriptTokenStyleOf(cls);
    // rtfColour counts from 1, as a colour number in RTF does, while the table starts at 0, so a
    // style must not carry 0. The value holds red, green and blue from the top down: 0x00FF8000
    // gives 255, 128, 0. Red is not masked, so the top byte has to be zero.
    uint32_t rgb = RTF_BaseColours[s.rtfColour - 1];
    QTextCharFormat f;
    f.setForeground(QColor(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)));
    if (s.bold) f.setFontWeight(QFont::Bold);
    if (background.isValid()) f.setBackground(background);
    setFormat(start, length, f);
  });
}

// ------------------------------------------------------------------------------------------------
TScriptEdFrame::TScriptEdFrame(QWidget* parent)
    : QWidget(parent), editor_(nullptr), highlighter_(nullptr), core_(this), debugger_(&core_, this, this) {
  setObjectName("ScriptEdFrame1");
  // Held until the last line of the constructor, so that filling and resizing the new widgets
  // counts neither as an edit nor as a new pane width chosen by the user.
  ++updateLock_;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName("ToolBar1");
  struct ButtonDef { const char* name; const char* caption; const char* hint; };
  // The names are the keys by which Button finds the actions. A name changed here must be changed
  // in the connect calls as well, because those use the result without testing it for null. An
  // empty hint leaves the tool tip to Qt, which then shows the caption.
  const ButtonDef buttons[] = {
      {"Btn_Run", "Run", "Run script (F9)"},
      {"Btn_Stop", "Stop", "Stop / Reset script / Re-Compile"},
      {"Btn_Step", "Step", "Single Step (F7)"},
      {"Btn_StepOver", "Over", "Step Over (F8)"},
      {"Btn_StepOut", "Out", "Step Out"},
      {"Btn_Disassembly", "CPU", "Show \"CPU\" (disassembly view)"},
      {"Btn_Menu", "Menu", "menu with 'advanced' functions"},
      {"Btn_Find", "Find", "Find Text (CTRL-F)"},
      {"Btn_Cut", "Cut", ""},
      {"Btn_Copy", "Copy", ""},
      {"Btn_Paste", "Paste", ""},
      {"Btn_Undo", "Undo", ""},
      {"Btn_Redo", "Redo", ""},
      {"Btn_Load", "Load", "Import script from text file"},
      {"Btn_Save", "Save", "Export script as text file or syntax-highlighted RTF or HTML"},
      {"Btn_ReImport", "Re-Import", "Re-Import script from plain text file"},
      {"Btn_Help", "Help", ""},
      {"Btn_DebugViewBack", "<", ""},
      {"Btn_DebugViewForward", ">", ""},
  };
  // The debug views' history buttons and list stand at the right end on a bar of their own, so
  // that a narrow window pushes the editing buttons into the overflow, never the view list.
  viewBar_ = new QToolBar(this);
  viewBar_->setObjectName("ToolBar_DebugView");
  for (const ButtonDef& b : buttons) {
    // The first 13 characters are exactly "Btn_DebugView", so both history buttons land on the bar
    // at the right and the others on the main one.
    QToolBar* bar = std::strncmp(b.name, "Btn_DebugView", 13) == 0 ? viewBar_ : toolBar_;
    QAction* a = bar->addAction(QString::fromLatin1(b.caption));
    a->setObjectName(b.name);
    if (*b.hint) a->setToolTip(QString::fromLatin1(b.hint));
  }
  auto* barRow = new QHBoxLayout;
  barRow->setContentsMargins(0, 0, 0, 0);
  barRow->setSpacing(0);
  barRow->addWidget(toolBar_, 1);
  barRow->addWidget(viewBar_, 0);
  layout->addLayout(barRow);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName("Splitter1");
  splitter_->setHandleWidth(4);
  editor_ = new ScriptCodeEdit(splitter_);
  memDebug_ = new QTextEdit(splitter_);
  memDebug_->setObjectName("Mem_Debug");
  memDebug_->setReadOnly(true);
  memDebug_->setLineWrapMode(QTextEdit::NoWrap);
  memDebug_->setContextMenuPolicy(Qt::NoContextMenu);   // the pane's own pop-ups come from its clicks
  splitter_->addWidget(editor_);
  splitter_->addWidget(memDebug_);
  // When the window grows or shrinks, the editor takes the difference and the debugger pane keeps
  // its width.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  layout->addWidget(splitter_, 1);

  auto* status = new QStatusBar(this);
  status->setObjectName("StatusBar");
  status->setSizeGripEnabled(false);
  const int widths[3] = {120, 160, 500};
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(status);
    if (i < 2) panels_[i]->setFixedWidth(widths[i]);
    else panels_[i]->setMinimumWidth(0);   // the message panel takes what is left (500 at design size)
    // Ignored keeps a long message from widening the whole frame: the third label takes what room
    // there is and its text is cut off.
    panels_[i]->setSizePolicy(i < 2 ? QSizePolicy::Fixed : QSizePolicy::Ignored, QSizePolicy::Preferred);
    panels_[i]->setProperty("Tag", TAG_NO_TRANSLATE);   // texts made anew at each use
    status->addWidget(panels_[i], i == 2 ? 1 : 0);
  }
  layout->addWidget(status);
  // A double click lands on the label under the mouse, or on the bar itself between the labels.
  // Both get the filter, and eventFilter tells them by the name of the bar.
  status->installEventFilter(this);
  for (QLabel* panel : panels_) panel->installEventFilter(this);

  highlighter_ = new ScriptSyntaxHighlighter(editor_->document());

  sidebarMenu_ = new QMenu(this);
  sidebarMenu_->setObjectName("PM_Sidebar");
  struct MenuDef { const char* name; const char* caption; };
  const MenuDef items[] = {{"PM_ToggleBreakpoint", "Toggle Breakpoint"},
                           {"PM_ConditionalBreakpoint", "Define Conditional Breakpoint"},
                           {"PM_ClearBeenHereMarkers", "Clear 'been-here' ma&rkers"},
                           {"PM_RemoveAllBreakpoints", "Remove all &breakpoints"},
                           {nullptr, nullptr},
                           {"MI_ShowExecutionPoint", "Show execution point"},
                           {"MI_ShowFirstError", "Show first error"},
                           {"MI_ShowNextError", "Show next error (or warning)"},
                           {nullptr, nullptr},
                           {"PM_HelpOnSidebar", "&Help"}};
  for (const MenuDef& m : items) {
    // An entry without a name stands for a separator line.
    if (!m.name) {
      sidebarMenu_->addSeparator();
      continue;
    }
    QAction* a = sidebarMenu_->addAction(QString::fromLatin1(m.caption));
    a->setObjectName(m.name);
  }
  // Conditional breakpoints are not offered: the item is shown, never clickable.
  sidebarMenu_->findChild<QAction*>("PM_ConditionalBreakpoint")->setEnabled(false);
  // Plays the choice back as a left click on the line remembered in sidebarClickLine, so menu and
  // mouse go the same way to a breakpoint.
  connect(sidebarMenu_->findChild<QAction*>("PM_ToggleBreakpoint"), &QAction::triggered, this,
          [this] { core_.SidebarClick(core_.sidebarClickLine, true); });

  // Misses are dropped before core_ hears of them. For a right click the order counts:
  // PrepareSidebarMenu reads core_.sidebarClickLine, so the click has to be reported before the
  // menu gets its texts.
  editor_->onSidebarClick = [this](int line, bool left, QPoint global) {
    if (line < 0) return;
    core_.SidebarClick(line, left);
    if (left) {
      editor_->Sidebar()->update();
      return;
    }
    PrepareSidebarMenu();
    sidebarMenu_->popup(global);
  };
  editor_->onSidebarMove = [this](int line) { core_.SidebarMouseMove(line); };
  editor_->onEditorMove = [this](int line, int column) { core_.EditorMouseMove(line, column); };
  // Text loaded by SetEditorText arrives here with the lock raised and is passed over. Typed text,
  // Paste, Undo and the blanks of the Tab key arrive with the lock down and are reported as edits.
  connect(editor_->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (updateLock_ || (removed == 0 && added == 0)) return;
    ScriptEditorTextEdited();
  });
  connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] { core_.ShowCaretPosition(); });
  // Keeps the width the user has dragged to, so that ShowPane can bring it back later. The lock
  // stops a callback that moves the splitter from coming in here a second time.
  connect(splitter_, &QSplitter::splitterMoved, this, [this](int, int) {
    if (updateLock_) return;
    ++updateLock_;
    settings_.debuggerWidth = memDebug_->width();
    if (onDebuggerWidthChanged) onDebuggerWidthChanged(settings_.debuggerWidth);
    --updateLock_;
  });
  connect(Button("Btn_Find"), &QAction::triggered, this, [this] { OpenFindDialog(); });
  connect(Button("Btn_Cut"), &QAction::triggered, editor_, &QPlainTextEdit::cut);
  connect(Button("Btn_Copy"), &QAction::triggered, editor_, &QPlainTextEdit::copy);
  connect(Button("Btn_Paste"), &QAction::triggered, editor_, &QPlainTextEdit::paste);
  connect(Button("Btn_Undo"), &QAction::triggered, editor_, &QPlainTextEdit::undo);
  connect(Button("Btn_Redo"), &QAction::triggered, editor_, &QPlainTextEdit::redo);
  // There is no history yet; SetHistoryButtons switches these two on and off from here on.
  Button("Btn_DebugViewBack")->setEnabled(false);
  Button("Btn_DebugViewForward")->setEnabled(false);
  // Needs both tool bars, the pane and the sidebar menu to exist. ApplySettings follows it and
  // gives the fonts to the editor, the pane and the debugger.
  WireDebugger();

  ApplySettings();
  // Set only now that the editor exists and is wired, because EditorTextOfFrame reads from it as
  // soon as somebody asks for the source.
  theFrame = this;
  ScriptEditorTextSource = EditorTextOfFrame;
  --updateLock_;
}

TScriptEdFrame::~TScriptEdFrame() {
  // If another frame has taken over in the meantime, the two globals belong to that one and must
  // stay as they are.
  if (theFrame == this) {
    theFrame = nullptr;
    ScriptEditorTextSource = nullptr;
  }
}

// The items must already be in the list, since the loop only renames those it finds, and item i
// carries the caption of view i. viewListLanguage_ becomes -1 when there is no dictionary and the
// language isn't 1: for language 49 it records -1 without DebugTranslate and 49 with it.
void TScriptEdFrame::TranslateViewList() {
  // The list and the status line keep their own texts (the form walk leaves them alone): made from
  // the English ones in the language of the moment.
  const int language = Language();
  for (int i = 0; i < DV_COUNT && i < viewList_->count(); ++i)
    viewList_->setItemText(i, QString::fromUtf8(DebugText(language, DebugViewCaptions[i])));
  // (made before the tool handed in its dictionary: made again once it has)
  viewListLanguage_ = DebugTranslate || language == 1 ? language : -1;
  core_.RetranslateStatus();
  // The view on show is made again in the language (the disassembly is the terminal's code as it is).
  if (debugger_.currentView != DV_DISASM) debugger_.RequestViewRefresh();
}

int TScriptEdFrame::Language() const {
  // The tool's language as it is now (it can change while the frame lives).
  const int live = SimHostService.languageCode ? SimHostService.languageCode() : 0;
  // A live code of 0 or less counts as unknown. With no callback set and 49 in the settings, the
  // answer is 49.
  return live > 0 ? live : settings_.language;
}

// Looks on both bars, since the history buttons have one of their own. An unknown name gives null.
QAction* TScriptEdFrame::Button(const char* name) const {
  QAction* a = toolBar_->findChild<QAction*>(name);
  return a ? a : viewBar_->findChild<QAction*>(name);
}

void TScriptEdFrame::ApplySettings() {
  // The editor font has to be set first: the tab stops and the line height below are measured from
  // it.
  editor_->setFont(EditorFont(settings_.fontName, settings_.fontSize, 10));
  // A tab is as wide as three blanks, 24 pixels for a blank of 8. The floating-point metrics keep
  // fractions, so the stops don't drift away from the characters on long lines.
  editor_->setTabStopDistance(QFontMetricsF(editor_->font()).horizontalAdvance(' ') * 3);
  memDebug_->setFont(EditorFont(settings_.debuggerFontName, settings_.debuggerFontSize, 11));
  // Takes family and size from the pane and not from the settings, because EditorFont may have put
  // its fallback in place of an unusable name or size.
  debugger_.fontName = memDebug_->font().family().toStdString();
  debugger_.fontSize = memDebug_->font().pointSize();
  core_.highlightSetting = settings_.syntaxHighlight;
  core_.lineHeight = editor_->LineHeight();
  SetDebuggerWidth(settings_.debuggerWidth);
}

// Accepts a width only if both sides keep more than 100 pixels: in a splitter of 800 that means
// 101 to 699. Anything else returns false and changes nothing. A width of 300 there gives the
// editor 496, after 4 pixels for the handle.
bool TScriptEdFrame::SetDebuggerWidth(int width) {
  // Before the first layout the splitter can still have no width; the frame's own width is used
  // then.
  int frameWidth = splitter_->width() > 0 ? splitter_->width() : this->width();
  if (!(width > 100 && width < frameWidth - 100)) return false;
  ++updateLock_;
  splitter_->setSizes({frameWidth - width - splitter_->handleWidth(), width});
  --updateLock_;
  return true;
}

int TScriptEdFrame::StoreAndCompileEditorText() {
  int stored = core_.StoreAndCompileEditorText();
  // The highlighter by itself colours only blocks whose text changes. Flags and names that are new
  // after compiling show up in the remaining lines only after a full pass.
  if (stored && highlighter_->enabled) highlighter_->rehighlight();
  return stored;
}

// Loading text puts caret and scroll bar back to the top, so selection and scroll position are
// saved before and restored after it. The selection comes back with its anchor at the start, even
// if it was made backwards.
void TScriptEdFrame::RefreshEditorText() {
  QTextCursor c = editor_->textCursor();
  int start = c.selectionStart(), end = c.selectionEnd();
  int scroll = editor_->verticalScrollBar()->value();
  core_.RefreshEditorText();
  c = editor_->textCursor();
  // characterCount includes the final paragraph mark, which is no place for the caret. If the new
  // text has only 50 characters, a saved selection from 40 to 60 comes back as 40 to 50.
  int length = editor_->document()->characterCount() - 1;
  c.setPosition(std::min(start, length));
  c.setPosition(std::min(end, length), QTextCursor::KeepAnchor);
  editor_->setTextCursor(c);
  editor_->verticalScrollBar()->setValue(scroll);
}

// Returns 1 if the key was used and 0 if the caller may go on with it. F1 and F3 are used only
// while there is a keyword to look up.
int TScriptEdFrame::HandleMainWindowKey(int key) {
  switch (key) {
    case Qt::Key_F1:
    case Qt::Key_F3:
      if (core_.helpKeyword.empty()) return 0;
      OpenHelpForKeyword(core_.helpKeyword);
      return 1;
    case Qt::Key_F9:
      Button("Btn_Run")->trigger();   // what the Run button does, also where the window adds to it
      return 1;
    case Qt::Key_F7:
      StepScript(SCRIPT_CTRL_STEP);
      return 1;
    case Qt::Key_F8:
      StepScript(SCRIPT_CTRL_STEP | SCRIPT_CTRL_STEP_OVER);
      return 1;
    default:
      return 0;
  }
}

int TScriptEdFrame::OpenHelpForKeyword(const std::string& word) {
  QUrl url = ScriptHelpUrl(settings_.helpBase, Language(), word);
  // No address for the word means no help; the status line then keeps its text.
  if (url.isEmpty()) return 0;
  core_.SetStatus(2, "Launching HTML browser for help on '" + url.fragment().toStdString() + "'");
  // Paints at once instead of waiting for the event loop, which gets no turn until the launch
  // below has returned.
  repaint();
  return QDesktopServices::openUrl(url) ? 1 : 0;   // the desktop's URL opener, never a shell
}

// Puts the caret at the start of the line and centres it, which also ends any selection. A line
// beyond the text is ignored. Lines count from 0.
void TScriptEdFrame::ScrollEditorToLine(int line) {
  QTextBlock block = editor_->document()->findBlockByNumber(line);
  if (!block.isValid()) return;
  QTextCursor c(block);
  editor_->setTextCursor(c);
  editor_->centerCursor();
}

bool TScriptEdFrame::FindNext(const QString& what, bool matchCase, bool wholeWord) {
  const bool pane = findTarget_ == 1;
  // Both conversions keep one byte for one character and one for a line break, so the offset found
  // in this string is also a position in the document.
  std::string text = (pane ? memDebug_->toPlainText() : editor_->toPlainText()).toLatin1().toStdString();
  QTextCursor c = pane ? memDebug_->textCursor() : editor_->textCursor();
  // A hit stays selected, and that is what moves the search on: after a hit from 10 to 13 the next
  // one starts at 13. With nothing selected the search starts at the top, not at the caret.
  int from = c.hasSelection() ? c.selectionEnd() : 0;
  auto ask = [this](const std::string& q) {
    QString question = QString::fromLatin1(q.c_str());
    if (askRestart) return askRestart(question);
    return QMessageBox::question(this, QString(), question, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  int at = FindWithRestart(text, what.toLatin1().toStdString(), from, matchCase, wholeWord, ask);
  // False also makes the dialog close itself, as its button handler does that when nothing was
  // found.
  if (at < 0) return false;
  // The first call sets the anchor and the second drags the selection to the end of the hit. The
  // other way round the caret would stand before the hit.
  c.setPosition(at);
  c.setPosition(at + int(what.size()), QTextCursor::KeepAnchor);
  if (pane) {
    memDebug_->setTextCursor(c);
    memDebug_->ensureCursorVisible();
    memDebug_->setFocus();
    return true;
  }
  editor_->setTextCursor(c);
  editor_->ensureCursorVisible();
  editor_->setFocus();
  return true;
}

void TScriptEdFrame::OpenFindDialog(int target, const QString& searchText) {
  // Kept in the frame and not in the dialog, because a single dialog serves both texts. FindNext
  // reads it at each press of the button, so the last opening decides where to search.
  findTarget_ = target == 1 ? 1 : 0;
  auto* dialog = findChild<QDialog*>("FindDialog1");
  // Made at the first use and found again by name later, so the search text and the two check
  // boxes keep their state between openings. The widgets caught by the click handler are children
  // of the dialog and live as long as it does.
  if (!dialog) {
    dialog = new QDialog(this);
    dialog->setObjectName("FindDialog1");
    auto* row = new QHBoxLayout(dialog);
    auto* what = new QLineEdit(dialog);
    what->setObjectName("FindText");
    auto* matchCase = new QCheckBox(dialog);
    matchCase->setObjectName("Chk_MatchCase");
    auto* whole = new QCheckBox(dialog);
    whole->setObjectName("Chk_WholeWord");
    auto* next = new QPushButton(dialog);
    next->setObjectName("Btn_FindNext");
    row->addWidget(what);
    row->addWidget(matchCase);
    row->addWidget(whole);
    row->addWidget(next);
    connect(next, &QPushButton::clicked, dialog, [this, what, matchCase, whole, dialog] {
      if (!FindNext(what->text(), matchCase->isChecked(), whole->isChecked())) dialog->close();
    });
  }
  // The dialog is made in the language of the moment each time it opens.
  const int language = Language();
  auto text = [language](const char* english, const char* german) { return QString::fromUtf8(DebugText(language, english, german)); };
  dialog->findChild<QCheckBox*>("Chk_MatchCase")->setText(text("Match case", "Gro\xC3\x9F-/Kleinschreibung beachten"));
  dialog->findChild<QCheckBox*>("Chk_WholeWord")->setText(text("Whole word", "Nur ganzes Wort"));
  dialog->findChild<QPushButton*>("Btn_FindNext")->setText(text("Find next", "Weitersuchen"));
  if (findTarget_ == 1)
    dialog->setWindowTitle(text("Find text in the debugger output window", "Text in der Ausgabe des Debuggers suchen"));
  else
    dialog->setWindowTitle(text("Find text in the script sourcecode", "Text im Script-Quelltext suchen"));
  dialog->setProperty("Tag", TAG_NO_TRANSLATE);
  // An empty text leaves what was last searched for in the field.
  if (!searchText.isEmpty()) dialog->findChild<QLineEdit*>("FindText")->setText(searchText);
  dialog->show();
  dialog->raise();
}

void TScriptEdFrame::FindInSourcecode(const QString& text) { OpenFindDialog(0, text); }

void TScriptEdFrame::PrepareSidebarMenu() {
  const int line = core_.sidebarClickLine;
  const int language = Language();
  auto text = [language](const char* english, const char* german) { return QString::fromUtf8(DebugText(language, english, german)); };
  QAction* toggle = sidebarMenu_->findChild<QAction*>("PM_ToggleBreakpoint");
  toggle->setText(text("Toggle breakpoint in line %1", "Breakpoint in Zeile %1 umschalten").arg(line));
  toggle->setEnabled(line >= 0 && line <= 9999);
  sidebarMenu_->findChild<QAction*>("PM_ConditionalBreakpoint")->setEnabled(false);
  int first = -1;
  for (int i = 0; i < 10000 && first < 0; ++i)
    if (ScriptLineMapEntryAt(i)->status != 0) first = i;
  QAction* firstError = sidebarMenu_->findChild<QAction*>("MI_ShowFirstError");
  if (first < 0) {
    firstError->setText(text("Show first error / warning (none)", "Zeige ersten Fehler / Warnung (keine)"));
  } else {
    const bool warning = ScriptIsWarningCode(ScriptLineMapEntryAt(first)->status);
    const QString what = warning ? text("first warning", "erste Warnung") : text("first error", "ersten Fehler");
    firstError->setText(text("Show %1 (in line %2)", "Zeige %1 (in Zeile %2)").arg(what).arg(first));
  }
  firstError->setEnabled(first >= 0);
  sidebarMenu_->findChild<QAction*>("MI_ShowNextError")->setEnabled(first >= 0);
}

// ScriptEditorSurface ----------------------------------------------------------------------------
std::string TScriptEdFrame::EditorText() {
  // Counterpart of ToEditor: "a\nb" in the editor leaves here as "a\r\nb". Without this the stored
  // script would lose its two-character line ends after one round through the editor.
  QString text = editor_->toPlainText();
  text.replace(QChar('\n'), QStringLiteral("\r\n"));
  return text.toLatin1().toStdString();
}

void TScriptEdFrame::SetEditorText(const std::string& text, int highlight) {
  // Keeps the new text from being reported as an edit by the user.
  ++updateLock_;
  // Has to be set before the text goes in, because loading it already calls the highlighter for
  // the new lines.
  highlighter_->enabled = highlight != 0;
  editor_->setPlainText(ToEditor(text));
  --updateLock_;
}

// Qt gives an empty document one block, which is reported here as 0 lines. "a\n" has 2, since the
// empty line after the break counts.
int TScriptEdFrame::LineCount() { return editor_->document()->isEmpty() ? 0 : editor_->blockCount(); }

std::string TScriptEdFrame::LineText(int line) {
  QTextBlock block = editor_->document()->findBlockByNumber(line);
  // A line outside the text gives the same empty string as a blank line.
  return block.isValid() ? block.text().toLatin1().toStdString() : std::string();
}

void TScriptEdFrame::CaretLineCol(int* line, int* column) { RichEdit_GetCaretLineCol(editor_, line, column); }

int TScriptEdFrame::FirstVisibleLine() { return editor_->FirstVisibleLine(); }
bool TScriptEdFrame::HasSelection() { return editor_->textCursor().hasSelection(); }

// Adds the editor's offset within its parent to the row's top. A line that isn't visible stays -1,
// so that it can't be mistaken for a position.
int TScriptEdFrame::PixelYOfLine(int line) {
  int top = editor_->BlockTop(line);
  return top < 0 ? -1 : top + editor_->y();
}

void TScriptEdFrame::RedrawSidebar() {
  // The font may have changed since the last call, so core_ gets the height again along with each
  // redraw.
  core_.lineHeight = editor_->LineHeight();
  editor_->Sidebar()->update();
}

void TScriptEdFrame::SetHistoryButtons(bool back, bool forward) {
  Button("Btn_DebugViewBack")->setEnabled(back);
  Button("Btn_DebugViewForward")->setEnabled(forward);
}

namespace {
// The panels show texts of the dictionary (UTF-8, in the user's language) and texts taken from
// the script source (the terminal's 8-bit characters): a text that is no valid UTF-8 is taken
// byte by byte.
QString PanelText(const std::string& text) {
  // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
  // bytes. The error can be asked for only after decoding. A lone byte 0xE4 is no valid UTF-8 and
  // so becomes the one character with that code.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8(QByteArrayView(text.data(), qsizetype(text.size())));
  return utf8.hasError() ? QString::fromLatin1(text.data(), qsizetype(text.size())) : decoded;
}
}  // namespace

void TScriptEdFrame::PanelChanged(int panel) { panels_[panel]->setText(PanelText(core_.Panel(panel))); }

// ------------------------------------------------------------------------------------------------
// The debugger: commands, keys and the pane.
void TScriptEdFrame::WireDebugger() {
  viewList_ = new QComboBox(viewBar_);
  viewList_->setObjectName("CB_DebugView");
  viewList_->setProperty("Tag", TAG_NO_TRANSLATE);
  // The items start out empty and are named by TranslateViewList straight away. Their number must
  // be DV_COUNT, because the index chosen in the list goes to the debugger as the view.
  for (int i = 0; i < DV_COUNT; ++i) viewList_->addItem(QString());
  TranslateViewList();
  viewBar_->addWidget(viewList_);
  // activated comes only from a choice by the user. A change made by SelectViewItem doesn't come
  // back as a new request.
  connect(viewList_, &QComboBox::activated, this, [this](int item) { debugger_.SelectFromList(item); });

  core_.serveDebugViews = [this] { debugger_.ServeViews(); };
  debugger_.goToLine = [this](int line) { GoToLine(line); };
  // Answers false for text that doesn't begin as RTF and leaves the target string alone. Otherwise
  // it gives back the bare text with each line feed widened to CR and LF.
  debugger_.rtfToText = [](const std::string& rtf, std::string* text) {
    if (rtf.rfind("{\\rtf", 0) != 0) return false;
    std::string plain = RTF_PlainText(rtf);
    text->clear();
    for (char c : plain) {
      if (c == '\n') *text += '\r';
      *text += c;
    }
    return true;
  };
  // No is the default button, and both Cancel and closing the box count as no, so only a
  // deliberate Yes goes ahead.
  debugger_.ask = [this](const std::string& question) {
    return QMessageBox::question(this, QString::fromUtf8(DebugText(Language(), "Script Editor", "Script-Editor")),
                                 QString::fromUtf8(question.c_str()),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  debugger_.pickReimportFile = [this] {
    return AskFile(DebugText(Language(), "Re-Import script from text file"), "Plain text files (*.txt)", false);
  };

  connect(Button("Btn_Run"), &QAction::triggered, this, [this] { RunScript(); });
  connect(Button("Btn_Stop"), &QAction::triggered, this, [this] { StopScript(); });
  connect(Button("Btn_Step"), &QAction::triggered, this, [this] { StepScript(SCRIPT_CTRL_STEP); });
  connect(Button("Btn_StepOver"), &QAction::triggered, this,
          [this] { StepScript(SCRIPT_CTRL_STEP | SCRIPT_CTRL_STEP_OVER); });
  connect(Button("Btn_StepOut"), &QAction::triggered, this,
          [this] { StepScript(SCRIPT_CTRL_STEP | SCRIPT_CTRL_STEP_OUT); });
  connect(Button("Btn_Disassembly"), &QAction::triggered, this, [this] { debugger_.ToggleDisassembly(); });
  connect(Button("Btn_DebugViewBack"), &QAction::triggered, this, [this] { debugger_.DebugViewBack(); });
  connect(Button("Btn_DebugViewForward"), &QAction::triggered, this, [this] { debugger_.DebugViewForward(); });
  connect(Button("Btn_Load"), &QAction::triggered, this, [this] {
    std::string path = AskFile("Import script from text file",
                               "Plain text files (*.txt);;All supported types (*.txt *.rtf)", false);
    if (!path.empty()) debugger_.ImportScript(path);
  });
  connect(Button("Btn_Save"), &QAction::triggered, this, [this] {
    static const char* const filters[6] = {"Plain text files (*.txt)",
                                           "Rich Text (*.rtf)",
                                           "HTML, coloured syntax, with help links (*.htm)",
                                           "HTML, black and white, with help links (*.htm)",
                                           "HTML, coloured syntax, without links (*.htm)",
                                           "HTML, black and white, without links (*.htm)"};
    QString all;
    for (const char* f : filters) all += (all.isEmpty() ? "" : ";;") + QString::fromLatin1(f);
    QString chosen;
    std::string path;
    // The replaceable dialog returns only a path, so the format is then plain text.
    if (fileDialog) {
      path = fileDialog("Export script as text file or HTML", filters[0], true);
      chosen = filters[0];
    } else {
      path = QFileDialog::getSaveFileName(this, "Export script as text file or HTML", "script.txt", all, &chosen)
                 .toStdString();
    }
    if (path.empty()) return;
    // The format number counts from 1 in the order of the filters above: the third filter gives 3.
    // An unknown filter text stays at 1, plain text. Moving a filter in the list therefore changes
    // the meaning of the number.
    int index = 1;
    for (int i = 0; i < 6; ++i)
      if (chosen == filters[i]) index = i + 1;
    char page[32];
    // The language fills two digits: 49 gives "scripting_49.htm" and 1 gives "scripting_01.htm".
    std::snprintf(page, sizeof page, "scripting_%02d.htm", Language());
    debugger_.ExportScript(path, index, page);
  });
  connect(Button("Btn_ReImport"), &QAction::triggered, this, [this] { debugger_.ReImportScript(); });

  // F9, F7 and F8 while the frame has the focus; the main window forwards them too.
  for (int key : {int(Qt::Key_F9), int(Qt::Key_F7), int(Qt::Key_F8)}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, key] { HandleMainWindowKey(key); });
  }

  // The pane stays out of sight until ShowPane is called.
  memDebug_->hide();
  // Mouse presses in a text pane go to its viewport, while keys go to the widget that has the
  // focus. That is why the pane's filter sits on the viewport and the editor's on the widget
  // itself.
  memDebug_->viewport()->installEventFilter(this);
  editor_->installEventFilter(this);

  paneMenu_ = new QMenu(this);
  paneMenu_->setObjectName("PM_DebugDefault");
  QAction* copy = paneMenu_->addAction("&Copy");
  copy->setObjectName("PM_DebuggerText_Copy");
  connect(copy, &QAction::triggered, memDebug_, &QTextEdit::copy);
  QAction* save = paneMenu_->addAction("S&ave debugger display as file (RTF)");
  save->setObjectName("PM_DebuggerText_Save");
  connect(save, &QAction::triggered, this, [this] {
    std::string path = AskFile("Save debugger display as text file", "Rich Text (*.rtf)", true, "debugger_display.rtf");
    if (!path.empty()) debugger_.SaveDebuggerDisplay(path);
  });
  // The script menu ("advanced" functions) behind Btn_Menu.
  scriptMenu_ = new QMenu(this);
  scriptMenu_->setObjectName("PM_Script");
  // Returns the action so that the caller can go on with it, as the check mark for highlighting
  // needs.
  auto scriptItem = [this](const char* name, const char* caption, std::function<void()> action) {
    QAction* a = scriptMenu_->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, action);
    return a;
  };
  // Clearing marks changes no text, so Qt sees no reason to repaint. The sidebar and the
  // disassembly have to be told, and only after the marks are gone.
  auto afterMarks = [this] {
    InvalidateEditorSidebar();
    debugger_.disasmRefreshRequest = true;
    editor_->Sidebar()->update();
  };
  scriptItem("MI_ClearErrors", "Clear &error markers", [afterMarks] {
    ClearScriptLineCodes();
    afterMarks();
  });
  scriptItem("MI_ClearBeenHereMarkers", "Clear 'been-here' ma&rkers", [afterMarks] {
    ClearScriptLineVisits();
    afterMarks();
  });
  scriptItem("MI_RemoveAllBreakpoints", "Remove all &breakpoints", [afterMarks] {
    ClearScriptBreakpoints();
    afterMarks();
  });
  // The trace history: its options menu, clearing, and the running trace view.
  traceMenu_ = new TTraceHistoryMenu(this);
  traceMenu_->viewPaused = [this] { return debugger_.tracePaused; };
  traceMenu_->setViewPaused = [this](bool paused) { debugger_.SetTracePaused(paused); };
  traceMenu_->historyCleared = [this] { debugger_.refresh[DV_TRACE_RUNNING] = true; };
  traceMenu_->selectedText = [this] { return memDebug_->textCursor().selectedText(); };
  traceMenu_->findInSource = [this](const QString& text) { FindInSourcecode(text); };
  scriptItem("MI_TraceHistoryOptions", "&Options for the Trace History ...", [this] {
    // The same menu object is used again, so identifier and language are handed over before each
    // opening. PaneClickAt does the same for a click in the pane.
    traceMenu_->TraceClickCanId = int32_t(debugger_.traceClickCanId);
    traceMenu_->language = Language();
    traceMenu_->popup(QCursor::pos());
  });
  scriptItem("MI_ClearTraceHistory", "&Clear trace history", [this] { debugger_.ClearTraceHistory(); });
  scriptItem("MI_ShowTraceHistory", "Show &trace history", [this] { debugger_.ShowTraceHistory(); });
  scriptMenu_->addSeparator();
  scriptItem("MI_ShowDisassembly", "Show &Disassembly / bytecode", [this] {
    debugger_.disasmMarkAddress = -1;
    debugger_.ShowDisassemblyView();
  });
  scriptItem("MI_ShowWatches", "Show &Watches", [this] {
    // The view being left goes into the history only if it is a different one; otherwise Back
    // would lead to the view already on show.
    if (debugger_.currentView != DV_WATCHES) debugger_.PushDebugViewHistory();
    debugger_.ShowWatchView();
  });
  scriptItem("MI_ShowStackUsage", "Show &Stack usage (in status line)", [this] {
    core_.statusShowsMemoryUsage = 0;
    core_.ShowStackUsage();
    debugger_.refresh[DV_STACK] = true;
  });
  scriptItem("MI_ShowMemoryUsage", "Show &Memory usage", [this] {
    core_.statusShowsMemoryUsage = 1;
    core_.ShowMemoryUsage();
  });
  scriptItem("MI_ScrollToExecPoint", "Show execution point", [this] {
    // Starts at -1 so that GoToLine does nothing if no line is filled in.
    int line = -1;
    GetScriptExecPoint(&line, nullptr);
    GoToLine(line);
  });
  QAction* highlight = scriptItem("MI_UseSyntaxHighlightingEditor",
                                  "use syntax-highlighting editor (\"Rich Text\" editor)", [this] {
                                    // The new choice reaches core_ and the highlighter before the
                                    // text is loaded again, since it is the reload that colours or
                                    // clears the lines. The callback comes last, when all of them
                                    // have the new value.
                                    settings_.syntaxHighlight = !settings_.syntaxHighlight;
                                    core_.highlightSetting = settings_.syntaxHighlight;
                                    highlighter_->enabled = settings_.syntaxHighlight != 0;
                                    RefreshEditorText();
                                    if (onEditorSettingsChanged) onEditorSettingsChanged();
                                  });
  highlight->setCheckable(true);
  scriptItem("MI_SaveDebuggerDisplay", "S&ave debugger display as file (RTF)", [this] {
    std::string path = AskFile("Save debugger display as text file", "Rich Text (*.rtf)", true, "debugger_display.rtf");
    if (!path.empty()) debugger_.SaveDebuggerDisplay(path);
  });
  // The tick is taken from the setting at each opening, because the setting can also change
  // elsewhere: StopScript may switch highlighting off.
  connect(scriptMenu_, &QMenu::aboutToShow, this,
          [this, highlight] { highlight->setChecked(settings_.syntaxHighlight != 0); });
  connect(Button("Btn_Menu"), &QAction::triggered, this, [this] { scriptMenu_->popup(QCursor::pos()); });

  // The sidebar menu's other actions.
  auto sidebarAction = [this](const char* name, std::function<void()> action) {
    connect(sidebarMenu_->findChild<QAction*>(name), &QAction::triggered, this, action);
  };
  auto marksChanged = [this] {
    InvalidateEditorSidebar();
    debugger_.disasmRefreshRequest = true;
    editor_->Sidebar()->update();
  };
  sidebarAction("PM_ClearBeenHereMarkers", [marksChanged] {
    ClearScriptLineVisits();
    marksChanged();
  });
  sidebarAction("PM_RemoveAllBreakpoints", [marksChanged] {
    ClearScriptBreakpoints();
    marksChanged();
  });
  sidebarAction("MI_ShowExecutionPoint", [this] {
    if (ScriptEd.ExecLine >= 0) ScrollEditorToLine(ScriptEd.ExecLine);
  });
  // Remembers the line reached, which is where the search for the next error starts. A negative
  // line means none was found, and the remembered place then stays.
  auto showError = [this](int line) {
    if (line < 0) return;
    ScriptEd.ScrolledToLine = line;
    ScrollEditorToLine(line);
  };
  sidebarAction("MI_ShowFirstError", [showError] { showError(FirstErrorLine()); });
  sidebarAction("MI_ShowNextError", [showError] { showError(NextErrorLine(ScriptEd.ScrolledToLine)); });

  // The editor's context menu: the word under the mouse into the watch list, its definition.
  editor_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(editor_, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    // The word is taken at the mouse and not at the caret, so a right click works without moving
    // the caret first.
    QTextCursor c = editor_->cursorForPosition(pos);
    const std::string line = c.block().text().toLocal8Bit().toStdString();
    const std::string word = PickWordAt(line, c.position() - c.block().position());
    QMenu menu(this);
    menu.setObjectName("PM_SourcecodeEditor");
    core_.RestoreStatusAfterHint();
    ScriptContext* ctx = GetScriptContext();
    // Looked up only with a script context and a word; otherwise symbol is null and the captions
    // are made without one.
    const ScriptSymbol* symbol = ctx && !word.empty() ? FindSymbol(ctx, 0, word.c_str()) : nullptr;
    const EditorMenuCaptions captions = MakeEditorMenuCaptions(Language(), word, symbol);
    auto item = [&menu](const char* name, const std::string& caption, bool enabled) {
      QAction* a = menu.addAction(QString::fromUtf8(caption.c_str()));
      a->setObjectName(name);
      a->setProperty("Tag", TAG_NO_TRANSLATE);
      a->setEnabled(enabled);
      return a;
    };
    QAction* add = item("PM_SrcEd_AddToWatch", captions.addToWatch, !word.empty());
    // word is copied into the handler, because the local string ends with this function.
    connect(add, &QAction::triggered, this, [this, word] {
      if (debugger_.currentView != DV_WATCHES) debugger_.PushDebugViewHistory();
      ScriptWatch_Add(word.c_str());
      if (onWatchesChanged) onWatchesChanged();
      debugger_.ShowWatchView();
    });
    QAction* help = item("PM_SrcEd_Help", captions.help, !word.empty());
    connect(help, &QAction::triggered, this, [this, word] { OpenHelpForKeyword(word); });
    QAction* search = item("PM_SrcEd_GlobalSearch", captions.globalSearch, !word.empty() && globalSearch);
    connect(search, &QAction::triggered, this, [this, word] {
      if (globalSearch) globalSearch(word.substr(0, 255));
    });
    QAction* go = item("PM_SrcEd_GoToDefinition", captions.goToDefinition, captions.definitionLine >= 0);
    const int defLine = captions.definitionLine;
    connect(go, &QAction::triggered, this, [this, defLine] {
      if (defLine < 0) return;
      // The sidebar is invalidated only if the mark really moves to another line; the jump itself
      // happens in both cases.
      if (defLine != ScriptEd.MarkedLine) {
        ScriptEd.MarkedLine = defLine;
        InvalidateEditorSidebar();
      }
      GoToLine(defLine);
    });
    menu.addSeparator();
    QAction* copy = menu.addAction("&Copy");
    copy->setObjectName("PM_SrcEd_Copy");
    copy->setEnabled(editor_->textCursor().hasSelection());
    connect(copy, &QAction::triggered, editor_, &QPlainTextEdit::copy);
    QAction* paste = menu.addAction("&Paste");
    paste->setObjectName("PM_SrcEd_Paste");
    paste->setEnabled(editor_->canPaste());
    connect(paste, &QAction::triggered, editor_, &QPlainTextEdit::paste);
    // With this hook set, the menu is handed over instead of being shown. It lives on the stack of
    // this handler, so the hook must be done with it before it returns.
    if (onEditorMenu) {
      onEditorMenu(&menu);
      return;
    }
    menu.exec(editor_->mapToGlobal(pos));
  });

  watchMenu_ = new QMenu(this);
  watchMenu_->setObjectName("PM_DebugWatchTable");
  // Wraps each change to the watch list: first the change, then the request to redraw the table,
  // then word to the owner, who thus sees the list in its new state.
  auto watchAction = [this](const char* name, const char* caption, std::function<void()> action) {
    QAction* a = watchMenu_->addAction(QString::fromLatin1(caption));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, action] {
      action();
      debugger_.refresh[DV_WATCHES] = true;
      if (onWatchesChanged) onWatchesChanged();
    });
  };
  // The name is read when the item is chosen, not when the menu is built, so it is the entry of
  // the latest click in the pane.
  watchAction("PM_WatchTab_DeleteEntry", "&Delete entry",
              [this] { ScriptWatch_Delete(debugger_.watchClickName.c_str()); });
  watchAction("PM_WatchTab_HideEntry", "H&ide entry",
              [this] { ScriptWatch_SetHidden(debugger_.watchClickName.c_str(), true); });
  watchAction("PM_WatchTab_ShowEntry", "&Show entry",
              [this] { ScriptWatch_SetHidden(debugger_.watchClickName.c_str(), false); });
  watchAction("PM_WatchTab_DeleteAll", "Delete &All entries", [] { ScriptWatch_DeleteAll(); });
  // Comes last because it adds to the script, watch, pane and sidebar menus, which must all exist
  // by then.
  WireMenus();
}

void TScriptEdFrame::OpenHelpTopic(int topic) {
  if (openHelpTopic) openHelpTopic(topic);
}

void TScriptEdFrame::WireMenus() {
  // The help menu behind the help button.
  helpMenu_ = new QMenu(this);
  helpMenu_->setObjectName("PM_Help");
  for (const ScriptHelpItem& item : ScriptHelpItems) {
    QAction* a = helpMenu_->addAction(QString::fromUtf8(item.caption));
    a->setObjectName(item.name);
    const int topic = item.topic;
    connect(a, &QAction::triggered, this, [this, topic] { OpenHelpTopic(topic); });
  }
  connect(Button("Btn_Help"), &QAction::triggered, this, [this] { helpMenu_->popup(QCursor::pos()); });
  connect(sidebarMenu_->findChild<QAction*>("PM_HelpOnSidebar"), &QAction::triggered, this,
          [this] { OpenHelpTopic(HELP_TOPIC_SIDEBAR); });

  // The script menu's fonts and the target's capacities (captions made as the menu opens).
  QAction* save = scriptMenu_->findChild<QAction*>("MI_SaveDebuggerDisplay");
  // Inserts before the save item, so that item stays below the fonts and capacities. The caption
  // is empty until PrepareScriptMenu fills it in.
  auto fontItem = [this, save](const char* name, bool debugger) {
    auto* a = new QAction(scriptMenu_);
    a->setObjectName(name);
    a->setProperty("Tag", TAG_NO_TRANSLATE);
    scriptMenu_->insertAction(save, a);
    connect(a, &QAction::triggered, this, [this, debugger] { SelectFont(debugger); });
  };
  fontItem("MI_SelectFontForSource", false);
  fontItem("MI_SelectFontForDebugger", true);
  auto* capabilities = new QMenu(QStringLiteral("Target capabilities (concerning scripts)"), scriptMenu_);
  capabilities->setObjectName("MI_TargetScriptCapabilities");
  scriptMenu_->insertMenu(save, capabilities);
  // PrepareScriptMenu finds these items by the same names; a name that differs there would leave
  // its line empty.
  for (const char* name : {"MI_NumScriptVariables", "MI_MaxSourcecodeSize", "MI_MaxBytecodeSize"}) {
    QAction* a = capabilities->addAction(QString());
    a->setObjectName(name);
    a->setEnabled(false);   // information only: there is nothing to do when it is clicked
    a->setProperty("Tag", TAG_NO_TRANSLATE);
  }
  scriptMenu_->insertSeparator(save);
  // Made in the language of the moment each time the menu opens (empty until then).
  connect(scriptMenu_, &QMenu::aboutToShow, this, [this] { PrepareScriptMenu(); });

  // The symbol table's pop-up.
  symbolMenu_ = new QMenu(this);
  symbolMenu_->setObjectName("PM_DebugSymTabValue");
  auto symbolItem = [this](const char* name, const char* caption, std::function<void()> action) {
    QAction* a = symbolMenu_->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, action);
  };
  symbolItem("MI_DebugSym_ShowValueAsWatch", "&Show value in watch list", [this] {
    // The owner hears of it only if the call reports that it did something.
    if (debugger_.ShowSymbolValueAsWatch() && onWatchesChanged) onWatchesChanged();
  });
  symbolItem("MI_DebugSym_Switch2Watches", "Switch to the &watch list", [this] { debugger_.SwitchToWatches(); });
  symbolItem("MI_DebugSym_Help", "&Help", [this] { OpenHelpTopic(HELP_TOPIC_SYMBOL_TABLE); });

  // The watch list's pop-up: entries from the symbol table, help.
  QAction* append = watchMenu_->addAction(QStringLiteral("Append more entries from S&ymbol Table .."));
  append->setObjectName("PM_WatchTab_AddFromSymbolTable");
  connect(append, &QAction::triggered, this, [this] { debugger_.AppendFromSymbolTable(); });
  QAction* watchHelp = watchMenu_->addAction(QStringLiteral("&Help"));
  watchHelp->setObjectName("PM_WatchTab_Help");
  connect(watchHelp, &QAction::triggered, this, [this] { OpenHelpTopic(HELP_TOPIC_WATCH_LIST); });

  // The pane's default pop-up: find, copy, help; Ctrl+F in the pane.
  QAction* search = new QAction(QStringLiteral("&Search"), paneMenu_);
  search->setObjectName("PM_DebuggerText_FindString");
  // Goes in front of the first item. value(0) gives null for an empty menu, and insertAction then
  // simply appends.
  paneMenu_->insertAction(paneMenu_->actions().value(0), search);
  connect(search, &QAction::triggered, this, [this] { OpenFindDialog(1); });
  QAction* paneHelp = paneMenu_->addAction(QStringLiteral("&Help"));
  paneHelp->setObjectName("PM_DebuggerText_Help");
  connect(paneHelp, &QAction::triggered, this, [this] { OpenHelpTopic(HELP_TOPIC_DEBUGGING); });
  // WidgetShortcut limits the key to the widget that has the focus. That lets the pane and the
  // editor both use Ctrl+F without Qt finding the key ambiguous, and it decides which text is
  // searched.
  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), memDebug_);
  find->setContext(Qt::WidgetShortcut);
  connect(find, &QShortcut::activated, this, [this] { OpenFindDialog(1); });
  auto* findInEditor = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), editor_);
  findInEditor->setContext(Qt::WidgetShortcut);
  connect(findInEditor, &QShortcut::activated, this, [this] { OpenFindDialog(0); });

  // Stop's slow-highlighting question and the disassembly's please-wait window.
  debugger_.askHighlightOff = [this](const std::string& question) {
    return QMessageBox::question(this, Language() == 49 ? QString::fromUtf8("Script-Editor") : "Script Editor",
                                 QString::fromUtf8(question.c_str()),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
}

void TScriptEdFrame::PrepareScriptMenu() {
  ScriptMenuCaptions c = MakeScriptMenuCaptions(Language(), settings_.fontName, settings_.fontSize,
                                                settings_.debuggerFontName, settings_.debuggerFontSize);
  // A name that isn't in the menu is passed over instead of being used as null.
  auto set = [this](const char* name, const std::string& text) {
    if (QAction* a = scriptMenu_->findChild<QAction*>(name)) a->setText(QString::fromUtf8(text.c_str()));
  };
  set("MI_NumScriptVariables", c.variables);
  set("MI_MaxSourcecodeSize", c.sourceSize);
  set("MI_MaxBytecodeSize", c.bytecodeSize);
  set("MI_SelectFontForSource", c.sourceFont);
  set("MI_SelectFontForDebugger", c.debuggerFont);
}

void TScriptEdFrame::FontsChanged() {
  // Has to come first: it gives the debugger the new font name and size, which the refreshed view
  // is then made with.
  ApplySettings();
  debugger_.RequestViewRefresh();
  RefreshEditorText();
  editor_->Sidebar()->update();
}

void TScriptEdFrame::SelectFont(bool debugger) {
  QFont font = debugger ? memDebug_->font() : editor_->font();
  const QString title = QString::fromUtf8(
      debugger ? DebugText(Language(), "Select font for debugger", "Schriftart f\xC3\xBCr Debugger w\xC3\xA4hlen")
               : DebugText(Language(), "Select font for sourcecode", "Schriftart f\xC3\xBCr Quelltext w\xC3\xA4hlen"));
  bool ok = false;
  // With the hook set, it may change the font it is handed and says whether it was accepted.
  // Otherwise ok comes from Qt's dialog, and a cancelled choice leaves settings and fonts
  // untouched.
  if (fontDialog) ok = fontDialog(&font, title);
  else font = QFontDialog::getFont(&ok, font, this, title, QFontDialog::MonospacedFonts);
  if (!ok) return;
  std::string name = font.family().toStdString().substr(0, 80);
  // Qt reports -1 points for a font whose size was given in pixels. The default of 11 for the pane
  // or 10 for the editor is stored then, so the settings don't receive a negative size.
  const int size = font.pointSize() > 0 ? font.pointSize() : (debugger ? 11 : 10);
  if (debugger) {
    settings_.debuggerFontName = name;
    settings_.debuggerFontSize = size;
    memDebug_->setFont(EditorFont(name, size, 11));
    debugger_.fontName = memDebug_->font().family().toStdString();
    debugger_.fontSize = memDebug_->font().pointSize();
    debugger_.RequestViewRefresh();
  } else {
    settings_.fontName = name;
    settings_.fontSize = size;
    editor_->setFont(EditorFont(name, size, 10));
    core_.lineHeight = editor_->LineHeight();
    // Loads the text again with caret and scroll position kept, after the line height for the new
    // font has reached core_.
    RefreshEditorText();
    editor_->Sidebar()->update();
  }
  if (onEditorSettingsChanged) onEditorSettingsChanged();
}

std::string TScriptEdFrame::AskFile(const char* title, const char* filter, bool save, const char* proposal) {
  // Noted before the hook is asked, so the proposed name can be read afterwards even if no dialog
  // was shown.
  lastFileProposal = proposal ? proposal : "";
  if (fileDialog) return fileDialog(title, filter, save);
  QString start = QString::fromStdString(lastFileProposal);
  QString path = save ? QFileDialog::getSaveFileName(this, title, start, filter)
                      : QFileDialog::getOpenFileName(this, title, start, filter);
  // A cancelled dialog gives an empty path, which the callers here take as a sign to do nothing.
  return path.toStdString();
}

void TScriptEdFrame::StopScript() {
  // Asks for the state of the keyboard at this moment, not the one at the last event Qt has
  // handled.
  const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
  debugger_.StopScript(shift);
  if (core_.highlightSetting) {
    // Caret and scroll position are saved because the text is loaded again below. Only the start
    // of a selection is kept, so a selection ends up as a caret at its beginning.
    QTextCursor c = editor_->textCursor();
    const int start = c.selectionStart();
    const int scroll = editor_->verticalScrollBar()->value();
    if (HighlightSlowState == 1) HighlightSlowState = 0;
    core_.CopyEditorTextFromScriptBuffer(1);
    c = editor_->textCursor();
    c.setPosition(std::min(start, editor_->document()->characterCount() - 1));
    editor_->setTextCursor(c);
    // Comes after setTextCursor, which may scroll to show the caret and would otherwise undo the
    // old position.
    editor_->verticalScrollBar()->setValue(scroll);
    if (debugger_.OfferHighlightOff(Language())) {
      settings_.syntaxHighlight = 0;
      highlighter_->enabled = false;
      RefreshEditorText();
      if (onEditorSettingsChanged) onEditorSettingsChanged();
    }
  }
}

void TScriptEdFrame::GoToLine(int line) {
  if (line < 0) return;
  debugger_.disasmRefreshRequest = true;
  ScrollEditorToLine(line);
  // Called directly because Qt sends no signal when the caret already stands at the start of this
  // line, and the status line would keep its old text.
  core_.ShowCaretPosition();
}

void TScriptEdFrame::ShowPane(bool visible) {
  memDebug_->setVisible(visible);
  // Only after the pane is visible, since a splitter gives a hidden widget no room. If the stored
  // width doesn't fit, the splitter's own division stays.
  if (visible) SetDebuggerWidth(settings_.debuggerWidth);
}

void TScriptEdFrame::SelectViewItem(int item) {
  // Holds back the list's signals until the function ends, so a view change made by the debugger
  // isn't reported as a new one.
  const QSignalBlocker block(viewList_);
  viewList_->setCurrentIndex(item);
}

void TScriptEdFrame::SetPaneRtf(const std::string& rtf, bool keepPlace) {
  // Read before the document is replaced, as both scroll bars and the caret lose their old values
  // with the text.
  const int scroll = memDebug_->verticalScrollBar()->value();
  const int hscroll = memDebug_->horizontalScrollBar()->value();
  const int position = memDebug_->textCursor().position();
  // Painting is held off until text, caret and scroll position fit together again; otherwise each
  // refresh would show a jump to the top.
  memDebug_->setUpdatesEnabled(false);
  RTF_ReadIntoDocument(rtf, memDebug_->document());
  if (keepPlace) {
    QTextCursor c(memDebug_->document());
    // The new text can be shorter, so the old position is limited to the last valid one. The
    // scroll bars come after the caret, because setting the caret can move them.
    c.setPosition(std::min(position, memDebug_->document()->characterCount() - 1));
    memDebug_->setTextCursor(c);
    memDebug_->verticalScrollBar()->setValue(scroll);
    memDebug_->horizontalScrollBar()->setValue(hscroll);
  }
  memDebug_->setUpdatesEnabled(true);
}

void TScriptEdFrame::SetPanePlain(const std::string& text) {
  // Reads up to the first zero byte. The end of the text is then brought into view, where
  // SetPaneRtf can keep the old place instead.
  memDebug_->setPlainText(QString::fromLocal8Bit(text.c_str()));
  memDebug_->moveCursor(QTextCursor::End);
  memDebug_->ensureCursorVisible();
}

void TScriptEdFrame::SelectPaneRange(int start, int length) {
  // The table counts two characters per line break; the document counts one.
  QTextBlock block = memDebug_->document()->begin();
  // block.length() already contains one character for the break, so the second one is added by
  // hand. For the lines "ab" and "cde" and start 5, the first line counts 4 but takes up 3, and
  // the remaining 1 leads to position 4, the "d".
  int position = 0, counted = 0;
  while (block.isValid() && counted + block.length() + 1 <= start) {
    counted += block.length() + 1;
    position += block.length();
    block = block.next();
  }
  position += start - counted;
  QTextCursor c(memDebug_->document());
  const int last = memDebug_->document()->characterCount() - 1;
  c.setPosition(std::min(position, last));
  // The length is added as it stands, without allowing for line breaks, so the range is taken to
  // lie within one line. Both ends stop at the end of the document.
  c.setPosition(std::min(position + length, last), QTextCursor::KeepAnchor);
  memDebug_->setTextCursor(c);
  memDebug_->ensureCursorVisible();
}

int TScriptEdFrame::PaneFirstVisibleLine() {
  return memDebug_->cursorForPosition(QPoint(2, 2)).blockNumber();
}

void TScriptEdFrame::PaneCaretLineCol(int* line, int* column) {
  QTextCursor c = memDebug_->textCursor();
  *line = c.blockNumber();
  *column = c.selectionStart() - c.block().position();
}

void TScriptEdFrame::SetPanePosition(int firstLine, int caretLine, int caretColumn) {
  QTextBlock first = memDebug_->document()->findBlockByNumber(firstLine);
  if (first.isValid()) {
    // The scroll bar of a QTextEdit counts pixels, unlike the editor's, so the line has to be
    // turned into its height within the document first.
    const int y = int(memDebug_->document()->documentLayout()->blockBoundingRect(first).top());
    memDebug_->verticalScrollBar()->setValue(y);
  }
  QTextBlock caret = memDebug_->document()->findBlockByNumber(caretLine);
  if (caret.isValid()) {
    QTextCursor c(caret);
    // length() includes the line break, hence the 1 taken off: a column beyond a line that has
    // become shorter lands at its end.
    c.setPosition(caret.position() + std::min(caretColumn, caret.length() - 1));
    // setTextCursor scrolls to the caret, but the first visible line set above should stay, so the
    // bar is put back afterwards.
    const int scroll = memDebug_->verticalScrollBar()->value();
    memDebug_->setTextCursor(c);
    memDebug_->verticalScrollBar()->setValue(scroll);
  }
}

int TScriptEdFrame::PaneCharsPerLine() {
  QFontMetrics metrics(memDebug_->font());
  int w = metrics.horizontalAdvance('W');
  // A font that reports less than 5 pixels for a W is calculated with 7. A viewport 616 wide with
  // a W of 10 gives (616 - 16) / 10 - 1 = 59 characters; one 100 wide would give 7 and is raised
  // to 20.
  if (w < 5) w = 7;
  return std::clamp((memDebug_->viewport()->width() - 16) / w - 1, 20, 1024);
}

// Turns the mouse position into line, column and link state and lets PaneMouseDown decide what the
// click means. The frame then opens at most one of the four pop-ups, and the caller gets the
// decision back.
PaneClick TScriptEdFrame::PaneClickAt(QPoint pos, bool leftButton) {
  QTextCursor c = memDebug_->cursorForPosition(pos);
  const int line = c.blockNumber();
  const int column = c.position() - c.block().position();
  QTextCursor at(c);
  // charFormat describes the character before the cursor, so a copy moves one on to get the format
  // of the character under the mouse. At the end of a line it stays, or it would slip into the
  // next one.
  if (!at.atBlockEnd()) at.movePosition(QTextCursor::NextCharacter);
  const QTextCharFormat format = at.charFormat();
  // Underlined text counts as a link too, even if the document holds no anchor for it.
  const bool onLink = format.isAnchor() || format.fontUnderline();
  const std::string text = c.block().text().toLocal8Bit().toStdString();
  PaneClick click = debugger_.PaneMouseDown(line, text, column, onLink, leftButton);
  if (click.popupWatch) {
    // The caption names the entry clicked, so it is made again for each opening, after
    // PaneMouseDown has run.
    watchMenu_->findChild<QAction*>("PM_WatchTab_DeleteEntry")
        ->setText(QString::fromUtf8(Language() == 49 ? "&L\xC3\xB6sche Eintrag '%1'" : "&Delete entry '%1'")
                      .arg(QString::fromStdString(debugger_.watchClickName)));
    watchMenu_->popup(memDebug_->viewport()->mapToGlobal(pos));
  } else if (click.popupSymbol) {
    symbolMenu_->popup(memDebug_->viewport()->mapToGlobal(pos));
  } else if (click.popupTrace) {
    traceMenu_->TraceClickCanId = int32_t(debugger_.traceClickCanId);
    traceMenu_->language = Language();
    traceMenu_->popup(memDebug_->viewport()->mapToGlobal(pos));
  } else if (click.popupDefault) {
    paneMenu_->popup(memDebug_->viewport()->mapToGlobal(pos));
  }
  return click;
}

bool TScriptEdFrame::eventFilter(QObject* watched, QEvent* event) {
  // A double click on the status line goes to the line its message is about.
  if (event->type() == QEvent::MouseButtonDblClick &&
      (watched->objectName() == "StatusBar" || (watched->parent() && watched->parent()->objectName() == "StatusBar"))) {
    // Negative means the message belongs to no line. The double click is used up in either case.
    if (StatusMessageLine >= 0) ScrollEditorToLine(StatusMessageLine);
    return true;
  }
  if (watched == memDebug_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Remembered before the click is handled, because the click itself may switch the view, and
    // the comparison below needs the old one.
    const int view = debugger_.currentView;
    PaneClick click = PaneClickAt(mouse->position().toPoint(), mouse->button() == Qt::LeftButton);
    // A click that switched the view keeps the selection the new view made.
    return click.handled && debugger_.currentView != view;
  }
  if (watched == editor_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Insert) {
      // core_ holds the mode and the editor follows it, so the typing, the Tab key and the status
      // line agree on it.
      core_.overwriteMode = !core_.overwriteMode;
      editor_->setOverwriteMode(core_.overwriteMode);
      core_.ShowCaretPosition();
      return true;
    }
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      ++updateLock_;
      QTextCursor c = editor_->textCursor();
      // The selected text is kept: Tab works from the caret alone and doesn't replace a selection.
      c.clearSelection();
      const int column = c.position() - c.block().position();
      const int before = settings_.tabWidth;
      // TabKey gets the tab width by address and may change it, which is why it is compared
      // afterwards and the owner told. The lock goes down again before the blanks are inserted, so
      // that those count as an edit.
      TabKeyResult r = TabKey(column, &settings_.tabWidth, key->key() == Qt::Key_Backtab, core_.overwriteMode != 0,
                              settings_.classicTabKey != 0);
      if (before != settings_.tabWidth && onTabWidthChanged) onTabWidthChanged(settings_.tabWidth);
      --updateLock_;
      if (r.blanks > 0) {
        c.insertText(QString(r.blanks, ' '));   // an edit like any other typed text
      } else {
        // No blanks to insert means moving to a column. With a line of 5 characters and column 8,
        // insert mode adds 3 blanks and the caret stands at 8; overwrite mode leaves the text
        // alone and the caret stops at 5.
        const int length = c.block().length() - 1;
        if (r.column > length) {
          c.movePosition(QTextCursor::EndOfBlock);
          if (!core_.overwriteMode) c.insertText(QString(r.column - length, ' '));
        }
        c.setPosition(c.block().position() + std::min(r.column, c.block().length() - 1));
      }
      editor_->setTextCursor(c);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

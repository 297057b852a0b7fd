#include "debug/gui/script_ed_frame.h"

#include "debug/gui/rich_edit_helpers.h"

#include <QApplication>
#include <QCheckBox>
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
#include <QTextBlock>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "debug/rtf_buffer.h"
#include "debug/script_editor_text.h"
#include "debug/script_highlight.h"
#include "shell/gui/form_translation.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_host.h"

namespace {
TScriptEdFrame* theFrame;

std::string EditorTextOfFrame() { return theFrame ? theFrame->EditorText() : ScriptEditorText.text; }

class SidebarWidget : public QWidget {
 public:
  explicit SidebarWidget(ScriptCodeEdit* editor) : QWidget(editor), editor_(editor) { setMouseTracking(true); }
  QSize sizeHint() const override { return QSize(editor_->SidebarWidthPixels(), 0); }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->PaintSidebar(event); }
  void mousePressEvent(QMouseEvent* event) override {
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
  bool bad = name.empty() || name[0] == ' ' || (name[0] >= 'a' && name[0] <= 'z') || size < 6;
  QFont f(QString::fromStdString(bad ? std::string("Courier New") : name.substr(0, 80)));
  f.setPointSize(bad ? fallbackSize : size);
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  return f;
}

QString ToEditor(const std::string& bytes) {
  QString s = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}
}  // namespace

// ------------------------------------------------------------------------------------------------
ScriptCodeEdit::ScriptCodeEdit(QWidget* parent) : QPlainTextEdit(parent), sidebar_(new SidebarWidget(this)) {
  setObjectName("Editor");
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateMargins(); });
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    if (dy) sidebar_->scroll(0, dy);
    else sidebar_->update(0, rect.y(), sidebar_->width(), rect.height());
  });
  UpdateMargins();
}

int ScriptCodeEdit::SidebarWidthPixels() const {
  QFontMetrics m(font());
  return SidebarWidth(blockCount(), [&](const char* s) { return m.horizontalAdvance(QString::fromLatin1(s)); });
}

int ScriptCodeEdit::LineHeight() const {
  int h = QFontMetrics(font()).lineSpacing();
  return h < 4 ? 4 : h;
}

void ScriptCodeEdit::UpdateMargins() {
  setViewportMargins(SidebarWidthPixels(), 0, 0, 0);
  QRect cr = contentsRect();
  sidebar_->setGeometry(QRect(cr.left(), cr.top(), SidebarWidthPixels(), cr.height()));
}

void ScriptCodeEdit::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  UpdateMargins();
}

void ScriptCodeEdit::wheelEvent(QWheelEvent* event) {
  int lines = WheelScrollLines(event->angleDelta().y());
  verticalScrollBar()->setValue(verticalScrollBar()->value() + lines);
  event->accept();
}

void ScriptCodeEdit::mouseMoveEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseMoveEvent(event);
  QTextCursor c = cursorForPosition(event->position().toPoint());
  if (onEditorMove) onEditorMove(c.blockNumber(), c.positionInBlock());
}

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

int ScriptCodeEdit::LineAtSidebarY(int y) const {
  QTextBlock first = firstVisibleBlock();
  int top = int(blockBoundingGeometry(first).translated(contentOffset()).top());
  int h = LineHeight();
  return SidebarLineAt(y - top, first.blockNumber() * h, h);
}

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
    SidebarLineMarks marks = SidebarMarksOf(line);
    if (marks.marked) p.fillRect(QRect(0, top, width, h), QColor(192, 255, 192));
    p.setPen(Qt::black);
    p.drawText(QRect(qHalf, top, width - qHalf, h), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(SidebarNumberText(line)));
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
    p.setRenderHint(QPainter::Antialiasing, false);
    top += h;
    block = block.next();
  }
}

// ------------------------------------------------------------------------------------------------
void ScriptSyntaxHighlighter::highlightBlock(const QString& text) {
  if (!enabled || text.isEmpty()) return;
  const int line = currentBlock().blockNumber();
  QByteArray bytes = text.toLatin1();
  uint32_t flags = 0;
  if (const ScriptLineMapEntry* e = ScriptLineMapEntryAt(line)) flags = e->runFlags;
  QColor background;
  if (flags & SLR_MARK2) background = QColor(255, 255, 0);
  else if (flags & SLR_MARK) background = QColor(192, 192, 192);
  WalkScriptLineTokens(bytes.constData(), int(bytes.size()), line, 0, [&](int cls, int start, int length, int) {
    const ScriptTokenStyle& s = ScriptTokenStyleOf(cls);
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
    : QWidget(parent), editor_(nullptr), highlighter_(nullptr), core_(this) {
  setObjectName("ScriptEdFrame1");
  ++updateLock_;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName("ToolBar1");
  struct ButtonDef { const char* name; const char* caption; const char* hint; };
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
  for (const ButtonDef& b : buttons) {
    QAction* a = toolBar_->addAction(QString::fromLatin1(b.caption));
    a->setObjectName(b.name);
    if (*b.hint) a->setToolTip(QString::fromLatin1(b.hint));
  }
  layout->addWidget(toolBar_);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName("Splitter1");
  splitter_->setHandleWidth(4);
  editor_ = new ScriptCodeEdit(splitter_);
  memDebug_ = new QTextEdit(splitter_);
  memDebug_->setObjectName("Mem_Debug");
  memDebug_->setReadOnly(true);
  memDebug_->setLineWrapMode(QTextEdit::NoWrap);
  splitter_->addWidget(editor_);
  splitter_->addWidget(memDebug_);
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
    panels_[i]->setSizePolicy(i < 2 ? QSizePolicy::Fixed : QSizePolicy::Ignored, QSizePolicy::Preferred);
    panels_[i]->setProperty("Tag", TAG_NO_TRANSLATE);   // texts made anew at each use
    status->addWidget(panels_[i], i == 2 ? 1 : 0);
  }
  layout->addWidget(status);

  highlighter_ = new ScriptSyntaxHighlighter(editor_->document());

  sidebarMenu_ = new QMenu(this);
  sidebarMenu_->setObjectName("PM_Sidebar");
  struct MenuDef { const char* name; const char* caption; };
  const MenuDef items[] = {{"PM_ToggleBreakpoint", "Toggle Breakpoint"},
                           {"PM_ConditionalBreakpoint", "Define Conditional Breakpoint"},
                           {"PM_ClearBeenHereMarkers", "Clear '&been-here' markers"},
                           {"PM_RemoveAllBreakpoints", "Remove all &breakpoints"},
                           {nullptr, nullptr},
                           {"MI_ShowExecutionPoint", "Show execution point"},
                           {"MI_ShowFirstError", "Show first error"},
                           {"MI_ShowNextError", "Show next error (or warning)"},
                           {nullptr, nullptr},
                           {"PM_HelpOnSidebar", "&Help"}};
  for (const MenuDef& m : items) {
    if (!m.name) {
      sidebarMenu_->addSeparator();
      continue;
    }
    QAction* a = sidebarMenu_->addAction(QString::fromLatin1(m.caption));
    a->setObjectName(m.name);
  }
  connect(sidebarMenu_->findChild<QAction*>("PM_ToggleBreakpoint"), &QAction::triggered, this,
          [this] { core_.SidebarClick(core_.sidebarClickLine, true); });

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
  connect(editor_->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (updateLock_ || (removed == 0 && added == 0)) return;
    ScriptEditorTextEdited();
  });
  connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] { core_.ShowCaretPosition(); });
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
  connect(Button("Btn_Help"), &QAction::triggered, this, [this] { OpenHelpForKeyword(core_.helpKeyword); });
  Button("Btn_DebugViewBack")->setEnabled(false);
  Button("Btn_DebugViewForward")->setEnabled(false);

  ApplySettings();
  theFrame = this;
  ScriptEditorTextSource = EditorTextOfFrame;
  --updateLock_;
}

TScriptEdFrame::~TScriptEdFrame() {
  if (theFrame == this) {
    theFrame = nullptr;
    ScriptEditorTextSource = nullptr;
  }
}

QAction* TScriptEdFrame::Button(const char* name) const { return toolBar_->findChild<QAction*>(name); }

void TScriptEdFrame::ApplySettings() {
  editor_->setFont(EditorFont(settings_.fontName, settings_.fontSize, 10));
  editor_->setTabStopDistance(QFontMetricsF(editor_->font()).horizontalAdvance(' ') * 3);
  memDebug_->setFont(EditorFont("Courier New", 11, 11));
  core_.highlightSetting = settings_.syntaxHighlight;
  core_.lineHeight = editor_->LineHeight();
  SetDebuggerWidth(settings_.debuggerWidth);
}

bool TScriptEdFrame::SetDebuggerWidth(int width) {
  int frameWidth = splitter_->width() > 0 ? splitter_->width() : this->width();
  if (!(width > 100 && width < frameWidth - 100)) return false;
  ++updateLock_;
  splitter_->setSizes({frameWidth - width - splitter_->handleWidth(), width});
  --updateLock_;
  return true;
}

int TScriptEdFrame::StoreAndCompileEditorText() {
  int stored = core_.StoreAndCompileEditorText();
  if (stored && highlighter_->enabled) highlighter_->rehighlight();
  return stored;
}

void TScriptEdFrame::RefreshEditorText() {
  QTextCursor c = editor_->textCursor();
  int start = c.selectionStart(), end = c.selectionEnd();
  int scroll = editor_->verticalScrollBar()->value();
  core_.RefreshEditorText();
  c = editor_->textCursor();
  int length = editor_->document()->characterCount() - 1;
  c.setPosition(std::min(start, length));
  c.setPosition(std::min(end, length), QTextCursor::KeepAnchor);
  editor_->setTextCursor(c);
  editor_->verticalScrollBar()->setValue(scroll);
}

int TScriptEdFrame::HandleMainWindowKey(int key) {
  switch (key) {
    case Qt::Key_F1:
    case Qt::Key_F3:
      if (core_.helpKeyword.empty()) return 0;
      OpenHelpForKeyword(core_.helpKeyword);
      return 1;
    default:
      return 0;   // the run commands (F7, F8, F9) come with the debugger
  }
}

int TScriptEdFrame::OpenHelpForKeyword(const std::string& word) {
  QUrl url = ScriptHelpUrl(settings_.helpBase, settings_.language, word);
  if (url.isEmpty()) return 0;
  core_.SetStatus(2, "Launching HTML browser for help on '" + url.fragment().toStdString() + "'");
  repaint();
  return QDesktopServices::openUrl(url) ? 1 : 0;   // the desktop's URL opener, never a shell
}

void TScriptEdFrame::ScrollEditorToLine(int line) {
  QTextBlock block = editor_->document()->findBlockByNumber(line);
  if (!block.isValid()) return;
  QTextCursor c(block);
  editor_->setTextCursor(c);
  editor_->centerCursor();
}

bool TScriptEdFrame::FindNext(const QString& what, bool matchCase, bool wholeWord) {
  std::string text = editor_->toPlainText().toLatin1().toStdString();
  QTextCursor c = editor_->textCursor();
  int from = c.hasSelection() ? c.selectionEnd() : 0;
  auto ask = [this](const std::string& q) {
    QString question = QString::fromLatin1(q.c_str());
    if (askRestart) return askRestart(question);
    return QMessageBox::question(this, QString(), question, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  int at = FindWithRestart(text, what.toLatin1().toStdString(), from, matchCase, wholeWord, ask);
  if (at < 0) return false;
  c.setPosition(at);
  c.setPosition(at + int(what.size()), QTextCursor::KeepAnchor);
  editor_->setTextCursor(c);
  editor_->ensureCursorVisible();
  editor_->setFocus();
  return true;
}

void TScriptEdFrame::OpenFindDialog() {
  auto* dialog = findChild<QDialog*>("FindDialog1");
  if (!dialog) {
    dialog = new QDialog(this);
    dialog->setObjectName("FindDialog1");
    auto* row = new QHBoxLayout(dialog);
    auto* what = new QLineEdit(dialog);
    auto* matchCase = new QCheckBox("Match case", dialog);
    auto* whole = new QCheckBox("Whole word", dialog);
    auto* next = new QPushButton("Find next", dialog);
    row->addWidget(what);
    row->addWidget(matchCase);
    row->addWidget(whole);
    row->addWidget(next);
    connect(next, &QPushButton::clicked, dialog, [this, what, matchCase, whole, dialog] {
      if (!FindNext(what->text(), matchCase->isChecked(), whole->isChecked())) dialog->close();
    });
  }
  dialog->setWindowTitle("Find text in the script sourcecode");
  dialog->show();
  dialog->raise();
}

void TScriptEdFrame::PrepareSidebarMenu() {
  const int line = core_.sidebarClickLine;
  const bool german = settings_.language == 49;
  QAction* toggle = sidebarMenu_->findChild<QAction*>("PM_ToggleBreakpoint");
  toggle->setText(QString(german ? "Breakpoint in Zeile %1 umschalten" : "Toggle breakpoint in line %1").arg(line));
  toggle->setEnabled(line >= 0 && line <= 9999);
  sidebarMenu_->findChild<QAction*>("PM_ConditionalBreakpoint")->setEnabled(false);
  int first = -1;
  for (int i = 0; i < 10000 && first < 0; ++i)
    if (ScriptLineMapEntryAt(i)->status != 0) first = i;
  QAction* firstError = sidebarMenu_->findChild<QAction*>("MI_ShowFirstError");
  if (first < 0) {
    firstError->setText(german ? "Zeige ersten Fehler / Warnung (keine)" : "Show first error / warning (none)");
  } else {
    const bool warning = ScriptIsWarningCode(ScriptLineMapEntryAt(first)->status);
    const char* what = german ? (warning ? "erste Warnung" : "ersten Fehler") : (warning ? "first warning" : "first error");
    firstError->setText(QString(german ? "Zeige %1 (in Zeile %2)" : "Show %1 (in line %2)").arg(what).arg(first));
  }
  firstError->setEnabled(first >= 0);
  sidebarMenu_->findChild<QAction*>("MI_ShowNextError")->setEnabled(first >= 0);
}

// ScriptEditorSurface ----------------------------------------------------------------------------
std::string TScriptEdFrame::EditorText() {
  QString text = editor_->toPlainText();
  text.replace(QChar('\n'), QStringLiteral("\r\n"));
  return text.toLatin1().toStdString();
}

void TScriptEdFrame::SetEditorText(const std::string& text, int highlight) {
  ++updateLock_;
  highlighter_->enabled = highlight != 0;
  editor_->setPlainText(ToEditor(text));
  --updateLock_;
}

int TScriptEdFrame::LineCount() { return editor_->document()->isEmpty() ? 0 : editor_->blockCount(); }

std::string TScriptEdFrame::LineText(int line) {
  QTextBlock block = editor_->document()->findBlockByNumber(line);
  return block.isValid() ? block.text().toLatin1().toStdString() : std::string();
}

void TScriptEdFrame::CaretLineCol(int* line, int* column) { RichEdit_GetCaretLineCol(editor_, line, column); }

int TScriptEdFrame::FirstVisibleLine() { return editor_->FirstVisibleLine(); }
bool TScriptEdFrame::HasSelection() { return editor_->textCursor().hasSelection(); }

int TScriptEdFrame::PixelYOfLine(int line) {
  int top = editor_->BlockTop(line);
  return top < 0 ? -1 : top + editor_->y();
}

void TScriptEdFrame::RedrawSidebar() {
  core_.lineHeight = editor_->LineHeight();
  editor_->Sidebar()->update();
}

void TScriptEdFrame::SetHistoryButtons(bool back, bool forward) {
  Button("Btn_DebugViewBack")->setEnabled(back);
  Button("Btn_DebugViewForward")->setEnabled(forward);
}

void TScriptEdFrame::PanelChanged(int panel) {
  panels_[panel]->setText(QString::fromLatin1(core_.Panel(panel).c_str()));
}

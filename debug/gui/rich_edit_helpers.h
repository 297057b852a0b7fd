// rich_edit_helpers.h — small helpers over the tool's text views (QPlainTextEdit and QTextEdit):
// line count, the line of a character, a line's first character, selection, caret line and column,
// a line's text and pixel height, and the desktop's scale factor. Lines and columns count from 0.
#pragma once
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrl>
#include <string>

namespace rich_edit_detail {
inline QTextDocument* Doc(const QPlainTextEdit* e) { return e->document(); }
inline QTextDocument* Doc(const QTextEdit* e) { return e->document(); }
}  // namespace rich_edit_detail

template <typename Edit>
int RichEdit_GetLineCount(const Edit* e) { return rich_edit_detail::Doc(e)->blockCount(); }

template <typename Edit>
int RichEdit_LineFromChar(const Edit* e, int position) {
  return rich_edit_detail::Doc(e)->findBlock(position).blockNumber();
}

// The first character of a line; -1 when the line does not exist.
template <typename Edit>
int RichEdit_LineIndex(const Edit* e, int line) {
  QTextBlock b = rich_edit_detail::Doc(e)->findBlockByNumber(line);
  return b.isValid() ? b.position() : -1;
}

template <typename Edit>
void RichEdit_SetSelection(Edit* e, int start, int end) {
  int last = rich_edit_detail::Doc(e)->characterCount() - 1;
  QTextCursor c = e->textCursor();
  c.setPosition(qBound(0, start, last));
  c.setPosition(qBound(0, end, last), QTextCursor::KeepAnchor);
  e->setTextCursor(c);
}

template <typename Edit>
void RichEdit_GetSelection(const Edit* e, int* start, int* end) {
  QTextCursor c = e->textCursor();
  *start = c.selectionStart();
  *end = c.selectionEnd();
}

template <typename Edit>
void RichEdit_GetCaretLineCol(const Edit* e, int* line, int* column) {
  QTextCursor c = e->textCursor();
  c.setPosition(c.selectionStart());
  *line = c.blockNumber();
  *column = c.positionInBlock();
}

// An empty selection at the line's first character + column (both limited to the text).
template <typename Edit>
void RichEdit_SetCaretLineCol(Edit* e, int line, int column) {
  QTextDocument* d = rich_edit_detail::Doc(e);
  QTextBlock b = d->findBlockByNumber(qBound(0, line, d->blockCount() - 1));
  QTextCursor c(b);
  c.setPosition(b.position() + qBound(0, column, b.length() - 1));
  e->setTextCursor(c);
}

template <typename Edit>
QString RichEdit_GetLineText(const Edit* e, int line) {
  QTextBlock b = rich_edit_detail::Doc(e)->findBlockByNumber(line);
  return b.isValid() ? b.text() : QString();
}

// Pixel height of one line as the view lays it out (the font's line spacing before layout).
int RTF_GetHeightOfLineInPixels(const QPlainTextEdit* e, int line);
int RTF_GetHeightOfLineInPixels(const QTextEdit* e, int line);
double GetDesktopScaleFactor();

// The help page of the script language with a word as its anchor: dots become '_', the word is
// percent-encoded as the fragment. An empty URL when the word has fewer than 3 characters.
QUrl ScriptHelpUrl(const std::string& base, int language, const std::string& word);

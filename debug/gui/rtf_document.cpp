/*
 * Parses RTF in a single forward pass into a styled QTextDocument, a plain string, or both. Run
 * walks the bytes and sorts them into braces, control words and text; ReadControl splits off a
 * control word, Control turns it into style changes or characters, and Text writes each character
 * with the style then in force. The two entry points share this path: without a document only the
 * plain string is filled, and all cursor and link work is skipped.
 */
#include "debug/gui/rtf_document.h"

#include <QColor>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVector>
#include <cctype>
#include <cstdlib>

namespace {
// Windows-1252 in 0x80..0x9F; the rest of the upper half is Latin-1.
const char16_t kCp1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                              0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Byte 0x80 picks entry 0, the euro sign 0x20AC; 0xE4 lies outside the table and keeps its value.
// Undefined bytes become U+FFFD.
QChar FromByte(uint8_t b) { return b >= 0x80 && b < 0xA0 ? QChar(kCp1252[b - 0x80]) : QChar(char16_t(b)); }

struct Style {
  // Indexes into the colour table; 0 means no explicit colour.
  int fg = 0, bg = 0;
  bool bold = false, italic = false, underline = false;
};

// Good for one Run: the read position and the plain text are not reset. The RTF string is held by
// reference and must outlive the reader.
class Reader {
 public:
  Reader(const std::string& rtf, QTextDocument* doc) : s_(rtf), doc_(doc) {}

  void Run() {
    if (doc_) {
      doc_->clear();
      cursor_ = QTextCursor(doc_);
    }
    int depth = 0;
    int skipDepth = -1;   // inside a group that holds no text (font table, colour table)
    bool inColours = false;
    int red = 0, green = 0, blue = 0;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '{') {
        ++depth;
        ++i_;
        continue;
      }
      if (c == '}') {
        // Compared before depth drops, so the skip ends with the group that began it: with
        // \fonttbl seen at depth 2, the braces of fonts at depth 3 leave it running.
        if (depth == skipDepth) skipDepth = -1;
        if (inColours && depth <= colourDepth_) inColours = false;
        --depth;
        ++i_;
        continue;
      }
      // Raw line breaks only wrap the source; text breaks come from \par and \line.
      if (c == '\r' || c == '\n') {
        ++i_;
        continue;
      }
      if (c == '\\') {
        std::string word;
        int param = 0;
        bool hasParam = false;
        char symbol = ReadControl(&word, &param, &hasParam);
        // An ignored symbol also returns 0, but with an empty word, which matches nothing below.
        if (symbol) {
          if (skipDepth < 0 && !inColours) Text(QChar(char16_t(uint8_t(symbol))));
          continue;
        }
        if (word == "fonttbl" || word == "stylesheet" || word == "info" || word == "pict") {
          skipDepth = depth;
        } else if (word == "colortbl") {
          inColours = true;
          colourDepth_ = depth;
          colours_.clear();
        } else if (inColours) {
          if (word == "red") red = param;
          else if (word == "green") green = param;
          else if (word == "blue") blue = param;
        } else if (skipDepth < 0) {
          Control(word, param, hasParam);
        }
        continue;
      }
      ++i_;
      if (inColours) {
        if (c == ';') {
          // Each ';' closes an entry. In "\colortbl;\red255;" the first ';' stores black as entry
          // 0 and the second stores red as entry 1, which is what \cf1 selects.
          colours_.push_back(QColor(red & 255, green & 255, blue & 255));
          red = green = blue = 0;
        }
        continue;
      }
      if (skipDepth >= 0) continue;
      Text(FromByte(uint8_t(c)));
    }
    // The input may end while underlining is still on; the last link is closed here.
    EndLink();
  }

  std::string plain;

 private:
  // A control word or an escaped symbol at i_; returns the symbol (0 for a word).
  char ReadControl(std::string* word, int* param, bool* hasParam) {
    ++i_;   // the backslash
    if (i_ >= s_.size()) return 0;
    char c = s_[i_];
    if (!std::isalpha(uint8_t(c))) {
      ++i_;
      if (c == '\\' || c == '{' || c == '}') return c;
      if (c == '~') return ' ';
      return 0;   // other symbols are not written by the builder
    }
    while (i_ < s_.size() && std::isalpha(uint8_t(s_[i_])) && word->size() < 32) *word += s_[i_++];
    while (i_ < s_.size() && std::isalpha(uint8_t(s_[i_]))) ++i_;
    bool negative = false;
    if (i_ < s_.size() && s_[i_] == '-') {
      negative = true;
      ++i_;
    }
    long value = 0;
    int digits = 0;
    while (i_ < s_.size() && std::isdigit(uint8_t(s_[i_]))) {
      // Nine digits at most are added up, so the value stays within int; further digits are
      // consumed but dropped.
      if (digits < 9) value = value * 10 + (s_[i_] - '0');
      ++digits;
      ++i_;
    }
    *hasParam = digits > 0;
    *param = int(negative ? -value : value);
    if (i_ < s_.size() && s_[i_] == ' ') ++i_;   // the delimiter belongs to the word
    return 0;
  }

  void Control(const std::string& w, int p, bool hasParam) {
    if (w == "par" || w == "line") {
      Text(QChar('\n'));
    } else if (w == "tab") {
      Text(QChar('\t'));
    } else if (w == "u") {
      int code = p < 0 ? p + 65536 : p;
      Text(QChar(char16_t(code & 0xFFFF)));
      // A backslash or brace is left in place, so a missing replacement character cannot swallow
      // the next control word or upset the group depth.
      if (i_ < s_.size() && s_[i_] != '\\' && s_[i_] != '{' && s_[i_] != '}') ++i_;   // the replacement
    } else if (w == "cf") {
      style_.fg = p;
      if (style_.underline && p == 9) linkColoured_ = true;
    } else if (w == "highlight" || w == "cb") {
      style_.bg = p;
    } else if (w == "b") {
      style_.bold = !hasParam || p != 0;
    } else if (w == "i") {
      style_.italic = !hasParam || p != 0;
    } else if (w == "ul") {
      bool on = !hasParam || p != 0;
      if (on && !style_.underline) {
        linkStart_ = doc_ ? cursor_.position() : -1;
        linkColoured_ = style_.fg == 9;
      }
      if (!on && style_.underline) EndLink();
      style_.underline = on;
    } else if (w == "ulnone") {
      if (style_.underline) EndLink();
      style_.underline = false;
    } else if (w == "plain") {
      if (style_.underline) EndLink();
      style_ = Style{};
    }
  }

  QColor Colour(int index) const {
    // Index 0 and indexes beyond the table give an invalid colour, which Text leaves unset so the
    // view's default shows.
    return index >= 1 && index < colours_.size() ? colours_[index] : QColor();
  }

  void Text(QChar ch) {
    // The plain string is ASCII only: any other character becomes one '?'.
    if (ch == QChar('\n')) plain += '\n';
    else plain += ch.unicode() < 0x80 ? char(ch.unicode()) : '?';
    if (!doc_) return;
    if (ch == QChar('\n')) {
      cursor_.insertBlock();
      return;
    }
    // Built afresh for each character, so nothing carries over from the text before it.
    QTextCharFormat f;
    QColor fg = Colour(style_.fg), bg = Colour(style_.bg);
    if (fg.isValid()) f.setForeground(fg);
    if (bg.isValid()) f.setBackground(bg);
    f.setFontWeight(style_.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(style_.italic);
    f.setFontUnderline(style_.underline);
    cursor_.insertText(QString(ch), f);
  }

  // An underlined run in the link colour becomes an anchor to its own text.
  void EndLink() {
    if (!doc_ || linkStart_ < 0) return;
    int start = linkStart_;
    // Cleared before the colour test, so a run that is no link is forgotten too and a second call
    // does nothing.
    linkStart_ = -1;
    if (!linkColoured_) return;
    // A separate cursor makes the selection, leaving the writing position at the end.
    QTextCursor c(doc_);
    c.setPosition(start);
    c.setPosition(cursor_.position(), QTextCursor::KeepAnchor);
    QString target = c.selectedText();
    if (target.isEmpty()) return;
    QTextCharFormat f;
    f.setAnchor(true);
    f.setAnchorHref(target);
    // Merging adds the anchor and keeps the run's colours and underline.
    c.mergeCharFormat(f);
  }

  const std::string& s_;
  QTextDocument* doc_;
  QTextCursor cursor_;
  size_t i_ = 0;
  Style style_;
  QVector<QColor> colours_;
  int colourDepth_ = 0;
  int linkStart_ = -1;
  bool linkColoured_ = false;
};
}  // namespace

// Earlier content of the document is cleared first.
void RTF_ReadIntoDocument(const std::string& rtf, QTextDocument* document) {
  Reader r(rtf, document);
  r.Run();
}

std::string RTF_PlainText(const std::string& rtf) {
  Reader r(rtf, nullptr);
  r.Run();
  return r.plain;
}

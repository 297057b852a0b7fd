/*
 * Renders script text as coloured RTF and as an HTML page. Both renderers use the same two
 * walkers: ForEachScriptLine cuts the text into lines, and WalkScriptLineTokens has
 * GetScriptTokenClass classify a line piece by piece, so the callback gets its characters once and
 * in order. RTF goes through a small buffer that is flushed into the result string, while
 * HtmlWriter keeps track of the HTML elements still open. Both write a new style only when the
 * token class changes, and both start afresh on each line.
 */
#include "debug/script_highlight.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "debug/rtf_buffer.h"
#include "platform/safe_file.h"
#include "terminal/core/charset.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_editor_support.h"

namespace {
// The order is a priority: a class is a set of bits and the first row sharing one with it wins. A
// token flagged both STC_ERROR and STC_KEYWORD therefore gets colour 6, not 1.
const ScriptTokenStyle kStyles[] = {
    {STC_ERROR, 6, 1, 'e'},    {STC_DIRECTIVE, 12, 0, 'p'}, {STC_COMMENT, 9, 0, 'r'},
    {STC_KEYWORD, 1, 1, 'k'},  {STC_CONSTANT, 11, 0, 'c'},  {STC_UNKNOWN, 1, 0, 0},
    {STC_VARIABLE | 0x010, 1, 0, 'v'}, {STC_TYPE, 14, 0, 't'}, {STC_ROUTINE, 14, 0, 'f'},
};
const ScriptTokenStyle kPlain = {0, 15, 0, 0};

// The test for zero is needed because strchr also finds the terminating zero of its list, which
// would make a zero byte a separator.
bool IsSeparator(char c) { return c == ' ' || (c && std::strchr("()*+,-/:;<=>[]", c)); }
}  // namespace

const ScriptTokenStyle& ScriptTokenStyleOf(int cls) {
  for (const ScriptTokenStyle& s : kStyles)
    if (cls & s.mask) return s;
  return kPlain;
}

// A plain keyword gives \cf1\b1\i0 and a blank. The blank ends the last control word and is not
// shown; without it, script text that follows could be read as part of that word.
std::string SyntaxRtf_StyleText(int cls) {
  const ScriptTokenStyle& s = ScriptTokenStyleOf(cls);
  char text[32];
  std::snprintf(text, sizeof text, "\\cf%d\\b%d\\i0 ", s.rtfColour, s.bold);
  return text;
}

void ForEachScriptLine(const char* text, size_t length, const std::function<void(int, const char*, int)>& onLine) {
  if (!text) return;
  size_t i = 0;
  int line = 0;
  while (i < length) {
    size_t start = i;
    while (i < length && text[i] != '\n' && !(text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')) ++i;
    onLine(line++, text + start, int(i - start));
    // The scan stops at a CR only when LF follows, so skipping two characters cannot pass the end
    // of the text.
    if (i < length) i += text[i] == '\r' ? 2 : 1;
  }
}

// Reports class, offset, length and declaration line of each piece. The pieces join without gaps,
// which the renderers rely on to output the whole line; an empty line reports nothing.
void WalkScriptLineTokens(const char* line, int n, int lineNumber, int options,
                          const std::function<void(int, int, int, int)>& onToken) {
  if (!line || n <= 0) return;
  std::string copy(line, size_t(n));   // the classifier reads up to the terminating zero
  const char* s = copy.c_str();
  ScriptExecState* state = Script_ExecState();
  int i = 0;
  while (i < n) {
    int declLine = -1, tokenLength = 0;
    int cls = GetScriptTokenClass(state, lineNumber, &declLine, options & 1, &tokenLength, s + i, s);
    // The classifier gave no length, so the piece runs up to and including the next separator,
    // which also guarantees progress: "ab c" yields "ab" with its blank, and a separator at i
    // yields one character.
    if (tokenLength < 1) {
      int j = i;
      while (j < n && !IsSeparator(s[j])) ++j;
      if (j < n) ++j;
      if (j == i) j = i + 1;
      onToken(STC_UNKNOWN, i, j - i, -1);
      i = j;
      continue;
    }
    if (tokenLength > n - i) tokenLength = n - i;
    onToken(cls, i, tokenLength, declLine);
    i += tokenLength;
  }
}

// The execution mark outranks the other marks: highlight 7 for it, 16 for a marked line or an
// included token, 0 for none.
void SyntaxRtf_SetTokenStyle(RTF_Buffer* b, int line, int cls) {
  uint32_t flags = 0;
  if (const ScriptLineMapEntry* e = ScriptLineMapEntryAt(line)) flags = e->runFlags;
  bool exec = flags & SLR_MARK2;
  bool marked = (flags & SLR_MARK) || exec || (cls & STC_INCLUDED);
  int want = marked ? (exec ? 7 : 16) : 0;
  // Writes only a change. Going back to 0 happens only from 7 or 16, the two values set here, so a
  // highlight of another origin in the buffer is left alone.
  if (want != b->highlight && (want != 0 || b->highlight == 7 || b->highlight == 16)) {
    RTF_Printf(b, "\\highlight%d", want);
    b->highlight = want;
  }
  RTF_Printf(b, "%s", SyntaxRtf_StyleText(cls).c_str());
}

std::string SyntaxRtf_RenderScript(const char* text, size_t length, const char* fontName, int fontSize) {
  std::string out;
  char buffer[1024];
  RTF_Buffer b;
  RTF_InitBuffer(&b, buffer, sizeof buffer, &out);
  RTF_WriteHeader(&b, fontName, fontSize);
  RTF_Flush(&b);
  ForEachScriptLine(text, length, [&](int line, const char* start, int n) {
    // No class equals -1, so the first token of a line always sets its style. Without this, a line
    // starting with the class that ended the previous one would keep that line's highlight.
    int current = -1;
    WalkScriptLineTokens(start, n, line, 0, [&](int cls, int at, int len, int) {
      if (cls != current) {
        // Makes room before a style change, whose longest form, \highlight16\cf14\b0\i0 and a
        // blank, takes 24 characters.
        if (b.size - b.length < 64) RTF_Flush(&b);
        SyntaxRtf_SetTokenStyle(&b, line, cls);
        current = cls;
      }
      for (int k = 0; k < len; ++k) {
        if (b.size - b.length < 4) RTF_Flush(&b);   // long lines go out in pieces, nothing is cut
        char c = start[at + k];
        // Backslash and braces are RTF syntax and must be escaped to appear as text.
        if (c == '\\' || c == '{' || c == '}') RTF_AppendChar(&b, '\\');
        RTF_AppendChar(&b, c);
      }
    });
    RTF_Append(&b, "\\par ");
    RTF_Flush(&b);
  });
  RTF_Append(&b, "\\par }");
  RTF_Flush(&b);
  return out;
}

// ---------------------------------------------------------------------------------------------
namespace {
// Collects the page in out and remembers the open link and the open em element, with em_ holding
// the latter's letter or 0. The caller sets declLine and helpAnchor before SetTokenStyle, which
// reads them.
class HtmlWriter {
 public:
  HtmlWriter(int options, const char* helpPage) : options_(options), help_(helpPage ? helpPage : "") {}

  std::string out;
  std::string helpAnchor;
  int declLine = -1;

  void Text(const char* s, int n) {
    for (int i = 0; i < n; ++i) Char(uint8_t(s[i]));
  }
  void Char(uint8_t c) {
    switch (c) {
      case '&': out += "&amp;"; return;
      case '<': out += "&lt;"; return;
      case '>': out += "&gt;"; return;
      case '"': out += "&quot;"; return;
      default: break;
    }
    if (c < 32 && c != '\t' && c != '\r') {   // not a character of XML: the terminal's glyph instead
      char one[2] = {char(c), 0};
      uint32_t cp = c;
      int valid = 0;
      STR_DecodeChar(one, ceDOS, &cp, &valid);
      // A control character that decodes to no code of 32 or more, zero for instance, becomes the
      // replacement character.
      if (cp < 32) cp = 0xFFFD;
      char ref[16];
      std::snprintf(ref, sizeof ref, "&#x%X;", unsigned(cp));
      out += ref;
      return;
    }
    out += char(c);
  }
  // Closes an open link first, since links cannot nest. An empty address with anchor "#12" gives a
  // jump within the page. Address and anchor go through Text, so a quote or ampersand in them does
  // not break the attribute.
  void BeginLink(int classNumber, const std::string& address, const std::string& anchor) {
    EndLink();
    out += "<a href=\"";
    if (strncasecmp(address.c_str(), "www.", 4) == 0) out += "http://";
    Text(address.data(), int(address.size()));
    if (!anchor.empty()) {
      if (anchor[0] != '#') out += '#';
      Text(anchor.data(), int(anchor.size()));
    }
    out += '"';
    static const char* const kClass[] = {"", " class=\"k\"", " class=\"c\"", " class=\"t\"", " class=\"v\"", " class=\"f\""};
    if (classNumber >= 1 && classNumber <= 5) out += kClass[classNumber];
    out += '>';
    linkOpen_ = true;
  }
  void EndLink() {
    if (!linkOpen_) return;
    out += "</a>";
    linkOpen_ = false;
  }
  void EndEm() {
    if (!em_) return;
    EndLink();   // a link inside the element closes with it
    out += "</em>";
    em_ = 0;
  }
  // Option bit 1 switches the em elements on. The same letter again keeps the open element.
  void Em(char letter) {
    if (!(options_ & 1) || letter == em_) return;
    EndEm();
    out += "<em class=\"";
    out += letter;
    out += "\">";
    em_ = letter;
  }
  // The target is the anchor that ScriptToHtml writes at the start of each line when option bit 2
  // is set.
  void DeclLink(int classNumber) {
    char anchor[16];
    std::snprintf(anchor, sizeof anchor, "#%d", declLine);
    BeginLink(classNumber, "", anchor);
  }
  // The first matching bit decides, from error down to routine. A constant, type, variable or
  // routine with a known declaration line links there; otherwise a type links to the help page and
  // the others get an em element.
  void SetTokenStyle(int cls) {
    if (!(cls & STC_KEYWORD)) EndLink();
    // The link branches below do not close an em element, so a type following a comment would stay
    // inside the comment's element.
    if (em_ == 'r' && !(cls & STC_COMMENT)) EndEm();
    if (cls & STC_ERROR) Em('e');
    else if (cls & STC_DIRECTIVE) Em('p');
    else if (cls & STC_COMMENT) Em('r');
    else if (cls & STC_KEYWORD) {
      if (options_ & 2) BeginLink(1, help_, helpAnchor);
      else Em('k');
    } else if (cls & STC_CONSTANT) {
      if (declLine >= 0) DeclLink(2);
      else Em('c');
    } else if (cls & STC_TYPE) {
      if (declLine >= 0) DeclLink(3);
      else BeginLink(3, help_, helpAnchor);
    } else if (cls & (STC_VARIABLE | 0x010)) {
      if (declLine >= 0) DeclLink(4);
      else Em('v');
    } else if (cls & STC_ROUTINE) {
      if (declLine >= 0) DeclLink(5);
      else Em('f');
    } else {
      EndEm();
    }
  }
  bool LinkOpen() const { return linkOpen_; }

 private:
  int options_;
  std::string help_;
  bool linkOpen_ = false;
  char em_ = 0;
};

const char* const kHtmlHead[] = {
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">",
    "<head>",
    "  <META http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\" />",
    " <title>Script sourcecode</title>",
    "<style type=\"text/css\">",
    " a:link { color:blue; text-decoration:underline}",
    " a:visited { color:purple; text-decoration:underline}",
    " a:hover { color:navy; text-decoration:underline}",
    " a:active { color:blue; text-decoration:underline}",
};

void WriteHtmlHead(std::string& out) {
  for (const char* line : kHtmlHead) {
    out += line;
    out += "\r\n";
  }
  struct LinkClass { char letter; const char* colour; bool bold; };
  // The letters must match those in BeginLink's kClass, or the links lose their colours.
  const LinkClass classes[] = {{'k', "black", true}, {'c', "green", true}, {'t', "navy", true},
                               {'v', "teal", false}, {'f', "maroon", false}};
  char line[160];
  for (const LinkClass& c : classes) {
    std::snprintf(line, sizeof line, " a.%c:link { color:%s; %stext-decoration:none}\r\n", c.letter, c.colour,
                  c.bold ? "font-weight:bold; " : "");
    out += line;
    std::snprintf(line, sizeof line, " a.%c:visited { color:%s; text-decoration:none}\r\n", c.letter, c.colour);
    out += line;
    std::snprintf(line, sizeof line, " a.%c:hover { color:%s; text-decoration:underline}\r\n", c.letter, c.colour);
    out += line;
    std::snprintf(line, sizeof line, " a.%c:active { color:%s; text-decoration:none}\r\n", c.letter, c.colour);
    out += line;
  }
  const LinkClass ems[] = {{'r', "blue", false}, {'k', "black", true}, {'c', "green", false},
                           {'t', "navy", true},  {'v', "teal", false}, {'f', "maroon", false}};
  for (const LinkClass& c : ems) {
    std::snprintf(line, sizeof line, " em.%c { color:%s; font-style:normal; %stext-decoration:none}\r\n", c.letter,
                  c.colour, c.bold ? "font-weight:bold; " : "");
    out += line;
  }
  // The pre element keeps the script's blanks and line breaks visible; ScriptToHtml closes it.
  out += "</style>\r\n</head>\r\n<body><pre>";
}

bool UrlAt(const char* s, int n) {
  static const char* const kPrefixes[] = {"http://", "https://", "ftp://", "www."};
  for (const char* p : kPrefixes) {
    int k = int(std::strlen(p));
    if (n > k && strncasecmp(s, p, size_t(k)) == 0) return true;
  }
  return false;
}
}  // namespace

// Option bit 1 asks for em elements, bit 2 for line anchors and for keywords linked to the help
// page.
std::string ScriptToHtml(const char* text, size_t length, int options, const char* helpPage) {
  HtmlWriter w(options, helpPage);
  WriteHtmlHead(w.out);
  ForEachScriptLine(text, length, [&](int line, const char* start, int n) {
    if (options & 2) {
      char anchor[40];
      std::snprintf(anchor, sizeof anchor, "<a name=\"%d\"></a>", line);
      w.out += anchor;
    }
    int current = -1;
    WalkScriptLineTokens(start, n, line, 1, [&](int cls, int at, int len, int declLine) {
      w.declLine = declLine;
      // The help anchor is the name as written in the script, with dots turned into underscores:
      // "a.b" becomes "a_b". It must be ready before SetTokenStyle builds the link.
      if (cls != current && (cls & (STC_KEYWORD | STC_TYPE)) && len >= 1 && len <= 79) {
        w.helpAnchor.assign(start + at, size_t(len));
        for (char& c : w.helpAnchor)
          if (c == '.') c = '_';
      }
      if (cls != current) {
        w.SetTokenStyle(cls);
        current = cls;
      }
      // Only comments that are neither error nor directive are searched for addresses; other
      // tokens go out whole.
      if (!(cls & STC_COMMENT) || (cls & (STC_ERROR | STC_DIRECTIVE))) {
        w.Text(start + at, len);
        return;
      }
      int end = at + len, linkEnd = at, i = at;
      while (i < end) {
        // Looks back in the line, not just in the token. An address needs a blank or tab before
        // it, so one directly after the comment sign stays plain text.
        bool afterBlank = i > 0 && (start[i - 1] == ' ' || start[i - 1] == '\t');
        if (afterBlank && i >= linkEnd && i + 4 < end && UrlAt(start + i, end - i)) {
          int j = i;
          while (j < end && start[j] != ' ' && start[j] != '\t') ++j;
          std::string address(start + i, size_t(j - i));
          w.BeginLink(0, address, "");
          w.Text(start + i, j - i);
          w.EndLink();
          linkEnd = j;
          i = j;
          continue;
        }
        w.Char(uint8_t(start[i++]));
      }
    });
    // Nothing stays open across a line break: a comment over several lines gets a new element on
    // each, matching the reset of current.
    w.EndLink();
    w.SetTokenStyle(STC_UNKNOWN);
    w.EndEm();
    w.out += "\r\n";
  });
  w.EndLink();
  w.EndEm();
  w.out += "\r\n</pre></body></html>\r\n";
  return w.out;
}

int ExportScriptAsHtml(const char* fileName, const char* text, size_t length, int options, const char* helpPage) {
  if (!fileName) return 0;
  std::string html = ScriptToHtml(text, length, options, helpPage);
  // A short write makes the callback return false, and the result is then 0 like any other failure
  // to replace the file.
  return Plat_ReplaceFile(fileName, [&](FILE* f) { return std::fwrite(html.data(), 1, html.size(), f) == html.size(); }) ? 1 : 0;
}

// Adds a slash only where one is missing: "a" and "a/" give the same page, and an empty base gives
// the bare file name. Any language other than 49 gets the 01 page.
std::string ScriptHelpPage(const std::string& base, int language) {
  std::string page = base;
  if (!page.empty() && page.back() != '/') page += '/';
  return page + (language == 49 ? "scripting_49.htm" : "scripting_01.htm");
}

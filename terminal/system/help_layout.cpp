// Layout of help pages and the help window's navigation.
#include <strings.h>

#include <cctype>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/help_viewer.h"

namespace {

// Turns help markup into positioned glyphs and link rectangles, and moves through the links by
// key, pointer or command. HelpWnd_Layout walks the text, gives tags to StructuralTag and
// ParseTag, and feeds characters and parsed tags to a Renderer that holds position, font, colours
// and list nesting. Lines above the first visible one are walked too, so line numbers, link
// numbers and styles are right where the view begins. The navigation functions share HelpWnd: they
// use the rectangles in HelpWnd.layout and set selectedLink, which the next layout colours, so a
// layout of the shown page must precede pointer input.
constexpr uint16_t kLinkColour = 0x7BFF, kNormalFg = 0x0000, kNormalBg = 0xFFFF;
constexpr uint16_t kSelectedFg = 0x001F, kSelectedBg = 0x7BFF;

// Bytes 6 and 7 of the font data give the cell's width and height. A missing font or a zero falls
// back to 8 by 16, so the text position always advances.
void FontCell(int font, int* w, int* h) {
  const uint8_t* f = LCD_BuiltinFont(font);
  *w = f && f[6] ? f[6] : 8;
  *h = f && f[7] ? f[7] : 16;
}

struct Tag {
  bool closing = false;
  char name[3] = {};
  bool hasParam = false;
  long number = -1;
  char text[24] = {};
};

bool IsWordStart(uint8_t c) { return std::isalnum(c) || c == '_' || c == '('; }

// Structural tags are consumed without effect ("hr" draws a rule); returns the length or 0.
int StructuralTag(const char* p, bool* rule) {
  static const char* const names[] = {"!doctype", "html", "head", "body", "pre", "hr"};
  int i = 1;
  bool closing = p[i] == '/';
  if (closing) i++;
  for (const char* name : names) {
    size_t n = std::strlen(name);
    // The character after the name must not be alphanumeric, otherwise "<header>" would be taken
    // for "head".
    if (strncasecmp(p + i, name, n) != 0 || std::isalnum(uint8_t(p[i + n]))) continue;
    const char* q = p + i + n;
    while (*q && *q != '>') q++;
    if (!*q) return 0;
    q++;
    if (!closing && !std::strcmp(name, "head")) {
      // Everything up to the end of the head is skipped, quoted text stepped over whole.
      while (*q) {
        if (*q == '"') {
          q++;
          while (*q && *q != '"') q += (*q == '\\' && q[1]) ? 2 : 1;
          if (*q) q++;
          continue;
        }
        if (strncasecmp(q, "</head>", 7) == 0) {
          q += 7;
          break;
        }
        q++;
      }
    }
    *rule = !closing && !std::strcmp(name, "hr");
    return int(q - p);
  }
  return 0;
}

// Returns the tag's length, or 0 for anything not accepted; the caller then prints the '<' as
// ordinary text.
int ParseTag(const char* p, Tag* t) {
  int i = 1;
  if (p[i] == '/') {
    t->closing = true;
    i++;
  }
  if (!std::isalpha(uint8_t(p[i]))) return 0;
  t->name[0] = char(std::tolower(uint8_t(p[i++])));
  if (p[i] >= 'a' && p[i] <= 'z') t->name[1] = p[i++];
  if (!std::strcmp(t->name, "a")) {
    // Both branches leave i on the '=', so the parameter code below reads the value. An anchor
    // with an id becomes "n", which is consumed but draws nothing.
    if (!std::strncmp(p + i, " href=", 6)) {
      i += 5;
    } else if (!std::strncmp(p + i, " id=", 4)) {
      i += 3;
      t->name[0] = 'n';
    }
  }
  if (!std::strcmp(t->name, "h")) {
    if (p[i] < '1' || p[i] > '6') return 0;
    t->number = p[i++] - '0';
    t->hasParam = true;
  } else if (!t->closing && p[i] == '=') {
    i++;
    t->hasParam = true;
    if (std::isdigit(uint8_t(p[i]))) {
      // The limit stops v at 999999999, which fits a 32-bit long. A digit left over then stands
      // where '>' must be, and the tag is rejected.
      long v = 0;
      while (std::isdigit(uint8_t(p[i])) && v < 100000000) v = v * 10 + (p[i++] - '0');
      t->number = v;
    } else {
      bool quoted = p[i] == '"';
      if (quoted) i++;
      // The range 'A' to 'z' includes the underscore but no digits. 23 characters leave room for
      // the final zero; a longer name makes the tag fail.
      int n = 0;
      while (p[i] >= 'A' && p[i] <= 'z' && n < 23) t->text[n++] = p[i++];
      if (quoted && p[i] == '"') i++;
    }
  }
  if (p[i] != '>') return 0;
  static const char* const known[] = {"a", "b", "f", "e", "em", "u", "h", "n", "c", "g", "ul", "ol", "dl", "li", "dt"};
  for (const char* k : known)
    if (!std::strcmp(k, t->name)) return i + 1;
  return 0;
}

struct Renderer {
  HelpLayout* out;
  int width, height, firstLine, normalFont;
  bool measure;
  int x = 0, y = 0, font = 0, cw = 8, ch = 16, tallest = 16, line = 0;
  uint16_t fg = kNormalFg, bg = kNormalBg;
  int style = 0;
  bool atStart = true, wrapped = false, prevBlank = false;
  int depth = 0;
  char listKind[4] = {};
  int itemNo[4] = {};
  int linkCounter = 0;
  int openLink = -1;
  int selected = -1;

  void SetFont(int f) {
    font = f;
    FontCell(f, &cw, &ch);
    if (ch > tallest) tallest = ch;
  }
  bool Visible() const { return line >= firstLine && (measure || y + ch <= height); }
  void Emit(uint32_t code, int w) {
    if (Visible()) out->glyphs.push_back({x, y, code, font, fg, bg, style, w, line});
  }
  void Break(bool wrap) {
    // Lines above firstLine are counted without moving y, so the first visible line lands at y 0.
    if (line >= firstLine) y += tallest;
    line++;
    x = depth * 3 * cw;
    tallest = ch;
    atStart = true;
    wrapped = wrap || depth > 0;
  }
  void Put(uint32_t code) {
    // With width 100 and 8-pixel cells, a character at x 88 fits and one at 96 wraps. The atStart
    // test avoids an empty line when a single cell is wider than the window.
    if (x + cw > width && !atStart) Break(true);
    // Blanks that begin a wrapped line, or a line within a list, are dropped so that the left
    // margin stays even.
    if (code == ' ' && atStart && wrapped) return;
    Emit(code, cw);
    x += cw;
    atStart = false;
  }
  void Tag(const ::Tag& t, const char* after) {
    const char* n = t.name;
    if (!std::strcmp(n, "a")) {
      if (t.closing) {
        fg = kNormalFg;
        bg = kNormalBg;
        style &= ~2;
        if (openLink >= 0 && openLink < HELP_MAX_LINKS) {
          out->link[openLink].right = x;
          out->link[openLink].bottom = y + ch - 1;
        }
        openLink = -1;
        return;
      }
      int len = 0;
      while (after[len] && after[len] != '<') len++;
      // A link has one rectangle, so its text up to the next tag moves to a new line as a whole
      // when it would cross the right edge.
      if (x > 0 && x + len * cw > width) Break(true);
      fg = kLinkColour;
      style |= 2;
      // Numbers run on past HELP_MAX_LINKS although no more rectangles are stored; code that
      // indexes the link array must clamp the count.
      int index = linkCounter++;
      openLink = index;
      if (index == selected) {
        fg = kSelectedFg;
        bg = kSelectedBg;
      }
      if (index < HELP_MAX_LINKS) {
        HelpLink& l = out->link[index];
        l.left = x;
        l.top = y;
        l.target = t.number >= 0 ? int(t.number) : HelpWnd_LinkTarget(t.text);
        std::snprintf(l.name, sizeof l.name, "%s", t.text);
      }
      return;
    }
    if (!std::strcmp(n, "b")) {
      bg = t.closing ? kNormalBg : ColorToRGB565(tColor(t.number < 0 ? 0 : t.number));
      return;
    }
    if (!std::strcmp(n, "f")) {
      fg = t.closing ? kNormalFg : ColorToRGB565(tColor(t.number < 0 ? 0 : t.number));
      return;
    }
    if (!std::strcmp(n, "e") || !std::strcmp(n, "em")) {
      style = t.closing ? style & ~4 : style | 4;
      return;
    }
    if (!std::strcmp(n, "u")) {
      style = t.closing ? style & ~2 : style | 2;
      return;
    }
    if (!std::strcmp(n, "h")) {
      // Headings grow from the normal text's font; the small 6x8 text keeps its headings in its own
      // font, which is all its rows hold.
      static const int fonts[] = {13, 12, 11, 9, 8};
      // Level 6 has to be sorted out before the lookup, because the table has five entries.
      SetFont(t.closing || t.number == 6 || normalFont == 2 ? normalFont : fonts[t.number - 1]);
      return;
    }
    if (!std::strcmp(n, "ul") || !std::strcmp(n, "ol") || !std::strcmp(n, "dl")) {
      if (t.closing) {
        // The depth drops before the break so that the next line takes the outer margin: leaving
        // depth 2, it starts at 3 cells, not 6.
        if (depth > 0) depth--;
        Break(false);
      } else if (depth < 3) {
        listKind[depth + 1] = n[0];
        itemNo[depth + 1] = 0;
        depth++;
      }
      return;
    }
    if (!t.closing && (!std::strcmp(n, "li") || !std::strcmp(n, "dt"))) {
      if (!atStart) Break(false);
      // At depth 1 an item's number stands in column 1 and its text starts in column 3, the same
      // column where Break puts wrapped lines.
      x = (3 * depth - 2 > 0 ? 3 * depth - 2 : 0) * cw;
      // Without this, Put would drop the blank in front of the bullet.
      atStart = false;
      if (n[1] == 't') return;
      char kind = listKind[depth];
      if (kind == 'o') {
        // The number is kept to one digit, so the tenth item shows 0.
        Put(uint32_t('0' + (++itemNo[depth] % 10)));
        Put(' ');
      } else if (kind == 'u') {
        Put(' ');
        Emit(1, cw);   // the bullet
        x += cw;
        Put(' ');
      }
    }
  }
};

}  // namespace

void HelpWnd_Layout(const std::string& text, int width, int height, int firstLine, int normalFont, bool measure,
                    HelpLayout* out) {
  *out = HelpLayout{};
  Renderer r{out, width, height, firstLine, normalFont, measure};
  r.selected = HelpWnd.selectedLink;
  r.SetFont(normalFont);
  r.tallest = r.ch;
  const char* p = text.c_str();
  int encoding = HelpWnd.encoding;
  if (!std::strncmp(p, "\xEF\xBB\xBF", 3)) {
    encoding = 3;
    p += 3;
  }
  std::string macro;
  const char* resume = nullptr;   // where to go on after a macro's expansion
  while (true) {
    if (!*p || uint8_t(*p) == 0xFF) {
      if (!resume) break;
      p = resume;
      resume = nullptr;
      continue;
    }
    if (!measure && r.line >= firstLine && r.y + r.ch > height) break;
    uint8_t c = uint8_t(*p);
    // While resume is set, p reads from the macro buffer. A '$' in there is printed as it is, so
    // expansions cannot nest or overwrite the buffer in use.
    if (c == '$' && !resume) {
      int n = HelpWnd_ExpandMacro(p, &macro);
      if (n) {
        resume = p + n;
        p = macro.c_str();
        continue;
      }
    }
    if (c == '<') {
      bool rule = false;
      int n = StructuralTag(p, &rule);
      if (n) {
        if (rule) {
          if (!r.atStart) r.Break(false);
          // The rule is a glyph with code 0 and the remaining line width, placed half a cell down;
          // y is restored so that line spacing is unaffected.
          int save = r.y;
          r.y += r.ch / 2;
          r.Emit(0, width - r.x);
          r.y = save;
          r.Break(false);
        }
        p += n;
        continue;
      }
      Tag t;
      n = ParseTag(p, &t);
      if (n) {
        r.Tag(t, p + n);
        p += n;
        continue;
      }
    }
    if (c == '\r') {
      // In a CR LF pair the LF makes the break; a CR alone also resets colours and style.
      if (p[1] == '\n') {
        p++;
        continue;
      }
      r.fg = kNormalFg;
      r.bg = kNormalBg;
      r.style = 0;
      r.Break(false);
      p++;
      continue;
    }
    if (c == '\n') {
      r.Break(false);
      r.wrapped = r.depth > 0;
      p++;
      r.prevBlank = false;
      continue;
    }
    // Tags leave prevBlank alone, so a word behind a tag is still measured. With 8-pixel cells and
    // width 320, a 7-letter word at x 280 would end at 336 and moves down. A word already at the
    // margin stays and is split by Put.
    if (r.prevBlank && IsWordStart(c)) {
      int len = 0;
      while (len < 80 && p[len] && (std::isalnum(uint8_t(p[len])) || p[len] == '_' || (len == 0 && p[len] == '(')))
        len++;
      if (r.x > r.depth * 3 * r.cw && r.x + len * r.cw > width) r.Break(true);
    }
    uint32_t code = c;
    int used = 1;
    if (c >= 0x80) {
      int enc = encoding == 3 ? 3 : 0;
      if (enc) {
        uint32_t cp = 0;
        int u = 0;
        // Bytes that do not decode go out singly with used at 1, so the loop still advances.
        if (STR_DecodeToUnicode(p, enc, &cp, &u, 1) == 1 && u > 0) {
          code = cp;
          used = u;
        }
      }
    }
    r.prevBlank = c == ' ';
    r.Put(code);
    p += used;
  }
  // A drawing pass stops at the window's bottom, so only a measuring pass yields the totals of the
  // whole page.
  out->lines = r.line + 1;
  out->links = r.linkCounter;
}

void HelpWnd_FollowLink(int index) {
  int n = HelpWnd.linkCount < HELP_MAX_LINKS ? HelpWnd.linkCount : HELP_MAX_LINKS;
  if (index < 0 || index >= n) return;
  // A copy, so the name stays valid even if showing the page replaces the layout.
  HelpLink link = HelpWnd.layout.link[index];
  auto request = [](int r) {
    if (HelpWnd_SystemMenuRequest) HelpWnd_SystemMenuRequest(r);
  };
  switch (link.target) {
    case 101: request(1); return;
    case 102: request(41); return;
    case 103: request(42); return;
    case 104: request(-1); HelpWnd_Hide(); return;
    case 105: request(40); return;
    case 106: request(8); HelpWnd_Hide(); return;
    case 107: request(11); HelpWnd_Hide(); return;
    default: break;
  }
  std::string before = HelpWnd.text;
  HelpWnd_ShowPage(link.target, link.name);
  // The selection is cleared only when the text changed; a link that led nowhere stays selected.
  if (HelpWnd.text != before) HelpWnd.selectedLink = -1;
}

void HelpWnd_Command(int id) {
  int page = HelpWnd.page;
  // Pages run in a ring from 1 to 13. A number outside it, such as 50, goes to 1 forwards and to
  // 13 backwards.
  if (id == HELP_ID_NEXT) HelpWnd_ShowPage(page < 1 || page >= 13 ? 1 : page + 1, "");
  if (id == HELP_ID_PREV) HelpWnd_ShowPage(page <= 1 || page > 13 ? 13 : page - 1, "");
  if (id == HELP_ID_EXIT) HelpWnd_Hide();
}

int HelpWnd_FocusStep(int direction) {
  int n = HelpWnd.linkCount < HELP_MAX_LINKS ? HelpWnd.linkCount : HELP_MAX_LINKS;
  if (n == 0) return 0;
  int& sel = HelpWnd.selectedLink;
  // With three links, stepping forward gives -1, 0, 1, 2, -1, and backward the reverse; -1 means
  // that no link has the focus.
  if (direction > 0)
    sel = sel < 0 ? 0 : sel + 1 >= n ? -1 : sel + 1;   // beyond the last: the scroll bar
  else
    sel = sel < 0 ? n - 1 : sel - 1;                  // before the first: the Exit button
  return 1;
}

namespace {
int LinkAt(int x, int y) {
  int n = HelpWnd.linkCount < HELP_MAX_LINKS ? HelpWnd.linkCount : HELP_MAX_LINKS;
  for (int i = 0; i < n; i++) {
    const HelpLink& l = HelpWnd.layout.link[i];
    // The right edge is exclusive and the bottom inclusive, matching how the closing tag stores
    // them: five 8-pixel characters from x 24 cover 24 to 63.
    if (x >= l.left && x < l.right && y >= l.top && y <= l.bottom) return i;
  }
  return -1;
}
}  // namespace

int HelpWnd_PointerDown(int x, int y) {
  int i = LinkAt(x, y);
  if (i < 0) return 0;
  HelpWnd.selectedLink = i;
  return 1;
}

int HelpWnd_PointerUp(int x, int y) {
  int i = LinkAt(x, y);
  // A link is followed only when the release hits the link that is selected, normally by the
  // press; sliding off it cancels.
  if (i < 0 || i != HelpWnd.selectedLink) return 0;
  HelpWnd.selectedLink = -1;
  HelpWnd_FollowLink(i);
  return 1;
}

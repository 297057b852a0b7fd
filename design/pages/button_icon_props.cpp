#include "design/pages/button_icon_props.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <tuple>

#include "design/pages/display_line_record.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/terminal_text.h"
#include "link/editor_helpers.h"
#include "link/host_text.h"
#include "terminal/core/key_names.h"
#include "terminal/core/terminal_constants.h"
#include "shell/translation.h"
#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/page_state.h"

namespace {

std::string ToTerminal(const std::string& utf8, int size) {
  std::string buf(static_cast<size_t>(size), '\0');
  Utf8ToTerminalText(utf8, buf.data(), size);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// The plain text in front of a command: at most 40 characters, up to a control character or the
// start that stops(p) recognises.
template <typename Stop>
size_t LeadingText(const std::string& t, Stop stops) {
  size_t n = 0;
  while (n < t.size() && n < 40 && static_cast<unsigned char>(t[n]) >= ' ' && !stops(t.c_str() + n)) ++n;
  return n;
}

bool AtButton(const char* p) { return p[0] == '\\' && p[1] == 'b' && p[2] == 't'; }

// The end of an icon command that starts behind its "\\i", read as the terminal reads it: cases
// "(value)name:", the last name, then ",(expr)" or a plain ",v".
const char* IconCommandEnd(const char* p) {
  const char* savedCursor = IntpCursor;
  IntpCursor = p;
  for (;;) {
    bool hasCase = false;
    if (*IntpCursor == '(') {
      const char* q = IntpCursor;
      SkipBracketGroup(&q);
      IntpCursor = q;
      hasCase = true;
    }
    if (!INTP_ReadNameOrString(nullptr, 0)) break;
    if (!hasCase || *IntpCursor != ':') break;
    ++IntpCursor;
  }
  if (*IntpCursor == ',') {
    const char* q = IntpCursor + 1;
    if (*q == '(') SkipBracketGroup(&q);
    else
      while (*q && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_' || *q == '.' || *q == '$')) ++q;
    IntpCursor = q;
  }
  const char* end = IntpCursor;
  IntpCursor = savedCursor;
  return end;
}

}  // namespace

ButtonTabView ButtonTabFor(const char* format, int font, int lineWidth, int lineHeight) {
  (void)font;
  ButtonTabView v;
  v.width = lineWidth;
  v.height = lineHeight;
  BTN_Init(&v.btn, 0);
  std::memset(&v.choice, 0, sizeof v.choice);
  if (!format) return v;
  const char* p = format;
  while (static_cast<unsigned char>(*p) >= ' ' && !(p[0] == '\\' && p[1] == 'b')) ++p;
  if (!AtButton(p)) return v;
  p += 3;
  if (*p == 'n') ++p;
  // The parser writes a long form's size into the shown page's line; that line is put back.
  EEP_Command saved = Page.lines[0].cmd;
  Page.lines[0].cmd.u.displ.width = Page.lines[0].cmd.u.displ.height = 0;
  const char* savedCursor = IntpCursor;
  IntpCursor = p;
  int ok = BTN_Parse(&v.btn);
  if (Page.lines[0].cmd.u.displ.width > 0) v.width = Page.lines[0].cmd.u.displ.width;
  if (Page.lines[0].cmd.u.displ.height > 0) v.height = Page.lines[0].cmd.u.displ.height;
  if (ok && v.btn.captionSource >= 0) {
    IntpCursor = p + v.btn.captionSource;
    if (*IntpCursor != ',' && *IntpCursor != ')') INTP_ParseButtonTexts(&v.choice);
  }
  IntpCursor = savedCursor;
  Page.lines[0].cmd = saved;
  v.found = true;
  v.style = v.btn.style > 4 ? 0 : v.btn.style;
  v.hotkey = KeyCodeToName(v.btn.hotKey);
  v.reaction = TerminalTextToUtf8(v.btn.reaction, BTN_REACTION_LEN + 1);
  v.text0 = TerminalTextToUtf8(v.choice.defaultText, 64);
  v.text1 = TerminalTextToUtf8(v.choice.texts[0], 64);
  v.text2 = TerminalTextToUtf8(v.choice.texts[1], 64);
  v.cond1 = TerminalTextToUtf8(v.choice.conditions[0], 64);
  v.cond2 = TerminalTextToUtf8(v.choice.conditions[1], 64);
  v.alt1 = !v.cond1.empty();
  v.alt2 = !v.cond2.empty();
  return v;
}

BuiltCommand BuildButtonCommand(const ButtonTabInput& in, const ButtonTabView& kept) {
  BuiltCommand out;
  // Each text goes into the one line of the button: a pasted text of several lines is refused
  // naming its field (the line kept its first line, the rest of the command lost).
  const std::tuple<const char*, const std::string*, const std::string*> oneLine[] = {
      {"Caption", &in.text0, &kept.text0},      {"Reaction", &in.reaction, &kept.reaction},
      {"Condition 1", &in.cond1, &kept.cond1},  {"Text 1", &in.text1, &kept.text1},
      {"Condition 2", &in.cond2, &kept.cond2},  {"Text 2", &in.text2, &kept.text2},
      {"Hot key", &in.hotkey, &kept.hotkey}};
  for (const auto& [field, text, old] : oneLine)
    if (std::string broken = OneLineRefusal(field, *text, *old); !broken.empty()) {
      out.message = broken;
      return out;
    }
  std::string t = ToTerminal(in.format, 1024);
  size_t lead = LeadingText(t, AtButton);
  std::string tail;
  if (lead < t.size() && AtButton(t.c_str() + lead)) {
    const char* p = t.c_str() + lead + 3;
    if (*p == 'n') ++p;
    const char* q = p;
    if (*q == '(' && SkipBracketGroup(&q)) tail = std::string(q).substr(0, 1023);
  }
  if (lead >= 40) {
    out.message = TranslateString("Total format string gets too long");
    return out;
  }
  std::string cmd = t.substr(0, lead);
  ButtonStruct btn = kept.btn;
  btn.style = static_cast<uint8_t>(((in.styleItem % 5) + 5) % 5);
  char buf[600];
  if (TerminalSupportsFeature(2)) {
    std::snprintf(buf, sizeof buf, "\\btn($%X,", btn.style);
    // The short form takes its size from the line: the size fields go there, or the button that
    // had its size in the command would be left with none.
    const int32_t w = ParseIntOrDefault(in.widthText.c_str(), -1), h = ParseIntOrDefault(in.heightText.c_str(), -1);
    if (w >= 0) out.width = w > 32767 ? 32767 : w;
    if (h >= 0) out.height = h > 32767 ? 32767 : h;
  } else {
    std::snprintf(buf, sizeof buf, "\\btn(%s,%s,$%03X,", in.widthText.substr(0, 40).c_str(),
                  in.heightText.substr(0, 40).c_str(), btn.style);
  }
  cmd += buf;

  ButtonTextChoice choice;
  std::memset(&choice, 0, sizeof choice);
  STR_CopyN(choice.defaultText, ToTerminal(in.text0, 64).c_str(), 64);
  if (in.alt1) {
    STR_CopyN(choice.texts[0], ToTerminal(in.text1, 64).c_str(), 64);
    STR_CopyN(choice.conditions[0], ToTerminal(in.cond1, 64).c_str(), 64);
  }
  if (in.alt2) {
    STR_CopyN(choice.texts[1], ToTerminal(in.text2, 64).c_str(), 64);
    STR_CopyN(choice.conditions[1], ToTerminal(in.cond2, 64).c_str(), 64);
  }
  // A third alternative of the text is not shown on the tab; it stays as it was.
  std::memcpy(choice.conditions[2], kept.choice.conditions[2], 64);
  std::memcpy(choice.texts[2], kept.choice.texts[2], 64);
  int room = 250 - static_cast<int>(cmd.size());
  char texts[260];
  // Texts that do not fit are not left out of a command that is stored anyway: the line keeps its own.
  if (!(room > 40 && INTP_FormatButtonTexts(&choice, texts, room))) {
    out.message = TranslateString("String expression gets too long");
    return out;
  }
  cmd += texts;

  int hotkey = 0;
  if (!ButtonHotkeyCode(in.hotkey, &hotkey)) {
    const std::string name = TranslateString("Hotkey");
    out.message = FillIn(TranslateString("%s: \"%s\" is no key (a key name, or a code 0..255); %s stays %s."),
                         {name, in.hotkey, name, kept.found ? kept.hotkey : std::string(KeyCodeToName(0))});
    return out;
  }
  if (cmd.size() > 510) {
    if (out.message.empty()) out.message = TranslateString("Total format string gets too long");
  } else {
    std::snprintf(buf, sizeof buf, ",%d,%s", hotkey, ToTerminal(in.reaction, BTN_REACTION_LEN + 1).c_str());
    cmd += buf;
  }
  char options[64] = "";
  BTN_WriteOptions(&btn, options, options + sizeof options);
  cmd += options;
  cmd += ")";
  if (tail.size() + cmd.size() + 1 < 511) cmd += tail;
  if (cmd.size() > 510) {
    if (out.message.empty()) out.message = TranslateString("Total format string gets too long");
    return out;
  }
  out.store = true;
  out.text = TerminalTextToUtf8(cmd.c_str(), static_cast<int>(cmd.size()) + 1);
  return out;
}

bool ButtonHotkeyCode(const std::string& text, int* code) {
  const size_t from = text.find_first_not_of(' '), to = text.find_last_not_of(' ');
  if (from == std::string::npos) {
    *code = 0;
    return true;
  }
  const std::string t = text.substr(from, to - from + 1);
  for (int i = 0, c = 0; const char* name = KeyNameTableRow(i, &c); ++i)
    if (strcasecmp(t.c_str(), name) == 0) {
      *code = c;
      return true;
    }
  const std::string digits = t[0] == '#' ? t.substr(1) : t;
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(digits) > 255)
    return false;
  *code = std::stoi(digits);
  return true;
}

BuiltCommand BuildIconCommand(const IconTabInput& in) {
  BuiltCommand out;
  std::string t = ToTerminal(in.format, 1024);
  size_t lead = LeadingText(t, [](const char* p) { return *p == '\\'; });
  // The text behind the icon command (more commands, more text) stays as it is.
  std::string tail;
  if (t.compare(lead, 2, "\\i") == 0) tail = IconCommandEnd(t.c_str() + lead + 2);
  std::string cmd = t.substr(0, lead) + "\\i";
  for (int k = 0; k < 8; ++k) {
    const IconTabInput::Case& c = in.cases[k];
    if (!c.checked || c.icon.empty() || cmd.size() > 430) continue;
    // A case value the terminal cannot read as a number would be reported on every pass of the page.
    // The terminal compares the case with a 32-bit value: a plain number beyond it is read in full
    // and refused rather than wrapped.
    const std::string field = "Case " + std::to_string(k + 1);
    const std::string why = FieldNumberRefusal(field.c_str(), c.value, INT32_MIN, INT32_MAX, "as it was", nullptr);
    if (!why.empty()) {
      out.message = why.substr(0, why.rfind("; ")) + "; the icon command stays as it was.";
      return out;
    }
    cmd += '(';
    cmd += ToTerminal(c.value, 200);
    cmd += ")\"";
    cmd += ToTerminal(c.icon, 82);
    cmd += "\":";
  }
  if (in.defaultIcon.empty() || cmd.size() > 470) return out;
  cmd += '"';
  cmd += ToTerminal(in.defaultIcon, 82);
  cmd += '"';
  if (cmd.size() <= 480 && in.invert) {
    cmd += ",";
    std::string e = ToTerminal(in.invertExpr, 200);
    if (e.empty()) e.push_back('v');
    if (e[0] == '(') {
      cmd += e;
    } else {
      cmd += '(';
      cmd += e;
      cmd += ')';
    }
  }
  if (cmd.size() + tail.size() > 510) {
    out.message = TranslateString("Total format string gets too long; the icon command stays as it was.");
    return out;
  }
  cmd += tail;
  out.store = true;
  out.text = TerminalTextToUtf8(cmd.c_str(), static_cast<int>(cmd.size()) + 1);
  return out;
}

ReactionJumpItem ReactionJumpItemFor(const std::string& reaction) {
  ReactionJumpItem item;
  std::string r = reaction.substr(0, 255);
  if (r.compare(0, 7, "script.") != 0) return item;
  item.enabled = true;
  item.procedure = r.substr(7);
  item.caption = (LanguageCode == 49 ? "Springe zur Implementierung von '" : "Jump to implementation of '") + item.procedure + "'";
  return item;
}

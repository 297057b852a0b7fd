// element_dialogs.cpp — the button, text and icon element dialogs without widgets.
#include "design/pages/element_dialogs.h"
#include "design/pages/line_edit_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "design/pages/button_icon_props.h"
#include "design/pages/display_line_record.h"
#include "design/pages/terminal_text.h"
#include "link/editor_helpers.h"
#include "link/host_text.h"
#include "terminal/core/key_names.h"
#include "link/line_templates.h"
#include "terminal/core/terminal_constants.h"
#include "shell/translation.h"
#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_sim.h"

const char* const ElementDrawModeNames[ELEMENT_DRAW_MODES] = {
    "NORMAL (0)", "PAGE1  (1)", "PAGE2  (2)", "BLINK1 (3)", "BLINK2 (4)", "INVERSE(5)",
    "INVERS1(6)", "INVERS2(7)", "I_BLINK1(8)", "I_BLINK2(9)", "ERASE (10)"};

namespace {

std::string ToTerminal(const std::string& utf8, int size) {
  std::string buf(static_cast<size_t>(size) + 1, '\0');
  Utf8ToTerminalText(utf8, buf.data(), size + 1);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::string ToUtf8(const char* terminal, int size) { return TerminalTextToUtf8(terminal, size); }


void SetFormat(EEP_DisplDef& d, const std::string& terminalText) {
  std::snprintf(d.format, sizeof d.format, "%s", terminalText.substr(0, sizeof d.format - 1).c_str());
}

int DisplayWidth() { return LcdSim.width > 0 ? LcdSim.width : LCD_GetWidth(); }
int DisplayHeight() { return LcdSim.height > 0 ? LcdSim.height : LCD_GetHeight(); }
int DisplayBits() { return LCD_BitsPerPixel(); }

}  // namespace

// ---- the shared mechanism ----

void ElementDialogModel::Prepare(EEP_PageDef* page, int line, void* opener,
                                 std::function<void(ElementDialogModel&)> changed) {
  page_ = page;
  line_ = line;
  opener_ = opener;
  changed_ = std::move(changed);
  target_ = page && line >= 0 && line < MAX_COMMANDS_PER_PAGE ? &page->lines[line] : nullptr;
  if (target_) saved_ = *target_;
  UpdateLock = 1;
}

void ElementDialogModel::Cancel() {
  if (target_) *target_ = saved_;
}

void ElementDialogModel::Notify() {
  if (HoldNotification) {
    notificationHeld_ = true;
    return;
  }
  notificationHeld_ = false;
  if (changed_) changed_(*this);
}

void ElementDialogModel::NotifyHeld() {
  if (!notificationHeld_) return;
  notificationHeld_ = false;
  if (changed_) changed_(*this);
}

std::string ElementDialogModel::RefusalText(const FieldRefusal& r) {
  if (!r.message.empty()) return r.message;
  const std::string name = TranslateString(r.field.c_str());
  if (r.why.empty())
    return FillIn(TranslateString("%s: %s is no number; %s stays %s."), {name, "\"" + r.text + "\"", name, std::to_string(r.kept)});
  return FillIn(TranslateString("%s: %s is no number (%s); %s stays %s."),
                {name, "\"" + r.text + "\"", r.why, name, std::to_string(r.kept)});
}

int ElementDialogModel::NumberOrKept(const char* field, const std::string& text, int old, int lo, int hi) {
  // A number the field cannot hold (or the terminal would ignore) is refused with the range, rather
  // than stored with its high bits cut off.
  int32_t v = old;
  std::string refused = FieldNumberRefusal(field, text, lo, hi, std::to_string(old), &v);
  if (refused.empty()) return v;
  Refused.push_back({field, text, {}, old, refused});
  return old;
}

int ElementDialogModel::HotkeyOrKept(const char* field, const std::string& text, int old) {
  // Empty: no hot key; a key's name; or its code (as "#code" too) from 0 to 255. Anything else,
  // read by the terminal's key reader, would become another key (the digits it starts with) or none.
  if (int code = 0; ButtonHotkeyCode(text, &code)) return code;
  const std::string name = TranslateString(field);
  Refused.push_back({field, text, {}, old,
                     FillIn(TranslateString("%s: \"%s\" is no key (a key name, or a code 0..255); %s stays %s."),
                            {name, text, name, KeyCodeToName(old)})});
  return old;
}

int ElementDialogModel::ZoomOrKept(const char* field, const std::string& text, int old, int max16) {
  int zoom = 16;
  if (ZoomText16(text, max16, &zoom)) return zoom;
  Refused.push_back({field, text, {}, old, RangeRefusalText(field, text, ZoomRangeText(max16), FormatZoom16(old))});
  return old;
}

void ElementDialogModel::ShowCommon() {
  const EEP_DisplDef& d = target_->u.displ;
  Common.xMax = DisplayWidth() - 1;
  Common.yMax = DisplayHeight() - 1;
  Common.x = std::to_string(d.x);
  Common.y = std::to_string(d.y);
  Common.zoomX = FormatZoom16(d.zoomX);
  Common.zoomY = FormatZoom16(d.zoomY);
  Common.fg = DisplayColorToText(d.fgColor);
  Common.bg = DisplayColorToText(d.bgColor);
  Common.bg2Enabled = DisplayBits() >= 8;
  Common.bg2 = Common.bg2Enabled ? DisplayColorToText(d.bgColor2) : "-1";
  Common.varExpr = ToUtf8(d.varName, static_cast<int>(sizeof d.varName));
  Common.drawMode = d.drawMode % ELEMENT_DRAW_MODES;
  Common.font = d.font;
  Common.menuItem = (d.flags & LFL_MENU_ITEM) != 0;
  Common.alwaysRedraw = (d.flags & LFL_ALWAYS_REDRAW) != 0;
}

void ElementDialogModel::ApplyCommon() {
  EEP_DisplDef& d = target_->u.displ;
  d.x = static_cast<int16_t>(NumberOrKept("X", Common.x, d.x, minPosition_, maxX_));
  d.y = static_cast<int16_t>(NumberOrKept("Y", Common.y, d.y, minPosition_, maxY_));
  d.drawMode = static_cast<uint8_t>(std::clamp(Common.drawMode, 0, ELEMENT_DRAW_MODES - 1));
  std::snprintf(d.varName, sizeof d.varName, "%s", ToTerminal(Common.varExpr, MAX_DISPL_EXPR_LENGTH).c_str());
  d.zoomY = static_cast<uint8_t>(ZoomOrKept("Zoom Y", Common.zoomY, d.zoomY, maxZoom16_));
  d.zoomX = static_cast<uint8_t>(ZoomOrKept("Zoom X", Common.zoomX, d.zoomX, maxZoom16_));
  d.flags = static_cast<uint8_t>((d.flags & ~(LFL_MENU_ITEM | LFL_ALWAYS_REDRAW)) |
                                 (Common.menuItem ? LFL_MENU_ITEM : 0) | (Common.alwaysRedraw ? LFL_ALWAYS_REDRAW : 0));
  tColor* colours[3] = {&d.fgColor, &d.bgColor, &d.bgColor2};
  const std::string* texts[3] = {&Common.fg, &Common.bg, &Common.bg2};
  for (int i = 0; i < 3; ++i) {
    if (i == 2 && !Common.bg2Enabled) continue;
    std::string why = ColourRefusalText(i, texts[i]->substr(0, 254), colours[i]);
    if (!why.empty()) Refused.push_back({i == 0 ? "Foreground" : i == 1 ? "Background" : "Background2", *texts[i], "", 0, why});
  }
}

// ---- button ----

void ButtonDialogModel::ShowLine() {
  if (!target_) return;
  ++UpdateLock;
  const EEP_DisplDef& d = target_->u.displ;
  // The format text is read whole (a terminated copy: the record may come from a file).
  std::string fs(d.format, strnlen(d.format, sizeof d.format));
  // The long form names the size in the command; the short form takes the line's.
  ButtonTabView v = ButtonTabFor(fs.c_str(), d.font, d.width, d.height);
  Btn = v.btn;
  if (v.found) {
    F.width = std::to_string(v.width);
    // The short form names no size: the line's width holds the plain characters before and behind
    // the command too (as Apply writes it), which are not the button's.
    if (v.width == d.width) {
      size_t lead = 0;
      while (lead < fs.size() && lead < 40 && static_cast<unsigned char>(fs[lead]) >= ' ' && fs.compare(lead, 3, "\\bt") != 0)
        ++lead;
      int plain = static_cast<int>(lead);
      if (lead < fs.size() && fs.compare(lead, 3, "\\bt") == 0) {
        const char* p = fs.c_str() + lead + 3;
        if (*p == 'n') ++p;
        const char* q = p;
        if (*q == '(' && SkipBracketGroup(&q)) plain += static_cast<int>(std::string(q).substr(0, 510).size());
      }
      int cw = 8, ch = 8;
      GetFontCellSize(d.font, 1, &cw, &ch);
      const int button = d.width - plain * cw * d.zoomX / 16;
      if (plain > 0 && button >= 1) F.width = std::to_string(button);
    }
    F.height = std::to_string(v.height);
    F.style = v.style;
    F.radius = std::to_string(std::clamp(static_cast<int>(v.btn.radius), 0, 40));
    F.optCheck = v.btn.options & BTN_OPT_CHECK;
    F.optValue = v.btn.options & BTN_OPT_VALUE;
    F.optPassive = v.btn.options & BTN_OPT_NO_FOCUS;
    F.hotkey = v.hotkey;
    F.reaction = v.reaction;
    if (v.btn.captionSource >= 0) {
      F.text0 = v.text0;
      F.alt1 = v.alt1;
      F.alt2 = v.alt2;
      if (v.alt1) {
        F.cond1 = v.cond1;
        F.text1 = v.text1;
      }
      if (v.alt2) {
        F.cond2 = v.cond2;
        F.text2 = v.text2;
      }
    }
  }
  F.radiusEnabled = F.style == 4;
  ShowCommon();
  Info.clear();
  --UpdateLock;
}

void ButtonDialogModel::Apply() {
  if (UpdateLock > 0 || !target_) return;
  ++UpdateLock;
  Info.clear();
  EEP_DisplDef& d = target_->u.displ;
  const EEP_Command lineBefore = *target_;
  Refused.clear();
  // A size the line's 16-bit fields cannot hold is refused; a radius beyond 40 the terminal would
  // not draw.
  const ButtonTabView shown = ButtonTabFor(std::string(d.format, strnlen(d.format, sizeof d.format)).c_str(), d.font,
                                           d.width, d.height);
  // A text that is no whole number is refused as well (it was read up to where it stopped being
  // one: "1e40" as 1); an empty field keeps the value.
  auto blank = [](const std::string& t) { return t.find_first_not_of(' ') == std::string::npos; };
  // 0 asks for the default size (a quarter of the screen); below it a size is refused rather than
  // turned into that default.
  int bw = blank(F.width) ? d.width : NumberOrKept("Width", F.width, shown.width, 0, INT16_MAX);
  if (bw < 1) bw = TerminalConstants.display_width / 4;
  int bh = blank(F.height) ? d.height : NumberOrKept("Height", F.height, shown.height, 0, INT16_MAX);
  if (bh < 1) bh = TerminalConstants.display_height / 4;
  Btn.style = static_cast<uint8_t>(((F.style % 5) + 5) % 5);
  Btn.radius = static_cast<uint8_t>(blank(F.radius) ? Btn.radius : NumberOrKept("Radius", F.radius, Btn.radius, 0, 40));
  Btn.options = static_cast<uint8_t>((F.optCheck ? BTN_OPT_CHECK : 0) | (F.optValue ? BTN_OPT_VALUE : 0) |
                                     (F.optPassive ? BTN_OPT_NO_FOCUS : 0));
  // Leading plain text (at most 40 characters) up to a control character or "\bt", and the text
  // behind the command's closing bracket.
  std::string fs(d.format, strnlen(d.format, sizeof d.format));
  size_t lead = 0;
  auto atButton = [&](size_t i) { return fs.compare(i, 3, "\\bt") == 0; };
  while (lead < fs.size() && lead < 40 && static_cast<unsigned char>(fs[lead]) >= ' ' && !atButton(lead)) ++lead;
  int plain = static_cast<int>(lead);
  std::string tail;
  if (lead < fs.size() && atButton(lead)) {
    const char* p = fs.c_str() + lead + 3;
    if (*p == 'n') ++p;
    const char* q = p;
    if (*q == '(' && SkipBracketGroup(&q)) tail = std::string(q).substr(0, 510);
  }
  F.radiusEnabled = Btn.style == 4;
  if (lead < 40) {
    std::string cmd = fs.substr(0, lead);
    char buf[600];
    if (TerminalSupportsFeature(2)) std::snprintf(buf, sizeof buf, "\\btn($%X,", Btn.style);
    else std::snprintf(buf, sizeof buf, "\\btn(%d,%d,$%03X,", bw, bh, Btn.style);
    cmd += buf;
    ButtonTextChoice choice;
    std::memset(&choice, 0, sizeof choice);
    STR_CopyN(choice.defaultText, ToTerminal(F.text0, 63).c_str(), 64);
    if (F.alt1) {
      STR_CopyN(choice.texts[0], ToTerminal(F.text1, 63).c_str(), 64);
      STR_CopyN(choice.conditions[0], F.cond1.substr(0, 63).c_str(), 64);
    }
    if (F.alt2) {
      STR_CopyN(choice.texts[1], ToTerminal(F.text2, 63).c_str(), 64);
      STR_CopyN(choice.conditions[1], F.cond2.substr(0, 63).c_str(), 64);
    }
    int room = 250 - static_cast<int>(cmd.size());
    char texts[260];
    if (room > 0 && INTP_FormatButtonTexts(&choice, texts, room)) cmd += texts;
    else Info = TranslateString("String expression gets too long");
    int hotkey = HotkeyOrKept("Hotkey", F.hotkey, std::max(KeyNameToCode(shown.hotkey.c_str()), 0));
    if (cmd.size() > 510) {
      Info = TranslateString("String expression gets too long");
    } else {
      std::snprintf(buf, sizeof buf, ",%d,%s", hotkey, ToTerminal(F.reaction, BTN_REACTION_LEN).c_str());
      cmd += buf;
    }
    char options[64] = "";
    BTN_WriteOptions(&Btn, options, options + sizeof options);
    cmd += options;
    cmd += ")";
    if (!tail.empty()) {
      if (tail.size() + cmd.size() + 1 > 510) {
        Info = TranslateString("String expression gets too long");
      } else {
        cmd += tail;
        plain += static_cast<int>(tail.size());
      }
    }
    SetFormat(d, cmd);
  }
  ApplyCommon();
  d.font = static_cast<uint8_t>(Common.font);
  int cw = 8, ch = 8;
  GetFontCellSize(d.font, 1, &cw, &ch);
  // The line is as wide as the text beside the button and the button together: a width that makes
  // it wider than its 16-bit field holds is refused with what is left for the button, and the line
  // stays as it was (it was stored wrapped: "Hi" and 32767 gave -32757).
  const int64_t textWidth = int64_t(plain) * cw * d.zoomX / 16;
  if (textWidth + bw > INT16_MAX) {
    *target_ = lineBefore;
    const std::string range = FillIn(TranslateString("%s (the text beside the button takes %s of the line's 32767 pixels)"),
                                     {"0.." + std::to_string(std::max<int64_t>(0, INT16_MAX - textWidth)), std::to_string(textWidth)});
    Refused.push_back({"Width", F.width, {}, shown.width, RangeRefusalText("Width", F.width, range, std::to_string(shown.width))});
    --UpdateLock;
    return;
  }
  d.width = static_cast<int16_t>(textWidth + bw);
  d.height = static_cast<int16_t>(std::max(bh, ch));
  Notify();
  --UpdateLock;
}

// ---- text ----

void TextDialogModel::ShowFormatString() {
  if (!target_) return;
  F.formatCapacity = TerminalConstants.max_format_string_length > 0 ? TerminalConstants.max_format_string_length : 511;
  F.format = ToUtf8(target_->u.displ.format, static_cast<int>(sizeof target_->u.displ.format));
}

void TextDialogModel::ShowLine() {
  if (!target_) return;
  ++UpdateLock;
  const EEP_DisplDef& d = target_->u.displ;
  F.width = std::to_string(d.width);
  F.height = std::to_string(d.height);
  std::string fs(d.format, strnlen(d.format, sizeof d.format));
  F.sizeEnabled = ElementHasSize(GetLineElementKind(fs.c_str(), 0)) != 0;
  ShowCommon();
  ShowFormatString();
  if (d.flags & LFL_MENU_ITEM) {
    F.accessLabel = "Hotkey";
    F.hotkeyShown = true;
    F.hotkey = KeyCodeToName(d.access);
  } else {
    F.accessLabel = TranslateString("Access");
    F.hotkeyShown = false;
    F.access = d.access < 3 ? d.access : -1;
  }
  F.base = std::to_string(d.base);
  F.updateWhileEditing = (d.flags & LFL_UPDATE_WHILE_EDITING) != 0;
  --UpdateLock;
}

void TextDialogModel::Apply() {
  if (UpdateLock > 0 || !target_) return;
  ++UpdateLock;
  Refused.clear();
  EEP_DisplDef& d = target_->u.displ;
  ApplyCommon();
  d.width = static_cast<int16_t>(NumberOrKept("Width", F.width, d.width, 0, INT16_MAX));
  d.height = static_cast<int16_t>(NumberOrKept("Height", F.height, d.height, 0, INT16_MAX));
  // 0 shows the value table's text, 2..16 the bases; the terminal takes no other.
  d.base = static_cast<uint8_t>(NumberOrKept("Base", F.base, d.base, 0, 16));
  d.font = static_cast<uint8_t>(Common.font);
  SetFormat(d, ToTerminal(F.format, 511));
  if (F.updateWhileEditing) d.flags |= LFL_UPDATE_WHILE_EDITING;
  else d.flags &= static_cast<uint8_t>(~LFL_UPDATE_WHILE_EDITING);
  if (F.hotkeyShown) d.access = static_cast<uint8_t>(HotkeyOrKept("Hotkey", F.hotkey, d.access));
  else if (F.access >= 0) d.access = static_cast<uint8_t>(F.access);
  Notify();
  --UpdateLock;
}

bool TextDialogModel::InsertCharCode(int code) {
  if (!Visible || !target_) return false;
  // The edit's text and caret in the terminal's character set (one byte per character).
  std::string before = F.format.substr(0, std::min(F.format.size(), static_cast<size_t>(std::max(F.caret, 0))));
  std::string t = ToTerminal(F.format, 1023);
  int caret = std::clamp(static_cast<int>(ToTerminal(before, 1023).size()), 0, static_cast<int>(t.size()));
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  int i = caret;
  while (i > 1 && hex(t[size_t(i - 1)])) --i;
  bool inEscape = i >= 2 && t[size_t(i - 2)] == '\\' && t[size_t(i - 1)] == 'x';
  bool changed = false;
  if (code >= 0 && code <= 255) {
    std::string ins = inEscape ? "" : "\\x";
    static const char hi[] = "0123456789ABCDEF", lo[] = "0123456789abcdef";
    ins += hi[code >> 4];
    ins += lo[code & 15];
    if (t.size() + ins.size() <= 1023 && t.size() + ins.size() < 511) {
      t.insert(size_t(caret), ins);
      caret += static_cast<int>(ins.size());
      changed = true;
    }
  } else if (code == -2) {
    if (inEscape) {
      if (caret >= 2) {
        t.erase(size_t(caret - 2), 2);
        caret -= 2;
        changed = true;
      }
    } else if (caret > 0) {
      t.erase(size_t(caret - 1), 1);
      caret -= 1;
      changed = true;
    }
  }
  if (!changed) return false;
  SetFormat(target_->u.displ, t);
  ShowFormatString();
  F.caret = static_cast<int>(ToUtf8(t.substr(0, size_t(caret)).c_str(), caret + 1).size());
  F.selectionLength = code >= 0 && static_cast<size_t>(caret) < t.size() ? 1 : 0;
  Notify();
  return true;
}

// ---- icon ----

void IconDialogModel::ShowLine() {
  if (!target_) return;
  ++UpdateLock;
  const EEP_DisplDef& d = target_->u.displ;
  IconCommandInfo info;
  std::string fs(d.format, strnlen(d.format, sizeof d.format));
  int ok = ParseIconCommand(fs.c_str(), &info);
  F.invert = info.invert != 0;
  F.invertExpr = ToUtf8(info.invertExpr, static_cast<int>(sizeof info.invertExpr));
  F.defaultIcon = info.count > 0 ? ToUtf8(info.name[info.defaultIndex], 81) : std::string();
  for (int k = 0; k < 8; ++k) {
    IconDialogModel::Fields::Case& c = F.cases[k];
    if (info.count > k + 1) {
      c.icon = ToUtf8(info.name[k], 81);
      c.checked = true;
      c.value = std::to_string(info.value[k]);
    } else {
      c = {};
    }
  }
  ShowCommon();
  F.varLabel = Common.menuItem ? "Menu Event" : TranslateString("Variable");
  F.okEnabled = ok != 0;
  --UpdateLock;
}

void IconDialogModel::Apply() {
  if (UpdateLock > 0 || !target_) return;
  ++UpdateLock;
  Refused.clear();
  EEP_DisplDef& d = target_->u.displ;
  maxZoom16_ = 8 * 16;   // the terminal draws icons up to eight times their size
  // The terminal draws an icon only when its corner lies on the screen.
  minPosition_ = 0;
  maxX_ = std::max(Common.xMax, 0);
  maxY_ = std::max(Common.yMax, 0);
  ApplyCommon();
  std::string fs(d.format, strnlen(d.format, sizeof d.format));
  // The dialog edits the icon command only: the text before it and the rest of the line (more text,
  // escapes, another icon) stay as they are.
  IconCommandInfo at;
  ParseIconCommand(fs.c_str(), &at);
  const std::string tail = fs.substr(std::min(size_t(at.end), fs.size()));
  std::string cmd = fs.substr(0, std::min(size_t(at.start), fs.size())) + "\\i";
  // Names are written as the command had them: plain where it had no quotes (and the name needs
  // none), so that a change of another field leaves the rest of the command as it was.
  const bool plainNames = at.end > at.start && fs.find('"', size_t(at.start)) >= size_t(at.end);
  auto identifierChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  auto name = [&](const std::string& icon, char next) {
    const std::string t = ToTerminal(icon, 80);
    const bool plain = plainNames && !t.empty() && std::all_of(t.begin(), t.end(), identifierChar) && !identifierChar(next);
    return plain ? t : "\"" + t + "\"";
  };
  bool caseRefused = false;
  for (int k = 0; k < 8; ++k) {
    const IconDialogModel::Fields::Case& c = F.cases[k];
    if (!c.checked || c.icon.empty() || cmd.size() > 430) continue;
    // A case value the terminal cannot read as a number would be stored and then reported on
    // every pass of the page: the command keeps its old cases until the value is a number.
    int32_t value = 0;
    std::string why;
    if (!NumberOfField(c.value, &value, &why)) {
      const std::string field = FillIn(TranslateString("Case %s"), {std::to_string(k + 1)});
      Refused.push_back({field, c.value, why, 0,
                         why.empty() ? FillIn(TranslateString("%s: \"%s\" is no number; the icon command stays as it was."), {field, c.value})
                                     : FillIn(TranslateString("%s: \"%s\" is no number (%s); the icon command stays as it was."),
                                              {field, c.value, why})});
      caseRefused = true;
      continue;
    }
    cmd += "(" + ToTerminal(c.value, 40) + ")" + name(c.icon, ':') + ":";
  }
  if (cmd.size() <= 470 && !F.defaultIcon.empty()) cmd += name(F.defaultIcon, F.invert ? ',' : tail.empty() ? 0 : tail[0]);
  if (cmd.size() <= 480 && F.invert) {
    cmd += ",";
    std::string e = ToTerminal(F.invertExpr, 80);
    if (e.empty()) e = "v";
    cmd += e[0] == '(' ? e : "(" + e + ")";
  }
  // An inverting expression reads to the end of the line: it would take the rest of the line in.
  if (F.invert && !tail.empty()) {
    Refused.push_back({"Invert", F.invertExpr, "", 0,
                       FillIn(TranslateString("%s: the line goes on after the icon (\"%s\"), which an inverting expression "
                                              "would take in; the icon command stays as it was."),
                              {TranslateString("Invert"), tail.substr(0, 40)})});
    caseRefused = true;
  }
  if (!caseRefused && cmd.size() + tail.size() > sizeof d.format - 1) {
    Refused.push_back({"Icon command", cmd, "", 0,
                       LengthRefusalText("Icon command", cmd.size() + tail.size(), sizeof d.format - 1,
                                         fs.substr(at.start, size_t(std::max(at.end - at.start, 0))))});
    caseRefused = true;
  }
  if (!caseRefused) SetFormat(d, cmd + tail);
  Notify();
  --UpdateLock;
}

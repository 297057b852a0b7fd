/*
 * Builds the item lists and preselections for the editor's combo boxes, and converts between
 * stored numbers and the texts or colours shown for them. The list builders walk the terminal's
 * storage, variables, script symbols or pages, skip unused entries where needed and return a fresh
 * ListFill, mostly selecting by exact text. A list position is therefore often not the number of
 * the thing it names, and callers must map it back through the text. FontName and DAQ_SourceName
 * may answer from shared static buffers, so their result must be copied before the next call.
 */
#include "design/pages/list_fillers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/editor_helpers.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/charset.h"
#include "terminal/core/storage.h"
#include "terminal/core/var_update.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_symbols.h"

// Each row holds name, font number and availability bits. Number 2 occurs twice, so the order
// matters: FontName stops at the first row and gives the pixel size, while FontItems keeps the
// last listed match and preselects "Default".
const BuiltInFont BuiltInFontTable[13] = {
    {"4*6  pixel", 1, 0x0001},      {"6*8  pixel", 2, 0x0002},   {"7*12 pixel", 3, 0x0004},
    {"8*8  pixel", 4, 0x0008},      {"8*16 pixel", 5, 0x0010},   {"12*16 pixel", 19, 0x0200},
    {"12*24 pixel", 9, 0x0100},     {"16*16 pixel", 6, 0x0020},  {"16*32 pixel", 7, 0x0040},
    {"32*32 pixel", 8, 0x0080},     {"Hershey Simplex", 21, 0x0400}, {"Hershey Duplex", 22, 0x0400},
    {"Default", 2, 0xFFFF},
};

namespace {

char fontNameBuffer[84];
char daqNameBuffer[84];

// A first byte of 0xFF, a control character, a space or zero marks the slot as unused.
bool NameUsed(const char* name) {
  uint8_t c = static_cast<uint8_t>(name[0]);
  return c > ' ' && c != 0xFF;
}

// Searches from the top because unused slots may lie between used ones; -1 when there is no
// variable, which leaves the caller's loop empty.
int LastExistingVariable() {
  for (int n = MAX_NR_OF_VARIABLES - 1; n >= 0; --n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    if (v && NameUsed(v->name)) return n;
  }
  return -1;
}

std::string VarName(const EEP_VarDef* v) {
  char name[MAX_VAR_NAME_LENGTH + 1];
  STR_CopyN(name, v->name, sizeof name);
  return name;
}

std::string UserFontName(int slot) {
  const UserFontSlot* s = STOR_GetUserFontSlot(slot);
  if (!s || static_cast<uint8_t>(s->name[0]) <= ' ') return {};
  char name[sizeof s->name + 1];
  STR_CopyN(name, s->name, sizeof s->name);
  return name;
}

void SelectExact(ListFill& fill, const char* select) {
  if (select) fill.selected = FindListItem(fill.items, select);
}

}  // namespace

int FindListItem(const std::vector<std::string>& items, const char* text) {
  if (!text) return -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return static_cast<int>(i);
  return -1;
}

// FindIconByIndex makes the icon current, and the name is then read from the current header, so
// the two calls must stay together. Stopping at the first failure keeps list position and icon
// index equal, which the selection relies on. With icons "Lamp" and "LampOn" in that order, the
// text "LampOn" matches both and the second is selected.
ListFill IconNameItems(const char* select) {
  ListFill fill;
  int count = STOR_GetIconCount();
  for (int n = 0; n < count; ++n) {
    if (!FindIconByIndex(n)) break;
    char name[MAX_ICON_NAME_LENGTH + 1];
    STR_CopyN(name, STOR_CurrentIconHeader().name, sizeof name);
    fill.items.push_back(name);
    // The icon a command names is the one whose whole name starts the text; the later one wins.
    if (select && name[0] && std::strncmp(select, name, std::strlen(name)) == 0) fill.selected = n;
  }
  return fill;
}

ListFill VariableItems(const char* select, bool editable) {
  ListFill fill;
  fill.items = {"--none--", "--expression--"};
  int last = LastExistingVariable();
  for (int n = 0; n <= last; ++n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    if (v && NameUsed(v->name)) fill.items.push_back(VarName(v));
  }
  // Starts behind the two fixed entries, so a variable name can never select one of them; among
  // equal names the last wins.
  for (size_t i = 2; select && i < fill.items.size(); ++i)
    if (fill.items[i] == select) fill.selected = static_cast<int>(i);
  if (editable && select && select[0]) {
    fill.setEditText = true;
    fill.editText = select;
  }
  return fill;
}

// Source numbers are split into ranges, and variables are stored one higher because 0 means
// unused: source 5 is variable 4, shown by name or as "var[4]" when it has none. Source 1011 gives
// "digital_in[1]".
const char* DAQ_SourceName(int32_t source) {
  if (source == 0) return "unused";
  if (source >= 1 && source <= 255) {
    const EEP_VarDef* v = VAR_GetDef(source - 1);
    if (v && NameUsed(v->name)) {
      STR_CopyN(daqNameBuffer, v->name, MAX_VAR_NAME_LENGTH + 1);
      return daqNameBuffer;
    }
    snprintf(daqNameBuffer, sizeof daqNameBuffer, "var[%d]", source - 1);
  } else if (source >= 1000 && source <= 1007) {
    snprintf(daqNameBuffer, sizeof daqNameBuffer, "analog_in[%d]", source - 1000);
  } else if (source == 1008) {
    snprintf(daqNameBuffer, sizeof daqNameBuffer, "mic_in");
  } else if (source >= 1010 && source <= 1013) {
    snprintf(daqNameBuffer, sizeof daqNameBuffer, "digital_in[%d]", source - 1010);
  } else if (source >= 1014 && source <= 1017) {
    snprintf(daqNameBuffer, sizeof daqNameBuffer, "frequency_in[%d]", source - 1014);
  } else if (source >= 1018 && source <= 1021) {
    snprintf(daqNameBuffer, sizeof daqNameBuffer, "pulse_counter[%d]", source - 1018);
  } else {
    snprintf(daqNameBuffer, sizeof daqNameBuffer, "unknown[%d]", source);
  }
  return daqNameBuffer;
}

// Plain variables are listed first; bit 1 of kinds adds the channels in use and bit 2 the script
// variables. A match in an earlier group is kept, since later groups select only while nothing is
// selected.
ListFill DataSourceItems(const char* select, int kinds) {
  ListFill fill;
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    if (v && NameUsed(v->name)) fill.items.push_back(VarName(v));
  }
  SelectExact(fill, select);
  if (kinds & 1) {
    // Channels must be assigned before their sources are read below.
    VAR_AssignDaqChannels();
    for (int ch = 0; ch < DAQ_CHANNELS; ++ch) {
      int32_t source = VAR_DaqChannelSource(ch);
      if (!source) continue;
      char head[16], item[120];
      snprintf(head, sizeof head, "daq[%d]", ch);
      snprintf(item, sizeof item, "%s : %s", head, DAQ_SourceName(source));
      fill.items.push_back(item);
      // Either the full item or its head selects the row, so a stored "daq[3]" is found although
      // the list shows the source behind it.
      if (fill.selected < 0 && select && (std::strcmp(select, item) == 0 || std::strcmp(select, head) == 0))
        fill.selected = static_cast<int>(fill.items.size()) - 1;
    }
  }
  if (kinds & 2) {
    ScriptContext* ctx = GetScriptContext();
    int it = 0;
    while (ScriptSymbol* s = NextSymbol(&it)) {
      if (!ctx || s->scope != 0 || !SymbolIsVariable(s)) continue;
      int32_t ref = -1;
      // A symbol without a resolvable reference is left out of the list.
      if (!LookupScriptVariable(ctx, 0, s->name, &ref)) continue;
      fill.items.push_back(std::string("script.") + s->name);
      if (fill.selected < 0 && select && fill.items.back() == select)
        fill.selected = static_cast<int>(fill.items.size()) - 1;
    }
  }
  return fill;
}

ListFill ScriptSymbolItems(const char* select, uint32_t type) {
  ListFill fill;
  int it = 0;
  // Bit 0x80000 is ignored in the comparison; all other type bits must match exactly.
  while (ScriptSymbol* s = NextSymbol(&it))
    if (s->scope == 0 && (s->type & ~0x80000u) == type) fill.items.push_back(s->name);
  SelectExact(fill, select);
  return fill;
}

ListFill ScriptControlIdItems(const char* select) {
  ListFill fill;
  int it = 0;
  while (ScriptSymbol* s = NextSymbol(&it))
    if (SymbolIsControlId(s)) fill.items.push_back(s->name);
  SelectExact(fill, select);
  return fill;
}

ListFill PageNameItems(const char* select) {
  ListFill fill;
  int count = APPL_GetPageCount();
  for (int page = 0; page < count && page < MAX_DISPLAY_PAGES_WOS; ++page) {
    if (!PageSlotInUse(page)) continue;
    char name[MAX_PAGE_NAME_LENGTH + 1];
    STR_CopyN(name, APPL_GetPage(page)->header.name, sizeof name);
    fill.items.push_back(name);
  }
  SelectExact(fill, select);
  return fill;
}

ListFill FontItems(int fontNr) {
  ListFill fill;
  uint32_t available = static_cast<uint32_t>(TerminalConstants.fonts_s);
  for (const BuiltInFont& f : BuiltInFontTable) {
    // The font in use stays listed even if the terminal does not offer it, so that the box can
    // show it.
    if (!(available & f.availabilityBit) && f.number != fontNr) continue;
    fill.items.push_back(f.name);
    if (f.number == fontNr) fill.selected = static_cast<int>(fill.items.size()) - 1;
  }
  for (int slot = 0; slot < MAX_USER_FONTS; ++slot) {
    std::string name = UserFontName(slot);
    if (name.empty()) name = "<user#" + std::to_string(slot + 1) + ">";
    fill.items.push_back(name);
    // User fonts are numbered from 10, so slot 2 is font 12. A slot without a name keeps its row
    // as "<user#3>", a form FontNrFromItemText can read back.
    if (fontNr == 10 + slot) fill.selected = static_cast<int>(fill.items.size()) - 1;
  }
  return fill;
}

const char* FontName(int fontNr) {
  for (const BuiltInFont& f : BuiltInFontTable)
    if (f.number == fontNr) return f.name;
  if (fontNr >= 10 && fontNr <= 15) {
    std::string name = UserFontName(fontNr - 10);
    if (!name.empty()) STR_CopyN(fontNameBuffer, name.c_str(), sizeof fontNameBuffer);
    else snprintf(fontNameBuffer, sizeof fontNameBuffer, "<user#%d>", fontNr - 9);
  } else {
    snprintf(fontNameBuffer, sizeof fontNameBuffer, "<font#%d>", fontNr);
  }
  return fontNameBuffer;
}

bool FontNrFromItemText(const char* text, int* fontNr) {
  if (!text || !text[0]) return false;
  for (const BuiltInFont& f : BuiltInFontTable)
    if (std::strcmp(text, f.name) == 0) {
      if (fontNr) *fontNr = f.number;
      return true;
    }
  for (int slot = 0; slot < MAX_USER_FONTS; ++slot) {
    std::string name = UserFontName(slot);
    if (!name.empty() && name == text) {
      if (fontNr) *fontNr = 10 + slot;
      return true;
    }
  }
  if (std::strncmp(text, "<user#", 6) == 0) {
    char* end = nullptr;
    long n = std::strtol(text + 6, &end, 10);
    if (end == text + 6) return false;
    // Undoes the placeholder's numbering, which counts from 1: "<user#3>" gives 3 + 9 = 12.
    if (fontNr) *fontNr = static_cast<int>(n) + 9;
    return true;
  }
  return false;
}

IconCaseRowView IconCaseRowFor(const IconCommandInfo& icon, int iconCase) {
  IconCaseRowView row;
  if (iconCase >= 8 || iconCase < 0) {
    row.enabled = false;
    return row;
  }
  // The count must exceed the case number by two: case 0 is checked from a count of 2 on, case 7
  // from 9.
  if (icon.count > iconCase + 1) {
    row.checked = true;
    row.value = std::to_string(icon.value[iconCase]);
  }
  return row;
}

uint32_t PaletteColourRgb(int index) {
  static const uint32_t rgb[16] = {0x000000, 0x0000FF, 0x008000, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
                                   0x808080, 0xA6CAF0, 0x00FF00, 0x7FFFFF, 0xFF7F7F, 0xFF7FFF, 0xFF7F00, 0xCFCFCF};
  return index >= 0 && index < 16 ? rgb[index] : 0xFFFFFF;
}

// Palette colours 0..15 use the table; 8-bit and 24-bit colours are expanded to red, green and
// blue. A colour of another form leaves the paint at its defaults.
ColourEditPaint ColourEditPaintFor(const char* text) {
  ColourEditPaint paint;
  char head[41];
  STR_CopyN(head, text ? text : "", sizeof head);
  tColor c = StrToDisplayColor(head, COLOR_DEFAULT);
  if (c <= 15) {
    paint.windowColour = false;
    paint.background = PaletteColourRgb(static_cast<int>(c));
    paint.text = (c == 0 || c == 1 || c == 2 || c == 4) ? 0xFFFFFF : 0x000000;
    return paint;
  }
  uint32_t r, g, b;
  if ((c & 0xFF000000u) == COLOR_FLAG_8BIT) {
    // Red and green have three bits each and blue two, scaled to 0..255. A low byte of 0x2B has
    // red 3, green 5 and blue 0, giving 109, 182 and 0.
    r = (c & 7) * 255 / 7;
    g = ((c >> 3) & 7) * 255 / 7;
    b = ((c >> 6) & 3) * 255 / 3;
  } else if ((c & 0xFF000000u) == COLOR_FLAG_24BIT) {
    r = c & 0xFF;
    g = (c >> 8) & 0xFF;
    b = (c >> 16) & 0xFF;
  } else {
    return paint;
  }
  paint.windowColour = false;
  // The 24-bit form has red in its lowest byte, whereas the paint value has it in the third, hence
  // the reassembly.
  paint.background = r << 16 | g << 8 | b;
  // Blue counts half as much as red or green: 109, 182 and 0 sum to 582, above 512, so the text is
  // black.
  paint.text = 2 * r + 2 * g + b > 512 ? 0x000000 : 0xFFFFFF;
  return paint;
}

ColourUpDownView ColourForEditAndUpDown(tColor colour, int minimum, int maximum) {
  ColourUpDownView view;
  // Works on the local copy and must come first, so that the tests and the text below see the
  // converted value.
  DisplayColorToPaletteIndex(&colour);
  if (colour == COLOR_DEFAULT) view.number = -1;
  else if (colour == COLOR_TRANSPARENT) view.number = -2;
  else view.number = static_cast<int>(colour);
  // A colour outside the stepper's range (a 24-bit one, say) must not move it.
  view.upDownEnabled = colour <= 0x7FFFFFFFu && view.number >= minimum && view.number <= maximum;
  view.text = DisplayColorToText(colour);
  return view;
}

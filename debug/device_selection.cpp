#include "debug/device_selection.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/fill_in.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_file_reader.h"

void (*LcdSimDialog_RefreshTerminalConstants)() = nullptr;

namespace {
bool ReadNumber(const std::string& text, int* out) {
  const char* s = text.c_str();
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end == s || !end || *end || v < -2147483647L || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}
}  // namespace

int DepthToItem(int bpp) {
  switch (bpp) {
    case 1: return 0;
    case 4: return 1;
    case 8: return 2;
    case 16: return 3;
    default: return -1;
  }
}

int ItemToDepth(int item) {
  static const int depth[] = {1, 4, 8, 16};
  return item >= 0 && item < 4 ? depth[item] : 0;
}

LcdSimDialogState LcdSimDialog_Activate(int modeFlag) {
  LcdSimDialogState s;
  s.busy = 1;
  s.widthText = std::to_string(TerminalConstants.display_width);
  s.heightText = std::to_string(TerminalConstants.display_height);
  s.depthItem = DepthToItem(TerminalConstants.display_type);
  const char* current = APPL_HardwareProfileName();
  size_t len = strnlen(current, 40);
  for (int row = 0; const HardwareProfile* p = GetHardwareProfile(row); ++row) {
    s.models.emplace_back(p->name);
    if (s.selectedRow < 0 && len && strcasecmp(p->name, current) == 0) s.selectedRow = row;
  }
  if (s.selectedRow <= 0 && len)
    for (int row = 0; row < static_cast<int>(s.models.size()); ++row)
      if (strncasecmp(s.models[row].c_str(), current, len) == 0) {
        s.selectedRow = row;
        break;
      }
  s.setTerminalInfoToDefaults = modeFlag & 1;
  s.busy = 0;
  return s;
}

void LcdSimDialog_ClickRow(LcdSimDialogState& s, int row) {
  if (s.busy >= 1) return;
  const HardwareProfile* p = GetHardwareProfile(row);
  if (!p) return;
  ++s.busy;
  s.deviceChosen = true;
  s.selectedRow = row;
  s.depthItem = -1;
  s.widthText = std::to_string(p->width);
  s.heightText = std::to_string(p->height);
  s.depthItem = DepthToItem(p->bitsPerPixel);
  --s.busy;
}

std::string LcdSimDialog_Refusal(const LcdSimDialogState& shown, const std::string& widthText,
                                 const std::string& heightText, const char* (*translate)(const char*)) {
  const struct {
    const char* label;
    const std::string& typed;
    const std::string& kept;
  } fields[] = {{"Screen width (pixels)", widthText, shown.widthText},
                {"Screen height (pixels)", heightText, shown.heightText}};
  for (const auto& f : fields) {
    if (f.typed == f.kept) continue;   // as shown (a model's own size is limited after OK, with its message)
    int v = 0;
    auto say = [&](const char* english) {
      // (the texts in the user's language, their places filled in order)
      return FillIn(translate ? translate(english) : english, {translate ? translate(f.label) : f.label, f.typed, f.kept});
    };
    if (!ReadNumber(f.typed, &v)) return say("%s: \"%s\" is no number (a whole number in 16..800); it stays %s.");
    if (v < 16 || v > 800) return say("%s: \"%s\" is outside 16..800; it stays %s.");
  }
  return {};
}

void LcdSimDialog_Ok(const LcdSimDialogState& s) {
  TerminalConstantsRec& t = TerminalConstants;
  const HardwareProfile* row = s.selectedRow >= 0 ? GetHardwareProfile(s.selectedRow) : nullptr;
  if (row && s.setTerminalInfoToDefaults && s.deviceChosen) {
    SetTerminalConstantsForModel(row->name, nullptr);
    SetSupportedKeysForKeyboard(row->keyboardType);
  }
  int v;
  if (ReadNumber(s.widthText, &v)) t.display_width = v;
  if (ReadNumber(s.heightText, &v)) t.display_height = v;
  const int depth = ItemToDepth(s.depthItem);
  if (depth) t.display_type = depth;
  // The row the dialog opened on is the current model: its name and bits are written only when the
  // user chose a model, so that bits edited since (the supported graphic functions) stay.
  if (row && s.deviceChosen) {
    char* name = APPL_HardwareProfileName();
    size_t n = strnlen(row->name, 40);
    std::memcpy(name, row->name, n);
    name[n] = 0;
    t.graph_funcs_s = row->graphFuncs;
    t.fonts_s = row->fonts;
  }
  LimitTerminalConstants(1);
  // The new device belongs to the application: without the mark it would be lost unasked.
  MarkProgramModified();
  // The LCD shows a depth its list has no item for with 1 bit per pixel and writes that back; with
  // no depth chosen here the application keeps its own, or an untouched OK would change it.
  const int32_t shownDepth = t.display_type;
  UpdateLcdFromTerminalConstants();
  if (!depth) t.display_type = shownDepth;
  if (LcdSimDialog_RefreshTerminalConstants) LcdSimDialog_RefreshTerminalConstants();
}

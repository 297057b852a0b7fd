// graph_caps.cpp — the graphic capabilities and the memory distribution consequences.
#include "design/pages/graph_caps.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/msg_box.h"
#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"

// Position i means the same function in this table, in the captions and in GraphCapsView::checked,
// so their orders must change together.
const uint32_t GraphCapsBits[GRAPH_CAPS_BOXES] = {0x0001, 0x0010, 0x0020, 0x0040, 0x0100, 0x1000};
const char* const GraphCapsCaptions[GRAPH_CAPS_BOXES] = {
    "Screen inversion supported (\"white on black\")", "Graphic Buttons supported", "Bargraphs supported",
    "Y(t) - Diagrams supported", "User-defineable FONTS supported", "Touchscreen"};

namespace {
GraphCapsDialogFn Dialog = nullptr;

// Accepts a decimal number with blanks around it: "12 " gives 12, while "12a", an empty text or a
// value outside 32 bits fails and leaves *value untouched.
bool ParseInt(const std::string& text, int32_t* value) {
  // strtoll sets errno only on failure, so an older error left in it would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (errno || end == text.c_str() || !end || *end || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}
}  // namespace

GraphCapsView GraphCaps_Show(int32_t graphFuncs) {
  GraphCapsView view;
  for (int i = 0; i < GRAPH_CAPS_BOXES; ++i) view.checked[i] = (uint32_t(graphFuncs) & GraphCapsBits[i]) != 0;
  // Display only: GraphCaps_Ok does not read it back.
  view.widthAndHeight = TerminalSupportsFeature(0) != 0;
  return view;
}

// Starting from the old word keeps the bits that have no box: 0x0003 with all boxes cleared gives
// 0x0002.
int32_t GraphCaps_Ok(const GraphCapsView& view, int32_t graphFuncs) {
  uint32_t word = uint32_t(graphFuncs);
  for (int i = 0; i < GRAPH_CAPS_BOXES; ++i) word = view.checked[i] ? word | GraphCapsBits[i] : word & ~GraphCapsBits[i];
  return int32_t(word);
}

void GraphCaps_SetDialog(GraphCapsDialogFn fn) { Dialog = fn; }

int ExecGraphicCapabilitiesDialog() {
  GraphCapsView view = GraphCaps_Show(TerminalConstants.graph_funcs_s);
  const int result = Dialog ? Dialog(&view) : IDCANCEL;
  if (result == IDOK) TerminalConstants.graph_funcs_s = GraphCaps_Ok(view, TerminalConstants.graph_funcs_s);
  return result;
}

void ApplyMemoryDistribution(const std::string& pagesText, const std::string& textLinesText) {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  int32_t v;
  if (ParseInt(pagesText, &v)) gs.nr_display_pages = v;
  if (ParseInt(textLinesText, &v)) gs.nr_text_lines = v;
  MarkProgramModified();
  // Runs after both counts are stored, so that the check sees the new values.
  STOR_CheckGeneralSettings();
}

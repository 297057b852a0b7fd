// graph_caps.h — the "Supported graphic functions" dialog's model (the capability bits of the
// terminal constant graph_funcs_s) and what follows the terminal setup and memory distribution
// dialogs.
#pragma once
#include <cstdint>
#include <string>

constexpr int GRAPH_CAPS_BOXES = 6;
extern const uint32_t GraphCapsBits[GRAPH_CAPS_BOXES];          // inverse, buttons, bars, diagrams, fonts, touch
extern const char* const GraphCapsCaptions[GRAPH_CAPS_BOXES];

struct GraphCapsView {
  bool checked[GRAPH_CAPS_BOXES] = {};
  bool widthAndHeight = false;   // shown only: the target knows element width and height
};
GraphCapsView GraphCaps_Show(int32_t graphFuncs);
// OK: the six bits from the boxes; every other bit of the word stays.
int32_t GraphCaps_Ok(const GraphCapsView& view, int32_t graphFuncs);

// The window installs the dialog: it fills view (shown from the constant) and returns IDOK or
// IDCANCEL. Headless: Cancel.
using GraphCapsDialogFn = int (*)(GraphCapsView* view);
void GraphCaps_SetDialog(GraphCapsDialogFn fn);
int ExecGraphicCapabilitiesDialog();   // the modal result; on OK the constant is written

// The memory distribution dialog's OK: page and text-line counts from the fields (an unreadable
// field keeps its value), program modified, settings validated (pages limited to 0..256).
void ApplyMemoryDistribution(const std::string& pagesText, const std::string& textLinesText);

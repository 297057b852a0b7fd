/*
 * Defines the shared counters and the title pointer, which keeps its last translation until
 * ToolTitle_Update runs again.
 */
#include "shell/main_window_state.h"

#include "shell/translation.h"

int32_t ChangeSuppressCount;
int32_t MainBusyCount;
int32_t TerminalModeFlag;
int32_t WindowMessageCount;
int32_t LogLineWidthChars = 80;

namespace {
const char* toolTitle = "CAN Vistrel";
}

void ChangeSuppress_Enter() { ++ChangeSuppressCount; }
void ChangeSuppress_Leave() {
  if (ChangeSuppressCount > 0) --ChangeSuppressCount;
}

const char* ToolTitle() { return toolTitle; }
void ToolTitle_Update() { toolTitle = TranslateString("CAN Vistrel"); }

int LogLineWidthFor(int listWidthPixels, int fontSize) {
  // The floor also prevents division by zero; 1021 pixels at size 10 give 100 columns.
  if (fontSize < 5) fontSize = 5;
  int chars = (listWidthPixels - 21) / fontSize;
  if (chars < 80) chars = 80;
  if (chars > 255) chars = 255;
  return chars;
}

/*
 * Copies the application's script between the script buffer and the editor's text. A load replaces
 * the text, unstored edits included, and asks for a reload; a store does nothing unless the edited
 * flag is set, and first fetches the frame's current text if a source is set.
 */
#include "debug/script_editor_text.h"

#include "terminal/host/sim_host.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/script/script_host.h"

ScriptEditorTextState ScriptEditorText;
std::string (*ScriptEditorTextSource)();

namespace {
// The script buffer refuses an append that reaches this length.
constexpr size_t kScriptRoom = 262143;
}  // namespace

void CopyEditorTextFromScriptBuffer(int syntaxHighlight) {
  ScriptEditorText.text.assign(STOR_GetScriptSource(nullptr), static_cast<size_t>(STOR_GetScriptLength()));
  ScriptEditorText.edited = 0;
  ScriptEditorText.syntaxHighlight = syntaxHighlight;
  ++ScriptEditorText.reloads;
  STOR_ScriptChanged() = 0;
  EditorReloadRequest = 1;
}

int StoreEditedScript() {
  if (!ScriptEditorText.edited) return 0;
  if (ScriptEditorTextSource) ScriptEditorText.text = ScriptEditorTextSource();
  const std::string& t = ScriptEditorText.text;
  // Tested before the buffer is opened, so a refusal keeps the old script and the edited flag:
  // 262142 bytes pass, 262143 do not.
  if (t.size() >= kScriptRoom) {
    LogMessage(127, "The script is too long (%d characters, at most %d): it was not stored.", int(t.size()),
               int(kScriptRoom - 1));
    return 0;
  }
  STOR_OpenScript(nullptr);
  if (!t.empty()) STOR_AppendScript(t.data(), static_cast<int32_t>(t.size()));
  STOR_CloseScript();
  STOR_ScriptChanged() = 0;
  ScriptEditorText.edited = 0;
  MarkProgramModified();
  return 1;
}

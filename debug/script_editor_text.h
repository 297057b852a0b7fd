// script_editor_text.h — the script editor's copy of the application's script: loaded from the
// script buffer after a program file was read, stored back before the application is saved.
// The script editor frame shows this text: a load here asks the frame to reload (EditorReloadRequest),
// and while the frame exists ScriptEditorTextSource hands its current text to StoreEditedScript.
// Rule a caller must know: an edited text that does not fit the script buffer is refused; the
// application's script then stays as it was.
#pragma once
#include <string>

struct ScriptEditorTextState {
  std::string text;        // the editor's text, CR LF line ends as in the script buffer
  int edited = 0;          // changed by the user since it was loaded or stored
  int syntaxHighlight = 1; // the highlighting asked for at the last load
  int reloads = 0;         // loads from the script buffer since the start
};
extern ScriptEditorTextState ScriptEditorText;
// The editor frame's current text; null while no frame exists.
extern std::string (*ScriptEditorTextSource)();

// Loads the application's script into the editor (TScriptEdFrame::CopyEditorTextFromScriptBuffer).
void CopyEditorTextFromScriptBuffer(int syntaxHighlight);
// Stores an edited text as the application's script and marks the program modified
// (TMainForm::StoreEditedScript). 1 stored, 0 nothing to store or refused.
int  StoreEditedScript();

// dialog_service.h — the one door through which the page editors ask the user something: message
// boxes, the small common dialogs (a line of text, a number, a pick from a list) and the file
// dialogs. The window side installs its Qt implementation (design/pages/gui/qt_dialog_service.h);
// without it message boxes go to ShowMsgBox (which answers 0 headless) and every other dialog
// answers Cancel. Tests install ScriptedDialogs and queue the answers they want.
// Callers translate their texts before the call, as for ShowMsgBox.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class DialogService {
public:
  virtual ~DialogService() = default;
  // Style and result words of shell/msg_box.h (MB_YESNOCANCEL, IDYES ...).
  virtual int MessageBox(const char* text, const char* caption, int style, int helpTopic = -1);
  // A line of text: text holds the proposal and receives the answer on IDOK.
  virtual int EditString(const char* caption, const char* label1, const char* label2, std::string& text,
                         int maxLength, int helpTopic = -1);
  // A whole number: value holds the proposal and receives the answer on IDOK. The open dialog refuses
  // what is no number or lies outside lo..hi, naming the range and that Cancel keeps the proposal,
  // until a number in range or Cancel; the caller gets nothing else. EditNumber takes any 32-bit
  // number ("$" and up to eight hexadecimal digits as the 32 bits they give).
  virtual int EditNumberInRange(const char* caption, const char* label1, const char* label2, int& value, int lo,
                                int hi, int helpTopic = -1);
  virtual int EditNumber(const char* caption, const char* label1, const char* label2, int& value, int helpTopic = -1);
  // A number in lo..hi with a check box under it; checked holds the box as shown and receives it on
  // IDOK. The default asks EditNumberInRange (the box keeps its state).
  virtual int EditNumberChecked(const char* caption, const char* label1, const char* label2, int& value,
                                const char* checkCaption, bool& checked, int helpTopic = -1, int lo = INT32_MIN,
                                int hi = INT32_MAX);
  // A pick from a list: index holds the preselection and receives the choice on IDOK.
  virtual int SelectFromList(const char* caption, const char* label, const std::vector<std::string>& items,
                             int& index, int helpTopic = -1);
  // File dialogs: filter as "Text files (*.txt)"; path holds the proposal. true when one was chosen.
  virtual bool OpenFileName(const char* caption, const char* filter, std::string& path);
  virtual bool SaveFileName(const char* caption, const char* filter, std::string& path);
  // A file dialog with its folder and default suffix; filter in Qt's form ("Name (*.a *.A);;...").
  // An open dialog returns existing files only; a save dialog does not ask about overwriting (the
  // caller asks in its own words). path holds the proposal and receives the choice.
  // An open dialog with multiple set lets the user choose several files: paths receives them all
  // (path the first).
  struct FileRequest {
    std::string title, filter, defaultSuffix, folder, path;
    bool save = false;
    int helpTopic = -1;
    bool multiple = false;
    std::vector<std::string> paths = {};
  };
  virtual bool ChooseFile(FileRequest& request);
  // An element dialog (kind "text", "button", "icon", "bar", "diagram", "varreplace") for a line of a
  // page; the dialogs apply their changes to the line themselves. The default does nothing until
  // the dialog's window is installed.
  virtual int EditElementInDialog(const char* kind, int page, int line);
  // The check-list dialog: checked holds the marks shown and receives them on IDOK.
  virtual int CheckList(const char* caption, const char* label, const std::vector<std::string>& items,
                        std::vector<bool>& checked, int helpTopic = -1);
};

DialogService& Dialogs();
void Dialogs_Install(DialogService* service);   // null: back to the headless default

// A test double: each call takes the next queued answer of its kind (none queued: Cancel, and for
// message boxes 0) and records what was asked.
class ScriptedDialogs : public DialogService {
public:
  struct Request {
    std::string kind;      // "box", "string", "number", "list", "open", "save", "checklist", "element"
    std::string text;      // box text or first label
    std::string caption;
    int style = 0;         // check lists: bit n set when row n was shown checked
    std::string folder = {}, path = {};   // ChooseFile: the folder and the proposal shown
    std::vector<std::string> refusals = {};   // numbers: what the open dialog refused, in turn
  };
  struct Answer {
    int result = 0;        // modal result (IDOK, IDYES ...); for file dialogs nonzero = chosen
    std::string text = {};   // string and file answers
    int number = 0;        // number and list answers
    std::vector<bool> checks = {};   // check-list answers (empty: the marks stay as shown)
  };
  std::vector<Request> asked;
  // File answers: text is the chosen path; for a multiple-file request the paths separated by '\n'.
  std::deque<Answer> boxes, strings, numbers, lists, files, checkLists;

  int MessageBox(const char* text, const char* caption, int style, int helpTopic = -1) override;
  int EditString(const char* caption, const char* label1, const char* label2, std::string& text, int maxLength,
                 int helpTopic = -1) override;
  // Numbers take from numbers as the dialog takes what was typed: the text (or, when empty, the
  // number) of an OK answer that the dialog would refuse is recorded in the request's refusals and
  // the next answer is taken, as the user tries again (none queued: Cancel). checks[0], when given,
  // is the box's answer. Recorded as "number" with the proposal as style.
  int EditNumberInRange(const char* caption, const char* label1, const char* label2, int& value, int lo, int hi,
                        int helpTopic = -1) override;
  int EditNumberChecked(const char* caption, const char* label1, const char* label2, int& value,
                        const char* checkCaption, bool& checked, int helpTopic = -1, int lo = INT32_MIN,
                        int hi = INT32_MAX) override;
  int SelectFromList(const char* caption, const char* label, const std::vector<std::string>& items, int& index,
                     int helpTopic = -1) override;
  bool OpenFileName(const char* caption, const char* filter, std::string& path) override;
  bool SaveFileName(const char* caption, const char* filter, std::string& path) override;
  bool ChooseFile(FileRequest& request) override;   // takes from files
  int CheckList(const char* caption, const char* label, const std::vector<std::string>& items,
                std::vector<bool>& checked, int helpTopic = -1) override;
  int EditElementInDialog(const char* kind, int page, int line) override;   // recorded as "element"
};

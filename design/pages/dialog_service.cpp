/*
 * Holds the installed dialog service and two sets of answers to its questions. Callers go through
 * Dialogs(), which hands out the service set by Dialogs_Install or, until one is set, the built-in
 * headless object. The DialogService methods pass message boxes on and cancel the other questions.
 * The ScriptedDialogs methods first record the question in asked and then, except for element
 * dialogs, take an answer from the queue of that kind, so answers must be queued before the code
 * under test runs.
 */
#include "design/pages/dialog_service.h"

#include <algorithm>

#include "shell/msg_box.h"
#include "shell/string_edit.h"

namespace {
DialogService headless;
// A plain pointer that is not owned here: an installed service must outlive its use, or be
// replaced with Dialogs_Install(nullptr) before it is destroyed.
DialogService* installed = &headless;

// An empty queue yields a default answer with emptyResult, so a script that runs out ends in a
// cancel instead of an error.
ScriptedDialogs::Answer Next(std::deque<ScriptedDialogs::Answer>& queue, int emptyResult) {
  if (queue.empty()) {
    ScriptedDialogs::Answer a;
    a.result = emptyResult;
    return a;
  }
  ScriptedDialogs::Answer a = queue.front();
  queue.pop_front();
  return a;
}
}  // namespace

DialogService& Dialogs() { return *installed; }
void Dialogs_Install(DialogService* service) { installed = service ? service : &headless; }

int DialogService::MessageBox(const char* text, const char* caption, int style, int helpTopic) {
  return ShowMsgBox(text, caption, style, helpTopic);
}
int DialogService::EditString(const char*, const char*, const char*, std::string&, int, int) { return IDCANCEL; }
int DialogService::EditNumberInRange(const char*, const char*, const char*, int&, int, int, int) { return IDCANCEL; }
// Goes through the virtual EditNumberInRange, so a service that overrides only that method answers
// this question too.
int DialogService::EditNumber(const char* caption, const char* label1, const char* label2, int& value, int helpTopic) {
  return EditNumberInRange(caption, label1, label2, value, INT32_MIN, INT32_MAX, helpTopic);
}
int DialogService::EditNumberChecked(const char* caption, const char* label1, const char* label2, int& value,
                                     const char*, bool&, int helpTopic, int lo, int hi) {
  return EditNumberInRange(caption, label1, label2, value, lo, hi, helpTopic);
}
int DialogService::SelectFromList(const char*, const char*, const std::vector<std::string>&, int&, int) {
  return IDCANCEL;
}
// Without a window nothing can be chosen: the file dialogs count as cancelled (QtDialogService and
// ScriptedDialogs answer them).
bool DialogService::OpenFileName(const char*, const char*, std::string&) { return false; }
// No file to save to is chosen either: the save counts as cancelled.
bool DialogService::SaveFileName(const char*, const char*, std::string&) { return false; }
// Nor is any file of a request chosen.
bool DialogService::ChooseFile(FileRequest&) { return false; }
int DialogService::CheckList(const char*, const char*, const std::vector<std::string>&, std::vector<bool>&, int) {
  return IDCANCEL;
}

// With no answer queued the result is 0, which is neither IDOK nor IDYES.
int ScriptedDialogs::MessageBox(const char* text, const char* caption, int style, int) {
  asked.push_back({"box", text ? text : "", caption ? caption : "", style});
  return Next(boxes, 0).result;
}

int ScriptedDialogs::EditString(const char* caption, const char* label1, const char*, std::string& text, int maxLength,
                                int) {
  asked.push_back({"string", label1 ? label1 : "", caption ? caption : "", maxLength});
  Answer a = Next(strings, IDCANCEL);
  // The answer is cut to maxLength bytes, as a limit of 3 turns "abcd" into "abc"; a limit of 0 or
  // less means no cut. On any other result text keeps the proposal.
  if (a.result == IDOK) text = a.text.substr(0, maxLength > 0 ? static_cast<size_t>(maxLength) : a.text.size());
  return a.result;
}

// Calls this class's own EditNumberChecked, while the base version of that method calls
// EditNumberInRange. Removing the override below would make the two call each other without end.
int ScriptedDialogs::EditNumberInRange(const char* caption, const char* label1, const char* label2, int& value,
                                       int lo, int hi, int helpTopic) {
  bool unused = false;
  return EditNumberChecked(caption, label1, label2, value, nullptr, unused, helpTopic, lo, hi);
}

int ScriptedDialogs::EditNumberChecked(const char* caption, const char* label1, const char*, int& value, const char*,
                                       bool& checked, int, int lo, int hi) {
  asked.push_back({"number", label1 ? label1 : "", caption ? caption : "", value});
  // Each refused answer is used up and the next one tried. The loop ends because an empty queue
  // gives IDCANCEL. Meanwhile value still holds the proposal, and an empty refusal text means the
  // number was accepted.
  for (;;) {
    Answer a = Next(numbers, IDCANCEL);
    if (a.result != IDOK) return a.result;
    int entered = 0;
    const std::string refusal = StringEdit_NumberRefusal(a.text.empty() ? std::to_string(a.number) : a.text, value, 0,
                                                         &entered, lo, hi);
    if (!refusal.empty()) {
      asked.back().refusals.push_back(refusal);
      continue;
    }
    value = entered;
    // Without a queued check the box keeps the state the caller passed in.
    if (!a.checks.empty()) checked = a.checks[0];
    return a.result;
  }
}

int ScriptedDialogs::SelectFromList(const char* caption, const char* label, const std::vector<std::string>& items,
                                    int& index, int) {
  asked.push_back({"list", label ? label : "", caption ? caption : "", static_cast<int>(items.size())});
  Answer a = Next(lists, IDCANCEL);
  // The queued number is passed on without a comparison with items, so the caller checks the
  // index, as Pop_DL_InsertIconClick does.
  if (a.result == IDOK) index = a.number;
  return a.result;
}

bool ScriptedDialogs::OpenFileName(const char* caption, const char* filter, std::string& path) {
  asked.push_back({"open", filter ? filter : "", caption ? caption : "", 0});
  // File answers test for nonzero. IDCANCEL is itself nonzero and would count as a chosen file, so
  // a cancel has to be queued as 0, which is also the result for an empty queue.
  Answer a = Next(files, 0);
  if (a.result) path = a.text;
  return a.result != 0;
}

bool ScriptedDialogs::SaveFileName(const char* caption, const char* filter, std::string& path) {
  asked.push_back({"save", filter ? filter : "", caption ? caption : "", 0});
  Answer a = Next(files, 0);
  if (a.result) path = a.text;
  return a.result != 0;
}

bool ScriptedDialogs::ChooseFile(FileRequest& request) {
  // Recorded before the answer is taken, because request.path is overwritten below.
  Request r{request.save ? "save" : "open", request.filter, request.title, 0};
  r.folder = request.folder;
  r.path = request.path;
  asked.push_back(r);
  Answer a = Next(files, 0);
  if (!a.result) return false;
  request.path = a.text;
  if (request.multiple) {
    request.paths.clear();
    // Splits at line breaks and skips empty parts: "a\nb" pushes "a" with from 0 and end 1, then
    // "b" with from 2 and end 3, and from = 4 ends the loop. Empty text runs once and pushes
    // nothing.
    for (size_t from = 0; from <= a.text.size();) {
      const size_t end = std::min(a.text.find('\n', from), a.text.size());
      if (end > from) request.paths.push_back(a.text.substr(from, end - from));
      from = end + 1;
    }
    request.path = request.paths.empty() ? std::string() : request.paths.front();
  }
  return true;
}

int ScriptedDialogs::CheckList(const char* caption, const char* label, const std::vector<std::string>& items,
                               std::vector<bool>& checked, int) {
  int shown = 0;
  // Only rows 0 to 30 fit, which keeps the shift out of the sign bit. Rows 0 and 2 checked give 1
  // + 4 = 5.
  for (size_t i = 0; i < checked.size() && i < 31; ++i)
    if (checked[i]) shown |= 1 << i;
  asked.push_back({"checklist", label ? label : "", caption ? caption : "", shown});
  Answer a = Next(checkLists, IDCANCEL);
  if (a.result == IDOK && !a.checks.empty()) {
    checked = a.checks;
    // Brings the marks to one per item: missing ones become unchecked, surplus ones are dropped.
    checked.resize(items.size(), false);
  }
  return a.result;
}

int DialogService::EditElementInDialog(const char*, int, int) { return IDCANCEL; }

int ScriptedDialogs::EditElementInDialog(const char* kind, int page, int line) {
  asked.push_back({"element", kind ? kind : "", "", page * 1000 + line});
  return IDOK;
}

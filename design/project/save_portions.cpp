/*
 * Asks which sections a program file shall hold and starts the save with the resulting bit mask,
 * and changes or forgets the file password. The check list, the marks and SavePortionRows are tied
 * together by position alone, and each row's bit number turns a position into a mask bit. The
 * password commands work on the general settings of the application and on the password remembered
 * by the simulated terminal; they save no program file themselves.
 */
#include "design/project/save_portions.h"

#include <cstring>
#include <string>
#include <vector>

#include "debug/script_editor_text.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/project/file_menu.h"
#include "terminal/host/sim_host.h"
#include "platform/ini_file.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/file_password.h"
#include "terminal/core/log_call.h"

const SavePortionRow SavePortionRows[SAVE_PORTION_ROWS] = {
    {"Terminal Constants", 1},
    {"Terminal Settings", 2},
    {"User Settings", 3},
    {"Miscellaneous CANopen stuff", 4},
    {"CANopen SDO definitions", 5},
    {"CANopen PDO definitions", 6},
    {"Variable declarations", 7},
    {"Global event definitions", 8},
    {"Display pages", 9},
    {"Text Array Lines", 10},
    {"Icon definitions", 11},
    {"User font REFERENCES (names only)", 12},
    {"User font PIXEL DATA (beware!)", 13},
    {"CAN database file import history", 16},
};

namespace {
// Passwords leave no copy behind on the stack.
void Wipe(char* buffer, size_t size) {
  // The volatile access makes the writes count as side effects, so the compiler may not drop them
  // although the buffer is not read afterwards.
  volatile char* p = buffer;
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

// Leaves the change suppression on every way out of the function, early returns included.
struct ChangeSuppressed {
  ChangeSuppressed() { ChangeSuppress_Enter(); }
  ~ChangeSuppressed() { ChangeSuppress_Leave(); }
};
}  // namespace

uint32_t SavePortionsMaskFromRows(uint32_t mask, const bool checked[SAVE_PORTION_ROWS]) {
  for (int i = 0; i < SAVE_PORTION_ROWS; ++i) {
    // Row 0 has bit 1: unchecked, it clears 0x2 from the mask; checked, it sets it. A bit without
    // a row, such as 14 or 15, passes through as it came.
    uint32_t bit = 1u << SavePortionRows[i].bit;
    mask = checked[i] ? (mask | bit) : (mask & ~bit);
  }
  return mask & 0x7FFFFFFFu;
}

int Menu_SavePortionsClick() {
  uint32_t mask = SAVE_ALL_BUT_FONT_DATA;   // the choice of an earlier run is not kept
  // Edits still open in an editor have to reach the application before it is written.
  TakeOverPendingEdits();
  std::vector<std::string> items;
  std::vector<bool> marks;
  for (const SavePortionRow& row : SavePortionRows) {
    items.push_back(row.text);   // (the check list shows them in the user's language)
    marks.push_back((mask >> row.bit) & 1);
  }
  if (Dialogs().CheckList(TranslateString("Save portions of terminal application"),
                          TranslateString("only the checked items will be saved"), items, marks, -1) != IDOK)
    return SAVE_NOTHING;
  bool checked[SAVE_PORTION_ROWS];
  // A row for which the dialog returned no mark counts as unchecked.
  for (int i = 0; i < SAVE_PORTION_ROWS; ++i) checked[i] = i < static_cast<int>(marks.size()) && marks[size_t(i)];
  return SaveProgramAs(SavePortionsMaskFromRows(mask, checked));
}

void MI_TogglePwdClick() {
  ChangeSuppressed quiet;
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  // Compared before anything is wiped, since the answer decides below whether the remembered
  // password has to go together with the application's.
  bool sameAsRemembered = PWD_Equal(gs.Password1, SIM_RememberedFilePassword()) != 0;
  if (gs.Password1[0]) {
    char entry[PWD_MAX_LENGTH + 2] = {}, hint[PWD_MAX_LENGTH + 2] = {};
    PWD_CopyText(gs.PwdHint1, hint, PWD_MAX_LENGTH);
    if (AskPassword(TranslateString("Enter old password to disable it"), nullptr, entry, hint) &&
        PWD_Equal(entry, gs.Password1)) {
      LogMessage(0, "%s", TranslateString("Password accepted, encryption now OFF."));
      Wipe(gs.Password1, sizeof gs.Password1);
      if (sameAsRemembered) SIM_SetRememberedFilePassword("");
      MarkProgramModified();
    }
    Wipe(entry, sizeof entry);
    return;
  }
  // No password yet: offer to remember the new one when none is remembered.
  int remember = sameAsRemembered ? 1 : 0;
  char password[PWD_MAX_LENGTH + 2] = {}, hint[PWD_MAX_LENGTH + 2] = {};
  PWD_CopyText(gs.PwdHint1, hint, PWD_MAX_LENGTH);
  if (AskNewPassword(TranslateString("Enter new password (two times)"), &remember, password, hint)) {
    Wipe(gs.Password1, sizeof gs.Password1);
    PWD_CopyText(password, gs.Password1, PWD_MAX_LENGTH);
    char cleanHint[PWD_MAX_LENGTH + 1];
    PWD_CleanHint(hint, cleanHint);
    // The old hint is zeroed first, so no tail of a longer one stays behind the new text.
    std::memset(gs.PwdHint1, 0, sizeof gs.PwdHint1);
    PWD_CopyText(cleanHint, gs.PwdHint1, PWD_MAX_LENGTH);
    if (remember && password[0]) SIM_SetRememberedFilePassword(password);
    MarkProgramModified();
  }
  Wipe(password, sizeof password);
}

void MI_ForgetMemPwdClick() {
  SIM_SetRememberedFilePassword("");
  // Cleared in memory too, so that a later save of the settings has no old value to write back.
  ToolSettings.LastFilePwd.clear();
  // A value an older version left in the settings file goes now, not only at the next settings save.
  IniFile& ini = ToolSettings_File();
  if (ini.ValueExists("Passwords", "LastFilePwd")) {
    ini.DeleteKey("Passwords", "LastFilePwd");
    ini.Save(ToolSettings_Path());
  }
}

// error_history.cpp — the 50-entry error history and its list screen.
#include "terminal/system/error_history.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/main_task.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/sys_yield.h"

namespace {
ErrHistEntry entries[ERRHIST_SIZE];
// Entries 0 to count - 1 are in use, oldest first.
int count;
int32_t sequence;
ErrHistEntry emptyEntry;

struct ListState {
  int first;
  int hOffset;
  int32_t shownSequence;
} list;
}  // namespace

int ErrHist_Add(int errClass, const char* text) {
  int slot;
  if (count < ERRHIST_SIZE) {
    slot = count++;
  } else {
    // When full, the oldest entry is shifted out, so index 0 stays the oldest. Pointers from
    // ErrHist_GetEntry then show a different message.
    std::memmove(&entries[0], &entries[1], sizeof entries[0] * (ERRHIST_SIZE - 1));
    slot = ERRHIST_SIZE - 1;
  }
  ErrHistEntry& e = entries[slot];
  // Clearing the whole field first guarantees a terminator after the 79 characters copied at most.
  std::memset(e.text, 0, sizeof e.text);
  if (text) std::strncpy(e.text, text, 79);
  e.errClass = errClass;
  e.sequence = ++sequence;
  return 1;
}

const ErrHistEntry* ErrHist_GetEntry(int index, const ErrHistEntry** out) {
  if (index < 0 || index >= ERRHIST_SIZE) {
    if (out) *out = nullptr;
    emptyEntry = ErrHistEntry{};
    return &emptyEntry;
  }
  if (out) *out = &entries[index];
  return &entries[index];
}

void ErrHist_Clear() {
  // An empty text marks an entry as unused; its old sequence and class stay in place.
  for (ErrHistEntry& e : entries) e.text[0] = 0;
  count = 0;
}

int ErrHist_Count() { return count; }
int32_t ErrHist_Sequence() { return sequence; }

int ErrHist_ShowList() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    SysMenu_TestPage = 220;
    SysMenu_Redraw = 1;
    SysMenu_Buttons1("Cancel", 27);
    SysMenu_SetKeyboardLayout0();
  }
  // The sequence reveals a new message even when the history is full and count stays at 50.
  if (SysMenu_Redraw || list.shownSequence != sequence) {
    SysMenu_Redraw = 0;
    list.shownSequence = sequence;
    SysMenu_SystemFont();
    SysMenu_ResetTextScreen();
    if (count == 0) Menu_PutString("No messages, F1=quit\r\n");
    else Menu_Printf("%d msgs, F1=erase\r\n", count);
    // With no entries this gives -1, which the next line lifts to 0, so the order of the two
    // checks matters.
    if (list.first > count - 1) list.first = count - 1;
    if (list.first < 0) list.first = 0;
    if (list.hOffset < 0) list.hOffset = 0;
    if (list.hOffset > 60) list.hOffset = 60;
    int rows = SysMenu_TextRows();
    for (int r = 1, i = list.first; r < rows - 1 && i < count; ++r, ++i) {
      const ErrHistEntry& e = entries[i];
      int len = int(std::strlen(e.text));
      // A text shorter than the horizontal offset shows " <<" instead of a pointer past its end.
      Menu_Printf("(%02d)%s\r\n", int(e.sequence), len >= list.hOffset ? e.text + list.hOffset : " <<");
    }
  }
  SIM_YieldToHost("ErrList");
  SysMenu_IdleStep();
  int key = SysMenu_GetKey();
  switch (key) {
    case 0: return 1;
    case 27: case 0x3C: case 0x3D: case 0x3E:
      SysMenu_TestPage = 0;
      return SysMenu_EndScreen();
    case 0x3B:
      // F1 erases a filled list and leaves an empty one, so pressing it twice erases and quits.
      if (count == 0) {
        SysMenu_TestPage = 0;
        return SysMenu_EndScreen();
      }
      ErrHist_Clear();
      break;
    case 0x3F: case 0x4B: --list.hOffset; break;
    case 0x40: case 0x4D: ++list.hOffset; break;
    case 0x48: --list.first; break;
    case 0x50: ++list.first; break;
    case 73:
      SysMenu_RequestMain();
      return SysMenu_EndScreen();
    default: return 1;
  }
  // Scroll keys change the offsets unchecked; the redraw this requests clamps them before use.
  SysMenu_Redraw = 1;
  return 1;
}

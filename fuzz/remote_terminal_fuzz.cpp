// A real terminal's output of any content on the remote-control screen, as VT52, VT100 or plain text:
// the cursor stays on the screen and half escape sequences wait in the ring.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/remote_link.h"
#include "shell/remote_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  RemoteRings_Clear();
  RemTerm_Reset();
  RemTerm_SetSize(8 + data[0] % 121, 2 + data[0] % 39);
  int kind = 1 + data[0] % 4;
  for (size_t i = 1; i < size; ++i) {
    RemoteRx_Put(data[i]);
    if (i % 97 == 0) RemTerm_ProcessInput(kind, int64_t(i));
  }
  RemTerm_ProcessInput(kind, 1000);
  if (RemTerm.cursorX < 0 || RemTerm.cursorX > RemTerm.columns || RemTerm.cursorY < 0 || RemTerm.cursorY >= RemTerm.rows)
    abort();
  RemTerm_TakeChanges();
  return 0;
}

#include "terminal/protocol/remote_screen.h"

#include <cstdint>
#include <string>

#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/system/menu_engine.h"

namespace {
// The rows as last sent (their encoded form); empty rows were never sent or are blank.
std::string sentRows[REMOTE_SCREEN_ROWS];
bool menuShown = false;
// A step sends at most this much: over CAN each 8 bytes are a frame of their own.
constexpr size_t kBytesPerStep = 512;

const char kInverse[] = "\x1B[30;47m", kNormal[] = "\x1B[0m";

bool SessionMedium(int* medium) {
  *medium = TransferState.medium;
  if (*medium != MEDIUM_CAN && *medium != MEDIUM_UDP) return false;
  return KlvProt.remoteActive && !KlvProt.toolPresent && KlvProt.keyboardChannel == FileTransferChannelOfMedium(*medium);
}

// A row of the menu's console as the view draws it: the cursor to its start, the characters (the
// inverted ones black on white), the rest of the line cleared.
std::string EncodeRow(int row) {
  const std::string text = Menu_CaptureRow(row);
  int end = int(text.size());
  for (int c = REMOTE_SCREEN_COLS - 1; c >= end; --c)
    if (Menu_CaptureInverted(row, c)) {
      end = c + 1;
      break;
    }
  if (end > REMOTE_SCREEN_COLS) end = REMOTE_SCREEN_COLS;
  std::string out = {'\x1B', 'Y', char(32 + row), char(32)};
  bool inverse = false;
  for (int c = 0; c < end; ++c) {
    const bool inv = Menu_CaptureInverted(row, c) != 0;
    if (inv != inverse) out += inv ? kInverse : kNormal;
    inverse = inv;
    const char ch = c < int(text.size()) ? text[size_t(c)] : ' ';
    out += ch == 0 || ch == '\x1B' ? ' ' : ch;
  }
  if (inverse) out += kNormal;
  out += "\x1BK";
  return out;
}

void Send(const std::string& bytes) {
  if (!bytes.empty()) SendCmdBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
}
}  // namespace

void RemoteScreen_Reset() {
  for (auto& row : sentRows) row.clear();
  menuShown = false;
}

void RemoteScreen_Serve() {
  int medium = 0;
  if (!SessionMedium(&medium)) {
    RemoteScreen_Reset();
    return;
  }
  if (SysMenuState() == 0) {
    if (menuShown) Send("\x1B" "E");   // the menu closed: the view is emptied
    RemoteScreen_Reset();
    return;
  }
  std::string out;
  if (!menuShown) {
    out = "\x1B" "E";
    menuShown = true;
  }
  for (int row = 0; row < REMOTE_SCREEN_ROWS && out.size() < kBytesPerStep; ++row) {
    std::string encoded = EncodeRow(row);
    // A blank row never sent needs nothing: the view was cleared.
    const bool blank = encoded.size() == 6;
    if (encoded == sentRows[row] || (blank && sentRows[row].empty())) continue;
    out += encoded;
    sentRows[row] = blank ? std::string() : std::move(encoded);
  }
  Send(out);
}

/*
 * Parses the recorder window's script commands and value names at the interpreter's shared cursor.
 * Each match moves IntpCursor past the text, and a mismatch leaves it in place, so alternatives
 * can be tried in turn. Commands act on the default recorder record; values come back through the
 * shared IntpResult variables.
 */
#include "terminal/system/audio_commands.h"

#include <cstring>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/string_expr.h"
#include "terminal/script/calc_arg.h"
#include "terminal/system/audio.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/audio_recorder.h"

namespace {
bool Text(const char* w) {
  size_t n = std::strlen(w);
  if (std::strncmp(IntpCursor, w, n) != 0) return false;
  IntpCursor += n;
  return true;
}
// Unlike Text, refuses a match that runs on into a lowercase letter, so "playing" does not match
// the start of "playings".
bool Word(const char* w) {
  size_t n = std::strlen(w);
  if (std::strncmp(IntpCursor, w, n) != 0 || (IntpCursor[n] >= 'a' && IntpCursor[n] <= 'z')) return false;
  IntpCursor += n;
  return true;
}

// The optional (string) after .play and .record; keeps the name unless nothing is to be sent.
int FileCommand(int options, int checkOnly, char* keep, int command) {
  char name[256] = {};
  bool given = false;
  if (INTP_AcceptChar('(')) {
    int enc = 0;
    INTP_ReadStringExpr(name, 255, 0, &enc);
    INTP_SkipRightParen();
    given = true;
  }
  // Tested only after the argument is parsed, so the cursor passes it even when nothing is carried
  // out.
  if (checkOnly || LogSourceId == 6 || (options & 0x10)) return 0;
  if (given) {
    // keep must hold at least 41 bytes; longer names are cut to 40 characters.
    std::strncpy(keep, name, 40);
    keep[40] = 0;
  }
  AudioRec_Command(AudioRec_Default(), command);
  return 0;
}
}  // namespace

// Returns 0 when a command was recognised, 1 when none matches, 2 when .move lacks its
// parenthesis.
int AudioRec_IntpCommand(int options, int checkOnly) {
  AUDIO_RecorderState* rec = AudioRec_Default();
  if (Text(".move")) {
    if (!INTP_AcceptChar('(')) return 2;
    int32_t v[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4; i++) {
      if (i && !INTP_SkipComma()) break;
      v[i] = CalcSum(0);
    }
    INTP_SkipRightParen();
    if (checkOnly) return 0;
    // The window keeps what was asked and is placed from it on whatever display it is shown.
    rec->askedX = v[0];
    rec->askedY = v[1];
    // The size changes only when both values are given and not negative: .move(10,20,300) leaves
    // v[3] at -1 and keeps the old size.
    if (v[2] >= 0 && v[3] >= 0) {
      rec->askedWidth = v[2];
      rec->askedHeight = v[3];
    }
    AudioRec_Place(rec, LCD_GetWidth(), LCD_GetHeight());
    return 0;
  }
  if (Text(".show")) {
    INTP_SkipSpaces();
    INTP_SkipAssign();
    int32_t v = CalcSum(0);
    if (!checkOnly) rec->visible = v > 0;
    return 0;
  }
  if (Text(".stop")) {
    if (!checkOnly) AudioRec_Command(rec, AUDIOREC_ID_STOP);
    return 0;
  }
  if (Text(".play")) {
    char* keep = rec->playName;
    return FileCommand(options, checkOnly, keep, AUDIOREC_ID_PLAY);
  }
  if (Text(".record")) return FileCommand(options, checkOnly, rec->recordName, AUDIOREC_ID_REC);
  return 1;
}

// An unknown name sets *known to 0 and leaves the cursor unmoved.
int32_t AudioRec_IntpValue(int* known) {
  AUDIO_RecorderState* rec = AudioRec_Default();
  *known = 1;
  auto Int = [](int32_t v) {
    IntpResultType = 1;
    IntpResultDouble = v;
    return v;
  };
  if (Word("playing")) return Int(rec->playing);
  if (Word("recording")) return Int(rec->recording);
  if (Word("visible")) return Int(rec->visible);
  if (Word("vpeak")) {
    // Silence reads 127 and gives 0; 191 gives 64 * 100 / 127 = 50.
    int v = (AUDIO_InputPeak8() - 127) * 100 / 127;
    return Int(v < 0 ? 0 : v > 100 ? 100 : v);
  }
  if (Word("fname")) {
    const char* name = AudioRec_CurrentFile(rec);
    size_t n = strnlen(name, 255);
    std::memmove(IntpResultText, name, n);
    IntpResultText[n] = 0;
    IntpResultType = 3;
    IntpResultDouble = 0;
    return 0;
  }
  *known = 0;
  return 0;
}

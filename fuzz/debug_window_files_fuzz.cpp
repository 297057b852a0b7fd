// The files of the debugging windows: a test command file (any bytes, CR LF or LF lines) with a
// caret anywhere in it, and the watch window's ini sections with their formats and leading "$".
#include <cstddef>
#include <cstdint>
#include <string>

#include "debug/test_cmd_memo.h"
#include "debug/watch_model.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::vector<std::string> lines = TsCmd_SplitLines(text);
    int caret = static_cast<int>(data[0]) * 97 - 4000;
    int n = TsCmd_CaretLine(lines, caret);
    if (n < 0 || (n > 0 && n >= static_cast<int>(lines.size()))) __builtin_trap();
    TsCmd_ExecuteLine(lines, n, nullptr);
  } else {
    IniFile ini;
    ini.LoadFromText(text);
    WatchModel_Load(ini);
    for (const WatchRow& row : Watches.rows) {
      WatchFormat f = ParseWatchFormat(row.form);
      if (f.digits < 1) __builtin_trap();
      WatchIniUnescape(WatchIniEscape(row.expr));
    }
    IniFile out;
    WatchModel_Save(out);
    WatchModel_Reset();
    TsCmd_LoadSession(ini);
  }
  return 0;
}

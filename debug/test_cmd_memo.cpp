/*
 * Splits the memo's text into lines, finds the line under the caret, hands it to a command
 * callback, and moves text and window settings to and from storage. TsCmd_SplitLines serves both
 * file directions: saving writes CR LF after each line it yields, and loading splits again and
 * joins with bare line feeds. The interpreter's global evaluation mode is the one shared state,
 * borrowed for the length of the callback.
 */
#include "debug/test_cmd_memo.h"

#include <cstring>
#include <cstdio>

#include "platform/ini_file.h"
#include "platform/safe_file.h"
#include "terminal/script/calc_arg.h"

std::string TsCmd_DefaultText() {
  return "; Enter some commands to test your application here.\n"
         "; Press F2 to execute a command in the line with the cursor.\n"
         "; Examples:\n"
         ";    Send a \"simulated\" CAN-Telegram to your application:\n"
         "sim_rx #385 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF  0xFF\n"
         "\n"
         ";    Assign a new value to a variable:\n"
         "@Test1=12345678\n"
         "\n"
         ";  Switch LEDs and digital outputs:\n"
         "led(1,%11001100):led(2,%00110011)\n"
         "out(0,1):out(1,1):out(2,0):out(3,1)";
}

// Text that ends in a line feed yields a last empty line, so "a\n" gives "a" and "", while empty
// text gives no line at all. A CR is dropped only directly before a line feed.
std::vector<std::string> TsCmd_SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

int TsCmd_CaretLine(const std::vector<std::string>& lines, int caret) {
  long total = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The last line gets the two extra positions as well, so a caret behind its last character
    // still belongs to it. For "a" and "bc" the bounds are 3 and 7.
    total += static_cast<long>(lines[i].size()) + 2;
    if (total > caret) return static_cast<int>(i);
  }
  return 0;
}

int TsCmd_ExecuteLine(const std::vector<std::string>& lines, int n, int (*execute)(const char* line)) {
  if (n < 0 || n >= static_cast<int>(lines.size()) || !execute) return 0;
  uint8_t saved = IntpEvalMode;
  IntpEvalMode = 3;
  // The callback's own result is ignored: the return value 1 means that the line was handed over,
  // not that the command worked.
  execute(lines[n].c_str());
  IntpEvalMode = saved;
  return 1;
}

bool TsCmd_SaveFile(const std::string& path, const std::string& text, std::string* error) {
  std::string why;
  bool ok = Plat_ReplaceFile(path, [&](FILE* f) {
    for (const std::string& line : TsCmd_SplitLines(text))
      if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fwrite("\r\n", 1, 2, f) != 2) return false;
    return true;
  }, &why);
  if (!ok && error) *error = "Cannot write " + path + ": " + why;
  return ok;
}

bool TsCmd_LoadFile(const std::string& path, std::string* text, std::string* error) {
  std::string s, why;
  if (!Plat_ReadRegularFile(path.c_str(), PLAT_CAP_SETTINGS, &s, &why)) {
    if (error) *error = "Cannot open " + path + ": " + why;
    return false;
  }
  // Every line of the file ends with CR LF; the last one ends no line of the memo.
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
  else if (!s.empty() && s.back() == '\n') s.pop_back();
  std::string joined;
  const std::vector<std::string> lines = TsCmd_SplitLines(s);
  // "a\n" is saved with two CR LF pairs; one was cut above, and the other yields the empty second
  // line here, so the text comes back unchanged.
  for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  *text = joined;
  return true;
}

TsCmdSession TsCmd_LoadSession(const IniFile& ini) {
  TsCmdSession s;
  s.left = ini.ReadInteger("TestCmdWindowPos", "Left", s.left);
  s.top = ini.ReadInteger("TestCmdWindowPos", "Top", s.top);
  s.width = ini.ReadInteger("TestCmdWindowPos", "Width", s.width);
  s.height = ini.ReadInteger("TestCmdWindowPos", "Height", s.height);
  s.currFile = ini.ReadString("TestCmdSession", "CurrFile", s.currFile);
  return s;
}

void TsCmd_SaveSession(IniFile& ini, const TsCmdSession& s) {
  ini.WriteInteger("TestCmdWindowPos", "Left", s.left);
  ini.WriteInteger("TestCmdWindowPos", "Top", s.top);
  ini.WriteInteger("TestCmdWindowPos", "Width", s.width);
  ini.WriteInteger("TestCmdWindowPos", "Height", s.height);
  ini.WriteString("TestCmdSession", "CurrFile", s.currFile);
}

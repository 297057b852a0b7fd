// harness_process.h — a simulated terminal in a process of its own (terminal_harness), talked to by
// this test process: running it, comparing the program files the two sides save, and opening the
// terminal's "Program Transfer" menu the way a user does.
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/core/app_file_writer.h"
#include "terminal/core/key_names.h"
#include "tests/support/run_capture.h"
#include "tests/support/terminal_harness.h"

// A program file byte for byte, without its "; Saved:" time line.
inline std::string ReadProgramText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all, line;
  while (std::getline(in, line))
    if (line.rfind("; Saved:", 0) != 0) all += line + "\n";
  return all;
}

// The lines of a program's text as a sender hands them on: without CR LF.
inline std::vector<std::string> ProgramLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find('\r')));
  return lines;
}
inline std::vector<std::string> ProgramFileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return ProgramLines(all.str());
}

// The application of this process as a save writes it, but for the time of the save.
inline std::string ApplicationText() {
  std::string text = APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA);
  size_t saved = text.find("; Saved:");
  return saved == std::string::npos ? text : text.erase(saved, text.find('\n', saved) - saved);
}

inline std::string HarnessPath() { return std::string(VISTREL_BINARY_DIR) + "/tests/support/terminal_harness"; }

// Rows of the terminal's "Program Transfer" menu below "EXIT !".
constexpr int MENU_RS232_SLAVE = 3, MENU_RS232_MASTER = 4, MENU_VIA_TCP = 6;

// The harness options that open the menu at tick `at` and choose `row` with DOWN and ENTER.
inline std::string MenuChoiceArgs(int at, int row) {
  std::string args = " --cmd sys.menu=25@" + std::to_string(at);
  int tick = at + 2;
  for (int i = 0; i < row; ++i, tick += 3) args += " --key DOWN@" + std::to_string(tick);
  return args + " --key ENTER@" + std::to_string(tick);
}

// The same for the terminal of this process (ticks counted from its boot).
inline void ScheduleMenuChoice(int at, int row) {
  Harness_ScheduleCommand("sys.menu=25", at);
  int tick = at + 2;
  for (int i = 0; i < row; ++i, tick += 3) Harness_ScheduleKey(KeyNameToCode("DOWN"), tick);
  Harness_ScheduleKey(KeyNameToCode("ENTER"), tick);
}

// max_application.h — the largest application the tables hold (256 pages of 150 lines, 255
// variables, the full text array and a script of about 256 KB), built once in the terminal's tables
// and saved as a program file, for the benchmarks that load, save or send it.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/storage.h"

// Imports program text line by line, as a transfer hands it over.
inline void Bench_ImportProgramText(const std::string& text) {
  std::vector<char> line(4097);
  line[0] = 0;
  int n = 0;
  for (char c : text) {
    if (c == '\n') {
      line[size_t(n)] = 0;
      ImportProgramLine(line.data(), 4096, 0, 0, nullptr);
      n = 0;
    } else if (n < 4096) {
      line[size_t(n++)] = c;
    }
  }
}

// Builds the maximal application once and saves it in a private folder; returns the file's path.
inline const std::string& Bench_MaximalApplicationFile() {
  static const std::string path = [] {
    KLV_Init(1);
    STOR_Init(1);
    ClearApplication();
    APPL_GeneralSettings().nr_display_pages = 256;
    APPL_GeneralSettings().nr_text_lines = 4096;
    TerminalConstants.max_display_pages_without_specials = 256;
    STOR_CheckGeneralSettings();
    std::string text;
    char line[128];
    auto add = [&](int n) { text.append(line, size_t(n)); };
    // Display variables begin with an upper-case letter: reactions and command lines assign them
    // ("Var2=0", "Var3=7"); a lower-case name would be a script name, the command an unknown one,
    // and they would cost nothing.
    for (int v = 0; v < 255; ++v) add(std::snprintf(line, sizeof line, "v vn=\"Var%d\",un=\"u\",ch=255,ut=100,dt=7\n", v));
    for (int p = 0; p < 256; ++p) {
      add(std::snprintf(line, sizeof line, "p%d pn=\"page%d\"\n", p, p));
      for (int l = 0; l < 150; ++l) {
        if (l % 3 == 0) add(std::snprintf(line, sizeof line, "d xp=%d,yp=3,vn=\"Var1\",fs=\"value ****.**\"\n", l));
        else if (l % 3 == 1) add(std::snprintf(line, sizeof line, "g cm=\"Var3=%d\"\n", l));
        else add(std::snprintf(line, sizeof line, "e ev=\"Var2>%d\",re=\"Var2=0\"\n", l));
      }
    }
    for (int t = 0; t < 4096; ++t) add(std::snprintf(line, sizeof line, "s%d ur=%d,ms=\"text\"\n", t, t));
    Bench_ImportProgramText(text);
    STOR_OpenScript("main.bas");
    std::string chunk = "proc p\r\n  x = 1 ; a line of the script\r\n";
    while (STOR_AppendScript(chunk.c_str(), int(chunk.size()))) {
    }
    STOR_CloseScript();
    FinishProgramImport();
    char tmpl[] = "/tmp/vistrel_max_appXXXXXX";
    const char* dir = mkdtemp(tmpl);
    std::string file = std::string(dir ? dir : "/tmp") + "/max.klv";
    SaveProgramFile(file.c_str(), SAVE_ALL_BUT_FONT_DATA);
    return file;
  }();
  return path;
}

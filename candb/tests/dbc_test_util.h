// Helpers of the CAN database tests: DBC text written to a temporary file, and the log lines a
// step left in the trace history.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "dbc_fault_injection.h"

// CTest runs every test as a process of its own, side by side: each process writes into a folder
// named after its id, removed again when the process ends.
struct TempDbcFolder {
  std::string path = ::testing::TempDir() + "candb_" + std::to_string(getpid()) + "/";
  TempDbcFolder() { std::filesystem::create_directories(path); }
  ~TempDbcFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const std::string& TempDbcDir() {
  static TempDbcFolder folder;
  return folder.path;
}

inline std::string WriteTempDbc(const std::string& text, const char* name = "test.dbc") {
  std::string path = TempDbcDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Starts an empty log; Lines() gives "E: text", "W: text" or "I: text" per logged line.
struct LogCapture {
  LogCapture() {
    Log_Open();
    TraceHist_Init();
    TraceHist_Clear();
    TraceHist_SetStopWhenFull(0);
    LogSwitches.paused = 0;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
      TraceHist_Entry e{};
      if (!TraceHist_ReadEntry(i, &e)) continue;
      const char* kind = (e.type & 15) == TRACE_KIND_ERROR ? "E: " : (e.type & 15) == TRACE_KIND_WARNING ? "W: " : "I: ";
      out.push_back(kind + std::string(reinterpret_cast<const char*>(e.payload)));
    }
    return out;
  }
  std::string All() const {
    std::string s;
    for (const std::string& l : Lines()) s += l + "\n";
    return s;
  }
};

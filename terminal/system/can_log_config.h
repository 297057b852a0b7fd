// can_log_config.h — the CAN logger's configuration ("logger.clc", also the text header of every log
// file) and the snooper's ("SNOOPER.CFG"): the records, their defaults, the writers and the one line
// interpreter that reads both files and compares a log file's header with the configuration in use.
// Secrets: the password is never written; "Password1=" stays empty. The configuration keeps the
// 15-bit scrambling key itself (from CanLogSetPassword, or from the "Encryption=" line read), and
// every line after "Encryption=" is scrambled with it.
#pragma once
#include <cstdint>

#include "terminal/can/cdb_records.h"

struct CanLogConfig {
  CDB_Database db;
  CDB_Signal signals[CDB_SIGNALS];
  uint16_t key;   // scrambling key of the written text, 0 = plain
};
extern CanLogConfig CanLogCfg;

constexpr int SNOOP_MESSAGES = 16, SNOOP_DECODERS = 32;
struct SnoopConfig {
  int16_t dumpIndex, canIdForm, listViewMode, dispInfoMode, multiLineMode;
  uint8_t beeperVolume, bootInSnooper;
  CDB_Message messages[SNOOP_MESSAGES];
  CDB_Signal decoders[SNOOP_DECODERS];
  char replayFile[17];
  int32_t replayLoops, replayIntvl;
};
extern SnoopConfig SnoopCfg;

extern char CanLogStatusText[32];   // "Logger cfg loaded", "No Logger config", "Snooper config ok" ...
extern int CanLogCfgLoaded;         // set when a read file had a recognised line
extern int CanLogHeaderCompatible;  // cleared by a difference found in compare mode
extern uint16_t CanLogReadKey;      // key in force for the lines being read

constexpr int CANLOG_PARSE_COMPARE = 0x02;   // compare with CanLogCfg instead of storing
constexpr int CANLOG_PARSE_SNOOPER = 0x100;  // reading SNOOPER.CFG: [CanLoggerConfig] counts as [Common]

void CanLogConfig_Defaults();      // CDB_InitDatabase and a plain key
void SnoopConfig_Defaults();
// The key derived from a password (0 for an empty one or one beginning with a blank or control
// character); the password itself is not kept.
void CanLogSetPassword(const char* password);

int  CanLogWriteConfig(int fd);                      // 1 when every line was written
void CanLogResetParser();                            // no section, key 0, compatible
int  CanLogParseLine(int flags, const char* line);   // 1 when recognised
int  CanLogReadConfig(int flags, const char* path);  // 1 when the file could be opened
// Writes the configuration to a file through a temporary file and a rename; a relative path lands
// in the logger folder. Marks the configuration loaded. 1 on success.
int  CanLogSaveConfig(const char* path);
int  SnoopWriteConfig(const char* path);
int  SnoopReadConfig(const char* path);

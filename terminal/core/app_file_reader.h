// app_file_reader.h — reading terminal application files (".klv", ".rxb") line by line into the
// application tables; the same line importer serves PC files, the terminal's drives and the program
// transfer. Only one import runs at a time: the import state and the file key are module state.
// Every terminal constant is limited when it is stored and again when the import finishes, so no
// table is indexed past its size whatever the order of the lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ProgFileImportInfo {
  int32_t kind;          // 1 the file key, 2 the password, 3 the hint
  int32_t key;           // kind 1 only
  const char* text;      // kinds 2 and 3: the text as stored in the general settings
  int32_t flags;         // the caller's import flags; bit 0: do not ask the user
};
// Returns 1 to go on, 2 to refuse the file.
using ProgFileImportCallback = int (*)(const ProgFileImportInfo* info);

int  LoadPages(int source, const char* path, ProgFileImportCallback callback, int flags);   // 1 ok, 0 failed
// Loads the whole text of an application file (a file written to the data_flash drive) exactly as
// LoadPages loads a file; the application takes the file's name. Binary data or text that holds no
// application is refused (as by LoadPages) before anything is cleared: 0, and the loaded application
// stays.
int  APPL_LoadProgramText(const char* name, const std::string& text, ProgFileImportCallback callback, int flags);
// The look at a text that APPL_LoadProgramText takes first: 1 when it may be loaded, else 0 with the
// reason logged and kept as the last load error.
int  APPL_ProgramTextAcceptable(const char* name, const std::string& text);
// Why the last load failed ("" after a success or before any load).
const std::string& APPL_LastLoadError();
// What the last import dropped or cut at a limit of the tables, one line per kind (also logged).
const std::vector<std::string>& APPL_LoadReport();
int  ImportProgramLine(char* line, int maxlen, int verbose, int flags, ProgFileImportCallback callback);
void ClearApplication();
int  FinishProgramImport();
int  LimitTerminalConstants(int verbose);
int  ReadTerminalSetting();
int  ReadUserFontRef();
void FinishUserFontImport();
// A fonts reception (the terminal's "!receive_fonts!"): the user fonts are freed (the font drive is
// formatted) and the import of font lines starts afresh; the application stays as it is.
void ResetUserFontImport();
// One received line of a fonts reception: font headers, font data and comments are imported, any
// other line is counted and not taken (-1). Else the import's result.
int  ImportUserFontLine(char* line, int maxlen);
// The end of a fonts reception: the last font is finished. Returns the fonts that came short of their
// size; *foreignLines (when given) the lines that were no font lines.
int  FinishUserFontReception(int* foreignLines);
int  ReadFileReference();
int  IsValidFileRef(int n);
int  APPL_UserFontRefErrors();
// 1 while an import stands inside the script section, where empty lines count.
int  APPL_ImportingScript();
int& APPL_ApplicationLoaded();   // set by a successful LoadPages
// Steps on whenever the application is cleared for another one (a load from any source, a program
// received, a new application) and again when an import is finished. Whoever keeps a copy of
// application data (an editor's page and its undo steps) compares it with the value the copy was
// taken at: a different value means the copy belongs to an application that is gone. Read from
// any thread.
uint32_t APPL_Generation();
// The file whose content the application is: the file last read whole into it; "" once it was
// cleared for another one that came from no file (a program received, a new application) or a read
// failed. A copy; where a transfer thread may replace the application, read under TransferLock.
std::string APPL_FileOfApplication();
int  APPL_DroppedScriptLines();  // script lines the last load cut at their length
int& APPL_RamOnly();             // the loaded application is held in RAM only (LoadPages flags bit 2)
// Limits the terminal constants and checks the general settings after settings changed outside an
// import (e.g. at the end of a program transfer).
void APPL_ValidateAndApplySettings();

// The file key shared with the writer (0 = lines are not scrambled).
uint16_t& APPL_FileKey();
// Profile names of the terminal constants ('t hardware_profile=', 't software_profile=').
char* APPL_HardwareProfileName();
char* APPL_SoftwareProfileName();

// The password callback of the program transfer and the data_flash drive.
extern ProgFileImportCallback TransferPasswordCallback;

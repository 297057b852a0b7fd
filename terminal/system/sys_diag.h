// sys_diag.h — the diagnostic screens of the system menu (DAQ, channels, variables, page lines,
// memory, storage, sizes, import history, CAN messages, bit timing, page browser, version, and the
// script's variables, resources and value stack), the watched script variable, and the runtime's
// data-integrity check with its guard bytes. Screens are called once per pass: 1 stay, 0 leave.
#pragma once
#include <cstdint>
#include <string>

void SysDiag_Reset();             // start-up: list state and watched variable cleared
void SysDiag_ResetListState();    // every screen change

// Integrity. Five guard bytes (0x6F, 0xAB, 0xCD, 0xEF, 0xEE): all five are written at start-up, the
// last four again by the application defaults, the compiler's two again when a compilation starts.
// CheckDataIntegrity reports the first failure of a run, once, into the error history (class 2).
void SysDiag_InitGuards();
void SysDiag_SetContextGuards();    // the script run-time and compiler guards (0xAB 0xCD 0xEF 0xEE)
void SysDiag_SetCompilerGuards();   // 0xEF 0xEE
uint8_t* SysDiag_GuardByte(int n);  // 0..4, for the diagnostics and tests
int32_t& SysDiag_StateWord();       // must hold 0 or 1
int  CheckDataIntegrity(int caller, int line);   // 0 intact, 1 failed
void SysDiag_ReportIntegrityFail(int caller, int line);
void SysDiag_ClearIntegrityLatch();
const char* SysDiag_CallerName(int caller);

void SysDiag_FormatScriptState(char* buffer);   // at least 84 bytes
const char* SysDiag_ScriptErrorText();
int  SysDiag_ShowWatchValue();                  // 1 when shown
int  SysDiag_VariableCount();
int  SysDiag_ReadProtected();
void SysDiag_SetJoystickCentre();
int  SysDiag_JoystickCentre();       // the centre-button state the display language reads as jc

// DAQ channels as the screen shows them; the data-acquisition unit installs the reader.
struct SysDiag_DaqInfo {
  int32_t source;        // variable number, 1000.. hardware inputs, -1 unused
  int32_t sampleRate;    // Hz
  int32_t samples;       // valid samples
  uint32_t newestTime;   // firmware-clock time stamp of the newest sample
  int32_t newest;
  int hasData;
  int isFloat;           // the channel holds floats: newestValue is shown
  float newestValue;
};
extern int (*SysDiag_DaqReader)(int channel, SysDiag_DaqInfo* out);   // 1 when the channel exists
int SysDiag_ReadDaqChannel(int channel, SysDiag_DaqInfo* out);        // the reader installed by default
// The live plot below the DAQ table: the newest samples of a channel in the given pixel area.
void SysDiag_PlotDaqChannel(int channel, int x1, int y1, int x2, int y2);
std::string SysDiag_FormatDaqRow(int channel, const SysDiag_DaqInfo& info, uint32_t now);

// Screens.
int SysDiag_ShowVersion();
int SysDiag_DaqStatus();
int SysDiag_StackUsage();
int SysDiag_MemoryNodes();
int SysDiag_StorageDirectory();
int SysDiag_StructSizes();
int SysDiag_Channels();
int SysDiag_Variables();
int SysDiag_PageLines();
int SysDiag_ImportHistory();
int SysDiag_CanMessages();
int SysDiag_BitTiming();
int SysDiag_BrowsePages();
int SysDiag_StructPage();     // the struct-size screen's page 0..7
int SysDiag_BrowsedPage();    // the page browser's page
const char* SysDiag_PageName(int page);
std::string SysDiag_PageLineText(int page, int line);   // application-file form
std::string SysDiag_CanMessageRow(int index);           // a row of the CAN message list

// Script lists built into the menu engine's dynamic table.
void SysDiag_BuildVariableList();
void SysDiag_BuildVariableDetails();
void SysDiag_BuildResourceList();
void SysDiag_BuildStackList();
void SysDiag_ChooseVariable(int slot);
void SysDiag_StartWatch();
int  SysDiag_WatchedSlot();

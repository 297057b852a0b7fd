// sim_host.h — the tool-side host of the simulated terminal: file password check, user fonts, frame-buffer copies, the terminal-side transfer job.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int  CheckProgramFilePassword(const char* path, const char* knownPassword);
// The password callback of program imports: asks for the password of a protected file unless the
// caller checked it already (import flag bit 0); 2 refuses the file.
struct ProgFileImportInfo;
int  SIM_PasswordCallback(const ProgFileImportInfo* info);
void FreeAllUserFonts();
#include <cstdint>
// Copies the frame buffer currently shown into the emulator's snapshot at the end of every display
// update; the emulator window converts the snapshot, never the live frame buffer.
void SIM_CopyFrameBuffer();
const uint8_t* SIM_GetEmulatorFrame();
void MainThread();
void Net_Init();
void Net_Poll();
int  HandleCtrlCmd(int medium, const char* line, char* answer, int size);   // answer length
// Reports an interpreter error: "INTP: ", the location of the text being interpreted and the message.
int  INTP_ReportError(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The tool's event breakpoint: page (-1 global events) and event index; state 0 off, 1 armed,
// 2 hit, 3 run once, then re-arm. The check reports 1 (hit) when an armed breakpoint matches.
void SetEventBreakpoint(int page, int index, int state);
int  EventBreakpointState();
int  INTP_CheckEventBreakpoint(int page, int index, const char* reaction);
// Script compiling and the script editor's line marks.
constexpr int SCRIPT_CTRL_COMPILE = 1;
int  ScriptControl(int flags, int value, int line, const char* text);   // the compiler's error code, 0 ok
void ClearScriptLineCodes();
// Applies display_width, display_height and the colour depth of display_type to the simulated LCD.
void UpdateLcdFromTerminalConstants();
// Status texts while an application file loads.
void ShowLoadProgress(const char* text, const char* detail);
// User fonts: the font file of a name in the user-font folder, and loading one into slot 0..5.
int  MakeUserFontPath(const char* name, char* path, int size);   // 0 when the name is refused
int  LoadUserFont(int slot, const char* path);                    // 1 loaded

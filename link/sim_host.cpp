#include "terminal/host/sim_host.h"

#include "link/page_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "can/can_replay.h"
#include "can/can_simulator.h"
#include "can/ucan_layer.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/main_task.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/lcd_sim.h"
#include "terminal/core/terminal_constants.h"
#include "platform/file_path.h"
#include "platform/safe_file.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/charset.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/file_password.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "terminal/system/can_logger.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"
#include "link/transfer_host.h"

SimHostServiceTable SimHostService;

namespace {
bool PleaseWaitShown() { return SimHostService.pleaseWaitShown && SimHostService.pleaseWaitShown(); }
// A password the user asked to remember: kept for the running session only, never written anywhere.
char rememberedPassword[PWD_MAX_LENGTH + 2];

}  // namespace

int SIM_PasswordCallback(const ProgFileImportInfo* info) {
  static char hint[PWD_MAX_LENGTH + 2];
  if (!info) return 1;
  if (info->kind == 3) {
    PWD_CopyText(info->text ? info->text : "", hint, PWD_MAX_LENGTH + 1);
    return 1;
  }
  if (info->kind != 2 || !info->text || !info->text[0] || (info->flags & 1)) return 1;
  if (rememberedPassword[0] && PWD_Equal(info->text, rememberedPassword)) return 1;
  char entry[PWD_MAX_LENGTH + 2] = {};
  int ok = AskPassword("Enter password to load the file", nullptr, entry, hint) && PWD_Equal(entry, info->text);
  std::memset(entry, 0, sizeof entry);
  return ok ? 1 : 2;
}

const char* SIM_RememberedFilePassword() { return rememberedPassword; }

void SIM_SetRememberedFilePassword(const char* password) {
  std::memset(rememberedPassword, 0, sizeof rememberedPassword);
  if (password) PWD_CopyText(password, rememberedPassword, PWD_MAX_LENGTH);
}

void SIM_CopyFrameBuffer() { SnapshotFrameBufferAfterLcdUpdate(); }
const uint8_t* SIM_GetEmulatorFrame() { return GetLcdUpdateSnapshot(); }
// The four network-service slots Net_Init clears have no reader here: the script's sockets, the web,
// roziVOZ and UDP services each keep their own state and take the own address when they open.
void Net_Init() {}
// The simulated terminal's network is served by those services' own threads and steps: no poll.
void Net_Poll() {}

namespace {
// Interpreter errors already told since the page was last drawn in full: a display line or an
// event that fails in every pass is reported once, not twenty times a second.
struct ToldError {
  int16_t globalEvent, page, line;
  uint32_t hash;
};
constexpr int kToldErrors = 512;
ToldError toldErrors[kToldErrors];
int toldCount, toldNext;

bool AlreadyTold(const char* message) {
  if (IntpLocation.globalEvent < 0 && IntpLocation.page < 0) return false;   // no place to tell apart
  uint32_t h = 2166136261u;
  for (const char* c = message; *c; ++c) h = (h ^ uint8_t(*c)) * 16777619u;
  ToldError e{int16_t(IntpLocation.globalEvent), int16_t(IntpLocation.page), int16_t(IntpLocation.line), h};
  for (int i = 0; i < toldCount; ++i) {
    const ToldError& t = toldErrors[i];
    if (t.globalEvent == e.globalEvent && t.page == e.page && t.line == e.line && t.hash == e.hash) return true;
  }
  toldErrors[toldNext] = e;
  toldNext = (toldNext + 1) % kToldErrors;
  if (toldCount < kToldErrors) ++toldCount;
  return false;
}
}  // namespace

void INTP_ForgetToldErrors() { toldCount = toldNext = 0; }

int INTP_ReportError(int level, const char* format, ...) {
  // The place first, so that the message views can jump there (ParseMessageLocation reads it back).
  char text[512];
  int n;
  if (IntpLocation.globalEvent >= 0)
    n = std::snprintf(text, sizeof text, "INTP: (global event #%d) ", int(IntpLocation.globalEvent));
  else if (IntpLocation.page >= 0 && IntpLocation.line >= 0)
    n = std::snprintf(text, sizeof text, "INTP: (page %d, line %d) ", int(IntpLocation.page), int(IntpLocation.line));
  else
    n = std::snprintf(text, sizeof text, "INTP: ");
  const char* message = text + n;
  va_list args;
  va_start(args, format);
  if (format) std::vsnprintf(text + n, sizeof text - n, format, args);
  va_end(args);
  int result = 0;
  if (!LogSwitches.paused && !IntpReportsOff && (LogSwitches.interpreter || level >= 64) && !AlreadyTold(message))
    result = LogMessage(level, "%s", text);
  if (!IntpFirstErrorText[0]) STR_CopyN(IntpFirstErrorText, text, sizeof IntpFirstErrorText);
  return result;
}
namespace {
int bpPage = -1, bpIndex = -1, bpState = 0;
}
void SetEventBreakpoint(int page, int index, int state) {
  bpPage = page;
  bpIndex = index;
  bpState = state;
}
int EventBreakpointState() { return bpState; }
int INTP_CheckEventBreakpoint(int page, int index, const char* reaction) {
  // The tool's event breakpoint (set in the event grids, or F11's single step) first.
  if (CheckEventBreakpoint(page, index, reaction)) {
    CanSim_OnDisplayBreakpoint(page < 0 ? "a global event" : "a local event");
    return 1;
  }
  if (page != bpPage || index != bpIndex) return 0;
  if (bpState == 1) {
    bpState = 2;
    CanSim_OnDisplayBreakpoint(page < 0 ? "a global event" : "a local event");
    return 1;
  }
  if (bpState == 3) bpState = 1;
  return 0;
}

CriticalSection TransferLock;
std::atomic<int> TransferLockCreated;
int ProgramModified;
char PendingProgramFile[512];
char FirmwareImageFile[512];
char FatalMessageText[256];
ScriptEditorView ScriptEditor{0, 0, {}, -1};
EventBreakpointRec EventBreakpoint{0, -1, -1, {}, 0};
DataBreakpointRec DataBreakpoint;
BreakpointHitMarkRec BreakpointHitMark;
uint8_t SimCardState = 1;

namespace {
bool sidebarEverInvalidated;
LoadProgressSplashHook splashHook;
}  // namespace

void InitSimulatorHost() {
  TransferLockCreated = 1;
  KLV_Prot_SetFileOwnerLock([] { return TransferLock.TryEnter(); }, [] { TransferLock.Leave(); });
  PendingProgramFile[0] = 0;
  FatalMessageText[0] = 0;
  std::snprintf(FirmwareImageFile, sizeof FirmwareImageFile, "*.bi2");
  EventBreakpoint = EventBreakpointRec{0, -1, -1, {}, 0};
  PendingTestReaction[0] = 0;
  ProgramModified = 0;
  SimCardState = 1;
}

void ExitSimulatorHost() {
  KLV_Prot_SetFileOwnerLock(nullptr, nullptr);
  TransferLockCreated = 0;
  CanLogStop();   // a log file still open gets its end record and its header finalised
  CloseAllScriptFiles();
  FreeAllUserFonts();
}

// The application's own flag is the one that saving clears and loading resets.
void MarkProgramModified() {
  ProgramModified = 1;
  APPL_Modified() = 1;
}

void SetLoadProgressSplashHook(LoadProgressSplashHook hook) { splashHook = hook; }

void ShowLoadProgress(const char* line1, const char* line2) {
  if (splashHook && splashHook(line1, line2)) return;
  if (!SimHostService.pleaseWaitWindowExists || !SimHostService.pleaseWaitWindowExists()) return;
  if (SimHostService.showPleaseWait) SimHostService.showPleaseWait(line1, line2);
}

uint32_t GetScriptExecPoint(int* line, int* offset) {
  ScriptContext* ctx = GetScriptContext();
  uint32_t pcOffset = ctx->codePtr >= ctx->codeStart ? ctx->codePtr - ctx->codeStart : 0;
  if (line) {
    int l = ctx->compiled ? CodeAddrToLine(pcOffset) : -1;
    *line = l >= 0 && l <= 9998 ? l : -1;
  }
  if (!offset) return 0;
  *offset = int(pcOffset);
  return ctx->codeStart;
}

void MarkScriptLine(int line, int statusCode) {
  ScriptLineMapEntry* e = ScriptLineMapEntryAt(line);
  if (!e) return;
  bool firstVisit = !(e->runFlags & 1);
  e->runFlags |= 1;
  if (statusCode != 0 && statusCode != 1 && statusCode != 126 && statusCode != e->status) {
    e->status = statusCode;
    InvalidateEditorSidebar();
  }
  if (firstVisit) InvalidateEditorSidebar();
}

void ClearScriptLineCodes() {
  for (int i = 0; i < SCRIPT_LINE_MAP_SIZE; ++i) ScriptLineMapEntryAt(i)->status = 0;
  InvalidateEditorSidebar();
}

void ClearScriptLineVisits() {
  for (int i = 0; i < SCRIPT_LINE_MAP_SIZE; ++i) ScriptLineMapEntryAt(i)->runFlags &= ~1u;
  InvalidateEditorSidebar();
}

void ClearScriptBreakpoints() {
  for (int i = 0; i < SCRIPT_LINE_MAP_SIZE; ++i) ScriptLineMapEntryAt(i)->runFlags &= ~4u;
  InvalidateEditorSidebar();
}

void SetScriptBreakpoint(int line, int on) {
  ScriptLineMapEntry* e = ScriptLineMapEntryAt(line);
  if (!e) return;
  if (on) e->runFlags |= 4;
  else e->runFlags &= ~4u;
  InvalidateEditorSidebar();
}

int ScriptControl(int flags, int sourceLine, int* lineOut, char* message) {
  bool pleaseWaitWasShown = PleaseWaitShown();
  int execLine = -1;
  GetScriptExecPoint(&execLine, nullptr);
  if (message) message[0] = 0;
  ScriptContext* ctx = GetScriptContext();
  int result = 0;

  if (flags & SCRIPT_CTRL_COMPILE) {
    if (SimHostService.showPleaseWait) SimHostService.showPleaseWait("Compiling..", "please wait");
    ScriptResetRuntime();
    ClearScriptLineCodes();
    VAR_BuildNameIndex();
    CloseAllScriptFiles();
    const char* source = STOR_GetScriptSource("default.rxb");
    int length = source ? int(STOR_GetScriptLength()) : 0;
    if (source) {
      const int limitKb = TerminalConstants.steerprg_kbyte;
      int usedKb = (length + 1023) / 1024;
      if (length > limitKb * 1024)
        AppendLogText(6, MSGTYPE_ERROR, -1,
                      (std::string("Max script source exceeded ! max=") + std::to_string(limitKb) +
                       ", used=" + std::to_string(usedKb) + " kByte").c_str());
      result = CompileScript(source, length, nullptr, 2);
      ctx->compiled = result == 0 ? 1 : 0;
      Script_RequestViewRefresh(1);
      if (!sidebarEverInvalidated) {
        sidebarEverInvalidated = true;
        InvalidateEditorSidebar();
      }
      if (message) {
        if (result != 0) {
          ScriptCompileError err = Script_LastCompileError();
          int n = std::snprintf(message, 256, "%s in line %d", INTP_ErrorText(result), err.line);
          if (ctx->errorText[0] && n > 0 && n < 256) std::snprintf(message + n, size_t(256 - n), ", %s", ctx->errorText);
          // The compiler tells the error it raised itself ("near line", once per failed text); the
          // log gets this line only for an error the compiler did not tell.
          const ScriptExecState* st = Script_ExecState();
          if (!st || st->resultCode != result) LogMessage(LOG_ERROR, "Script: %s", message);
        } else {
          int used = 0, total = 0, lines = 0;
          CountUsedDataBlocks(&used, &total, nullptr);
          for (int i = 0; i < length; ++i) lines += source[i] == '\n';
          if (length > 0 && source[length - 1] != '\n') ++lines;
          // The log has it in the user's language; the editor's status line is given the English
          // text, which it shows in the language of the moment (and again after a switch).
          static const char kCompiled[] =
              "Compilation ok, %d of %d bytecode locations, %d kByte source, %d lines, %d of %d memory blocks in use.";
          const char* format = SimHostService.translate ? SimHostService.translate(kCompiled) : kCompiled;
          std::snprintf(message, 256, format, int(ctx->codeSize), 131072, usedKb, lines, used, total);
          LogMessage(LOG_INFO, "Script: %s", message);
          std::snprintf(message, 256, kCompiled, int(ctx->codeSize), 131072, usedKb, lines, used, total);
        }
      }
    }
  }
  if (flags & SCRIPT_CTRL_RESET) {
    Script_ResetContext();
    // The compile of this call has just emptied the stores and made the declared variables; emptied
    // again they would exist only once the declarations run, and an execution point behind them
    // (Stop with Shift) would run the script on variables that were never made.
    if (!(flags & SCRIPT_CTRL_COMPILE) || result != 0) ScriptResetStores();   // the noinit variables survive
    ctx->depth = 0;
    CloseAllScriptFiles();
    Inet_CloseAllSockets();
  }
  if (flags & SCRIPT_CTRL_RUN) {
    ctx->running = ctx->compiled ? 1 : 0;
    ctx->stopped = 0;
    ctx->breakFlag = 0;
    // Run runs: a step still under way (a step out of the main level, which has nowhere to return
    // to) would keep the handlers waiting while the script runs on.
    Script_ClearSingleStepRequest();
    CanSim_OnDisplayResumed();
    CanReplay_OnScriptRun();
    ScriptExecState* st = Script_ExecState();
    if (st && (st->resultCode == 121 || st->resultCode == 123 || st->resultCode == 125 || st->resultCode == 126))
      st->resultCode = 0;
  }
  if (flags & SCRIPT_CTRL_STOP) {
    if (ctx->running && ScriptEditor.disassemblyShown) Script_RequestViewRefresh(1);
    ctx->running = 0;
    Script_ClearStartRequest();
    // A step not yet ended (a step over a long call) would set the script going again at the next
    // slice: stop ends it too.
    Script_ClearSingleStepRequest();
  }
  if ((flags & SCRIPT_CTRL_SET_PC) && sourceLine >= 0) {
    if (Script_SetSourcePosition(sourceLine) && ctx->compiled) {
      // Line 0 is the program start; another line is where its compiled code begins.
      const ScriptLineMapEntry* e = ScriptLineMapEntryAt(sourceLine);
      if (sourceLine == 0) {
        ctx->codePtr = ctx->codeStart;
        Script_RequestViewRefresh(1);
      } else if (e && e->firstCode != SCRIPT_NO_CODE && e->firstCode < ctx->codeSize) {
        ctx->codePtr = ctx->codeStart + e->firstCode;
        Script_RequestViewRefresh(1);
      }
    }
  }
  if (flags & SCRIPT_CTRL_STEP) {
    MarkScriptLine(execLine, 0);
    if ((flags & 0x23) == 0x20 && ScriptEditor.disassemblyShown) {
      Script_RequestStep(SCRIPT_STEP_INSTRUCTION);
      Script_RequestViewRefresh(1);
    } else if ((flags & 3) == 1) {
      Script_RequestStep(SCRIPT_STEP_OVER);
    } else if ((flags & 3) == 2) {
      Script_RequestStep(SCRIPT_STEP_OUT);
    } else {
      Script_RequestStep(SCRIPT_STEP_LINE);
    }
  }
  if (flags & (SCRIPT_CTRL_RUN | SCRIPT_CTRL_STEP)) MarkScriptLine(execLine, result);
  if (lineOut) *lineOut = execLine;
  if (!pleaseWaitWasShown && PleaseWaitShown() && SimHostService.hidePleaseWait) SimHostService.hidePleaseWait();
  ++ScriptEditor.modePanelRefresh;
  return result;
}

void ScriptBreakpointHit(ScriptContext* ctx, int line) {
  ScriptExecState* st = Script_ExecState();
  if (ctx && ctx->call.callerCode == 13 && st && st->resultCode == 0) {
    st->resultCode = 126;
    ctx->currentLine = line;
  }
  int execLine = -1;
  GetScriptExecPoint(&execLine, nullptr);
  char text[64];
  std::snprintf(text, sizeof text, "Script hit breakpoint in line %d .", execLine);
  LogMessage(LOG_INFO, "%s", text);
  ScriptEditor.state = text;   // the editor shows it in the user's language
  ScriptEditor.stateLine = execLine;
  FollowExecPointRequest = 1;   // the editor scrolls to the execution point
  Script_RequestViewRefresh(1);
  CanSim_OnDisplayBreakpoint("the script");
  CanReplay_OnScriptBreakpoint();
  ++ScriptEditor.modePanelRefresh;
}

void ScriptRuntimeErrorHit(ScriptContext* ctx, int code, int line) {
  // The log has told it already; the editor gets the same words, the error mark and the line.
  char text[160];
  if (ctx && ctx->errorText[0])
    std::snprintf(text, sizeof text, "Script stopped: %s near line %d / \"%s\"", INTP_ErrorText(code), line,
                  ctx->errorText);
  else
    std::snprintf(text, sizeof text, "Script stopped: %s near line %d", INTP_ErrorText(code), line);
  MarkScriptLine(line, code);
  ScriptEditor.state = text;
  ScriptEditor.stateLine = line;
  Script_RequestViewRefresh(1);
  ++ScriptEditor.modePanelRefresh;
}

bool InjectCanFrameToTerminal(const CanFrame* frame, int /*dontShow*/) {
  if (!frame) return true;
  ++UCAN_RxCount;
  if (!LogSwitches.paused.load()) TraceHist_AddCanFrame(*frame);
  KLV_Prot_InjectReplayFrame(*frame);
  return true;
}

const char* ScriptRunStateText() {
  ScriptContext* ctx = GetScriptContext();
  // A script at a breakpoint or a stop keeps its run flag: it is stopped all the same.
  if (ctx->running && !ctx->breakFlag && !ctx->stopped) return "Running";
  if (!ctx->compiled && ctx->codeSize > 0) return "NoScript";
  // A compiled script that does not run is stopped; a terminal without a script just runs.
  if (ctx->compiled) return Script_PendingStep() >= 0 ? "SglStep" : "S.Stopped";
  return "Running";
}

int BreakpointChangeCounter;

int SetEventBreakpoint(int page, int event) {
  ++BreakpointChangeCounter;
  EventBreakpoint.page = page;
  EventBreakpoint.event = event;
  EventBreakpoint.state = 1;
  return 1;
}

void ClearEventBreakpoint() {
  EventBreakpoint.state = 0;
  ++BreakpointChangeCounter;
}

int CheckEventBreakpoint(int page, int event, const char* reaction) {
  EventBreakpointRec& bp = EventBreakpoint;
  if (bp.singleStep) {
    bp.singleStep = 0;
    bp.state = 2;
    ++BreakpointChangeCounter;
    std::snprintf(bp.reaction, sizeof bp.reaction, "%.80s", reaction ? reaction : "");
    return 1;
  }
  if (page == bp.page && event == bp.event) {
    if (bp.state == 1) {
      bp.state = 2;
      ++BreakpointChangeCounter;
      std::snprintf(bp.reaction, sizeof bp.reaction, "%.80s", reaction ? reaction : "");
      return 1;
    }
    if (bp.state < 0 || bp.state > 3) bp.state = 0;
    return 0;
  }
  if (bp.state == 3) bp.state = 1;
  return 0;
}

void ArmDataBreakpoint() {
  int n = VAR_FindByName(DataBreakpoint.name);
  const VarVals* v = n >= 0 && n <= 254 ? VAR_GetVals(n) : nullptr;
  if (!v) return;
  DataBreakpoint.previous = v->value;
  DataBreakpoint.state = 1;
}

namespace {
DataBreakpointShowHook dataBreakpointShow = nullptr;

bool EntersRange(double previous, double value) {
  const DataBreakpointRec& bp = DataBreakpoint;
  bool wasOutside = previous < bp.minimum || previous > bp.maximum;
  return wasOutside && bp.minimum <= value && value <= bp.maximum;
}
}  // namespace

void SetDataBreakpointShowHook(DataBreakpointShowHook hook) { dataBreakpointShow = hook; }

void CheckDataBreakpoint(const char* text) {
  DataBreakpointRec& bp = DataBreakpoint;
  if (bp.name[0] == 0 || bp.state != 1) return;
  int n = VAR_FindByName(bp.name);
  if (n < 0 || n > 254) return;
  const VarVals* v = VAR_GetVals(n);
  if (!v) return;
  double value = v->value;
  if (EntersRange(bp.previous, value)) ReportDataBreakpoint(text, n, value);
  bp.previous = value;
}

void CheckDataBreakpointReception(int n) {
  DataBreakpointRec& bp = DataBreakpoint;
  if (bp.name[0] == 0 || bp.state != 1 || n < 0 || n > 254) return;
  const EEP_VarDef* d = VAR_GetDef(n);
  const VarVals* v = VAR_GetVals(n);
  if (!d || !v || std::strncmp(d->name, bp.name, sizeof bp.name) != 0) return;
  if (EntersRange(bp.previous, v->value)) ReportDataBreakpoint("receiving", n, v->value);
  bp.previous = v->value;
}

DataWriterRec DataWriter{DATA_WRITER_INTERPRETER, 0};

DataWriterScope::DataWriterScope(int kind, uint32_t detail) : saved(DataWriter) { DataWriter = {kind, detail}; }
DataWriterScope::~DataWriterScope() { DataWriter = saved; }

void CheckDataBreakpointAssignment(int n, double value) {
  DataBreakpointRec& bp = DataBreakpoint;
  if (bp.name[0] == 0 || n < 0 || n > 254) return;
  const EEP_VarDef* d = VAR_GetDef(n);
  if (!d || std::strncmp(d->name, bp.name, sizeof bp.name) != 0) return;
  if (EntersRange(bp.previous, value)) ReportDataBreakpoint(nullptr, n, value);
  bp.previous = value;
}

std::string DataBreakpointMessage(const char* text, int globalEvent, int page, int line, const char* name,
                                  double value, double previous, DataWriterRec writer, int scriptLine) {
  char head[160];
  if (writer.kind == DATA_WRITER_SCRIPT)
    std::snprintf(head, sizeof head, "Data breakpoint fired in script line %d when ", scriptLine);
  else if (writer.kind == DATA_WRITER_CAN)
    std::snprintf(head, sizeof head, "Data breakpoint fired on CAN reception of ID 0x%X when ",
                  unsigned(writer.detail & 0x1FFFFFFFu));
  else if (writer.kind == DATA_WRITER_WEB)
    std::snprintf(head, sizeof head, "Data breakpoint fired on a web page request when ");
  else if (globalEvent >= 0)
    std::snprintf(head, sizeof head, "Data breakpoint fired on global event %d when ", globalEvent);
  else std::snprintf(head, sizeof head, "Data breakpoint fired on page %d, line %d, when ", page, line);
  std::string message = head;
  // The caller's text may take the message up to 80 characters.
  std::string what = text ? std::string(text) + "," : std::string("setting");
  if (message.size() < 80) message += what.substr(0, 80 - message.size());
  char tail[160];
  std::snprintf(tail, sizeof tail, " %.40s = %g; previous value = %g .", name ? name : "", value, previous);
  return message + tail;
}

void ReportDataBreakpoint(const char* text, int n, double value) {
  DataBreakpointRec& bp = DataBreakpoint;
  if (bp.name[0] == 0 || (bp.state != 1 && bp.state != 2)) return;
  bp.state = 2;
  BreakpointHitMark.hit = 1;
  SetRunMode(0);
  // The interpreter's place is the writer's only while the interpreter writes: the place of the
  // event it processed last says nothing about a write by the script, a reception or a web page.
  const DataWriterRec writer = DataWriter;
  const IntpLocationRec where = writer.kind == DATA_WRITER_INTERPRETER ? IntpLocation : IntpLocationRec{-1, -1, -1};
  int scriptLine = -1;
  if (writer.kind == DATA_WRITER_SCRIPT) {
    ScriptContext* ctx = GetScriptContext();
    scriptLine = ctx && ctx->compiled ? ScriptCurrentLine(ctx) : -1;
  }
  if (writer.kind != DATA_WRITER_INTERPRETER) {
    BreakpointHitMark.kind = 0;   // no row of the event grids wrote it
    BreakpointHitMark.row = -1;
  } else if (where.globalEvent >= 0) {
    BreakpointHitMark.kind = 1;
    BreakpointHitMark.row = where.globalEvent + 1;
  } else {
    BreakpointHitMark.kind = 2;
    BreakpointHitMark.row = where.line - 1 < 0 ? 149 : where.line - 1;
  }
  std::string message = DataBreakpointMessage(text, where.globalEvent, where.page, where.line, bp.name, value,
                                              bp.previous, writer, scriptLine);
  bp.previous = value;
  LogMessage(63, "%s", message.c_str());
  if (writer.kind == DATA_WRITER_SCRIPT) {
    // The script editor shows the message at the script line that wrote.
    ScriptEditor.state = message;
    ScriptEditor.stateLine = scriptLine;
  }
  if (dataBreakpointShow) dataBreakpointShow(message.c_str(), n, where.globalEvent, where.line, where.page);
}

int RunModeNotNormal() { return RunMode != 1 ? 1 : 0; }
int SimCardInserted() {
  SimCardState = 1;
  return 1;
}
int SimCardRemoved() {
  SimCardState = 4;
  return 1;
}
// The simulated card's files are PC files the terminal opens and closes at once: none stays open,
// so the status icon shows a present, idle card.
int SimCardOpenFileCount() { return 0; }

// A new depth or size re-creates the LCD and the terminal's window tree on it. A depth the LCD
// already has is no change: re-creating it would only blank a screen that is already right.
void UpdateLcdFromTerminalConstants() {
  static int lastDepth = -1;
  int depth = TerminalConstants.display_type;
  if (depth != lastDepth) {
    if (depth != 4 && depth != 8 && depth != 16) depth = 1;
    TerminalConstants.display_type = depth;
    lastDepth = depth;
  }
  // Compared with the display as it is, whoever set it up last.
  int w = TerminalConstants.display_width, h = TerminalConstants.display_height;
  if (lastDepth == LCD_BitsPerPixel() && w == LCD_GetWidth() && h == LCD_GetHeight() && !LcdState.twoBuffers) return;
  LCD_SetGeometry(w, h, lastDepth, 0);
  DeleteMainWindow();
  LCD_Init();
  CreateMainWindow();
  // The page on the screen was laid out for the old size: it is laid out again for the new one,
  // as a page switch would, without running the page's handlers once more.
  RelayoutShownPage();
  RequestFullRedraw();
}



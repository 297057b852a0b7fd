/*
 * Compiles calls of the logger functions into byte code and executes them in the virtual machine.
 * Logger_Compile checks the argument list, emits code that leaves the first argument on top of the
 * stack, then writes opcode 0xE8 and one byte holding the row's token. Logger_Run reads that byte
 * back and works on the stack and on the state of the CAN log file. Playback has one shared
 * reading state: the handle is taken off the stack but does not select a file, so open has to come
 * before read, eof and close.
 */
#include "terminal/script/script_logger.h"

#include <cstring>

#include "terminal/script/script_can.h"
#include "terminal/script/script_can_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_vm.h"
#include "terminal/system/can_log_file.h"

// The second column is the token that Logger_Run switches on, so a number changed here must change
// there too. filename and file_index allow one argument although they use none: the compiler fills
// it with 0 and the run side drops it.
const ScriptKeywordRow ScriptLoggerSubTable[] = {
    {"filename", 5, nullptr, nullptr, 1, 1, 1, nullptr, nullptr, 0x1000, 0, 0, "returns the name of the current logfile"},
    {"file_index", 6, nullptr, nullptr, 1, 1, 1, nullptr, nullptr, 0x1000, 0, 0, "returns the current log file INDEX"},
    {"open", 11, nullptr, nullptr, 1, 2, 1, nullptr, nullptr, 0x1000, 0, 0, "(name,options) : open an existing logfile for READING/PLAYBACK"},
    {"read", 12, nullptr, nullptr, 1, 16, 1, nullptr, nullptr, 0x1000, 0, 0, "(handle, message) : read CAN message from logfile"},
    {"close", 14, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0, 0, 0, "(handle) : close logfile and release the handle"},
    {"eof", 13, nullptr, nullptr, 1, 1, 1, nullptr, nullptr, 0x1000, 0, 0, "(handle) : checks for end-of-file"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

int Logger_Compile(ParseContext* c, const ScriptKeywordRow*) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordRow* row = ScriptKwPath[1].row;
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  ScriptContext* ctx = c->script;
  int isRead = (row->token & 0x7F) == 12;
  int count = 0;
  if (row->argCount >= 1 && row->argCount <= 16) {
    const char* starts[SCRIPT_MAX_CALL_ARGS];
    int lines[SCRIPT_MAX_CALL_ARGS];
    if (int err = CollectCallArguments(c, 0x11, row->argCount, &count, starts, lines)) return err;
    const char* after = c->cursor;
    if (!isRead)
      for (int i = count; i < row->argCount; ++i) ScriptEmitPushInt(ctx, 0);
    uint32_t byRef = 0;
    if (isRead) {
      int ampersand = 0;
      for (int i = 1; i < count; ++i) {
        const char* s = starts[i];
        while (*s == ' ' || *s == '\t') ++s;
        if (*s == '&') ampersand = 1;
      }
      // Without an ampersand, the arguments after the handle are passed by reference: read(h, m)
      // has count 2 and gives byRef 2, which is bit 1. A single written & turns this off for the
      // whole call.
      if (!ampersand)
        for (int i = 1; i < count && i < 32; ++i) byRef |= 1u << i;
    }
    if (count && CompileCallArguments(c, count, byRef, nullptr, starts, lines)) return c->error;
    // Compiling the arguments moves the cursor, so it is put back behind the argument list.
    c->cursor = after;
  }
  // read takes a variable number of arguments, so their count goes on top for the run side to know
  // how many to remove.
  if (isRead) ScriptEmitPushInt(ctx, count);
  ScriptEmitOpcode(ctx, 0xE8);
  ScriptEmitByte(ctx, int(row->token & 0x7F) | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  // A call that yields no value, such as close, cannot stand inside an expression (2), and one
  // that yields a value cannot be assigned to (104). As a plain statement its result is dropped to
  // keep the stack level.
  if (mode == 0 && row->resultCount != 1) return 2;
  if (mode == 1 && row->resultCount > 0) return 104;
  if (mode == 2 && row->resultCount > 0) ScriptEmitDrop(ctx, row->resultCount);
  return c->error;
}

void Logger_Run(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  int token = *ScriptVm_Operand(ctx) & 0x7F;
  ++ctx->codePtr;
  switch (token) {
    case 5: {   // filename
      ScriptStack_Drop(ctx);
      ScriptStack_PushString(ctx, CanLogFile.name, 0);
      return;
    }
    case 6:   // file_index
      ScriptStack_Drop(ctx);
      ScriptStack_PushInt(ctx, CanLogFile.fileIndex);
      return;
    case 11: {   // open(name, options): read-only, the file stays as it is
      if (ctx->depth < 2) {
        ScriptRaiseError(ctx, 3);
        return;
      }
      char name[80];
      uint32_t encoding = 0;
      if (!ScriptStack_PopString(ctx, name, sizeof name, &encoding)) {
        ScriptRaiseError(ctx, 11);
        return;
      }
      int32_t options = 0;
      if (!ScriptStack_PopInt(ctx, &options)) {
        ScriptRaiseError(ctx, 11);
        return;
      }
      ScriptStack_PushInt(ctx, CanLogOpenForReading(name));
      return;
    }
    case 12: {   // read(handle, message)
      int32_t argc = 0, handle = 0;
      if (!ScriptStack_PopInt(ctx, &argc)) return;
      if (argc < 2 || int32_t(ctx->depth) < argc) {
        ScriptRaiseError(ctx, 3);
        return;
      }
      ScriptStack_PopInt(ctx, &handle);
      // With the count and the handle popped, the message is on top. Its address must be resolved
      // before the drop below removes the cell; argc includes the handle, hence argc - 1.
      uint32_t target = ScriptCanMsgOfCell(ctx, ScriptStack_Top(ctx));
      ScriptStack_DropN(ctx, argc - 1);
      tCANmsg* m = target ? static_cast<tCANmsg*>(ScriptSpace_Span(target, sizeof(tCANmsg))) : nullptr;
      if (!m) {
        ScriptRaiseError(ctx, 22);
        return;
      }
      CanLogMessage msg;
      int got = CanLogReadRecord(&msg);
      // Without a record the script's message keeps its old content and the pushed 0 tells the
      // script so. With one, eight data bytes are copied whatever len says.
      if (got) {
        m->id = msg.id;
        m->tim = msg.tim;
        m->len = msg.len;
        std::memcpy(m->b, msg.data, 8);
      }
      ScriptStack_PushInt(ctx, got);
      return;
    }
    case 13: {   // eof(handle)
      int32_t handle = 0;
      ScriptStack_PopInt(ctx, &handle);
      ScriptStack_PushInt(ctx, CanLogReadingEnded());
      return;
    }
    case 14: {   // close(handle)
      int32_t handle = 0;
      ScriptStack_PopInt(ctx, &handle);
      CanLogCloseReading();
      return;
    }
    default: ScriptRaiseError(ctx, 103); return;
  }
}

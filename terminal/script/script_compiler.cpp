#include "terminal/script/script_compiler.h"
#include "terminal/script/script_vkey_cmds.h"
#include "terminal/script/script_display_cmds.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

#include "terminal/host/sim_host.h"
#include "platform/safe_file.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_disasm.h"
#include "terminal/script/script_compile_decl.h"
#include "terminal/script/script_compile_stmt.h"
#include "terminal/script/script_can.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/system/sys_diag.h"

ScriptCompileState ScriptComp;

namespace {

char Source[SCRIPT_SOURCE_BUFFER + 1];
int SourceLength;
ParseContext* ActiveCursor;
const ScriptSymbol* EventHandlers[SEK_COUNT];
ScriptCompileError LastError;
constexpr int INCLUDE_RESERVE = 1000;

int Line(const ParseContext* c) { return c->script ? c->script->currentLine : 0; }

// The error of the compilation so far: the cursor's or the one raised on the context.
int CurrentError(const ParseContext* c) {
  if (c->error && c->error != 1) return c->error;
  const ScriptExecState* st = Script_ExecState();
  if (st && st->resultCode != 0 && st->resultCode != 1) return st->resultCode;
  return 0;
}

// Progress is reported when the terminal's tick counter moved on by more than 20 since the last call.
struct Progress {
  ScriptCompileProgressFn fn;
  uint32_t last;
  void Tick(int pass, int line) {
    if (!fn) return;
    uint32_t now = TIM_Get10msTicks();
    if (int32_t(now - last) > 20 || int32_t(now - last) < 0) {
      last = now;
      fn(pass, line);
    }
  }
};

// The first word of the line at the cursor as a declaration-pass statement, null when it is none.
ScriptCompilerHandler DeclarationHandler(ParseContext* c, int* isInclude, int* isPragma) {
  *isInclude = *isPragma = 0;
  ScriptSkipBlanks(c);
  if (strncasecmp(c->cursor, "#pragma", 7) == 0) {
    *isPragma = 1;
    return nullptr;
  }
  if (strncasecmp(c->cursor, "#include", 8) == 0) {
    *isInclude = 1;
    return nullptr;
  }
  const char* start = c->cursor;
  // The first word is only compared here, not read as a name: a fault of a name on a later line is
  // told when the code pass reaches that line, after the declarations before it.
  char name[16];
  int n = 0;
  while (n < 15 && ScriptIsIdentChar(uint8_t(start[n]))) {
    name[n] = start[n];
    ++n;
  }
  name[n] = 0;
  if (n == 0 || ScriptIsIdentChar(uint8_t(start[n]))) return nullptr;
  c->cursor = start + n;
  static const char* const declarations[] = {"proc", "func", "const", "typedef", "init_done", "endproc", "endfunc"};
  for (const char* d : declarations) {
    if (strcasecmp(d, name) != 0) continue;
    const ScriptKeywordRow* row = ScriptFindKeyword(name);
    if (!row) break;
    ScriptCompilerHandler h = ScriptFindCompilerHandler(row);
    if (h) return h;
  }
  c->cursor = start;
  return nullptr;
}

void SkipRestOfLine(ParseContext* c, const char* lineStart, int startLine) {
  // A handler that ended on a later line has moved past its block; the rest of that line is skipped.
  if (Line(c) != startLine || c->cursor != lineStart) {
    if (c->cursor > Source && c->cursor[-1] == '\n' && Line(c) != startLine) return;
  }
  ScriptSkipToNextLine(c);
}

// `#include "name"`: resolved inside the include folder only.
bool ResolveIncludePath(const char* name, std::string* path, std::string* why) {
  if (!name[0]) {
    *why = "no include name";
    return false;
  }
  if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) {
    *why = "absolute include name refused";
    return false;
  }
  std::string rel(name);
  for (char& ch : rel)
    if (ch == '\\') ch = '/';
  size_t pos = 0;
  while (pos <= rel.size()) {
    size_t next = rel.find('/', pos);
    std::string part = rel.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (part == "..") {
      *why = "include name leaves the include folder";
      return false;
    }
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  const char* hostFolder = SimHostService.scriptIncludeFolder ? SimHostService.scriptIncludeFolder() : nullptr;
  const std::string IncludeDir = hostFolder ? hostFolder : "";
  if (IncludeDir.empty()) {
    *path = "";
    return true;   // no include folder configured: reported as a missing include
  }
  std::string dir = IncludeDir;
  for (char& ch : dir)
    if (ch == '\\') ch = '/';
  std::string full = dir;
  if (full.back() != '/') full += '/';
  full += rel;
  char realDir[PATH_MAX], realFile[PATH_MAX];
  if (!realpath(dir.c_str(), realDir)) {
    *path = full;
    return true;   // the open fails and is reported as a missing include
  }
  if (realpath(full.c_str(), realFile)) {
    size_t n = strlen(realDir);
    if (strncmp(realFile, realDir, n) != 0 || (realFile[n] != '/' && realFile[n] != 0)) {
      *why = "include name leaves the include folder";
      return false;
    }
  }
  *path = full;
  return true;
}

// Line index of the line starting at p.
const char* NextLineStart(const char* p) {
  while (*p && *p != '\n') ++p;
  return *p ? p + 1 : p;
}

bool LineBeginsWith(const char* line, const char* prefix, const char* name) {
  size_t n = strlen(prefix);
  if (strncmp(line, prefix, n) != 0) return false;
  const char* q = line + n;
  while (*q == ' ' || *q == '\t') ++q;
  if (*q != '"') return false;
  size_t m = strlen(name);
  return strncmp(q + 1, name, m) == 0 && q[1 + m] == '"';
}

int LoadIncludeFile(ParseContext* c, char* at, const char* name, FILE* f, const struct stat& info) {
  int line = Line(c);
  if (at < Source || at > Source + SourceLength) {
    LogMessage(LOG_WARNING, "Script: Illegal pointer in 'LoadIncludeFile', line %d", line);
    return 0;
  }
  std::string body;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    body.append(buf, n);
    if (body.size() > size_t(SCRIPT_SOURCE_BUFFER)) break;
  }
  struct tm tmv {};
  time_t mtime = info.st_mtime;
  localtime_r(&mtime, &tmv);
  char header[400];
  snprintf(header, sizeof header,
           "##begin_include \"%s\" date=%04d-%02d-%02d_%02d:%02d:%02d // DO NOT EDIT THIS PART !\r\n", name,
           tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec & ~1);
  char trailer[300];
  snprintf(trailer, sizeof trailer, "\r\n##end_include \"%s\"\r\n", name);
  size_t insert = strlen(header) + body.size() + strlen(trailer);
  if (size_t(SourceLength) + insert + INCLUDE_RESERVE > size_t(SCRIPT_SOURCE_BUFFER)) {
    LogMessage(LOG_FAILURE, "Script: Not enough space to include '%s' in line %d", name, line);
    return 0;
  }
  size_t offset = size_t(at - Source);
  memmove(at + insert, at, size_t(SourceLength) - offset + 1);
  SourceLength += int(insert);
  char* w = at;
  memcpy(w, header, strlen(header));
  w += strlen(header);
  int lines = 3;
  // UTF-8 sequences of Latin-1 characters become one character; the room freed is filled with blanks.
  for (size_t i = 0; i < body.size(); ++i) {
    uint8_t ch = uint8_t(body[i]);
    if (ch == 0) ch = ' ';
    if ((ch == 0xC2 || ch == 0xC3) && i + 1 < body.size() && (uint8_t(body[i + 1]) & 0xC0) == 0x80) {
      *w++ = char(((ch & 0x1F) << 6) | (uint8_t(body[i + 1]) & 0x3F));
      ++i;
      continue;
    }
    if (ch == '\n') ++lines;
    *w++ = char(ch);
  }
  char* gapEnd = at + strlen(header) + body.size();
  while (w < gapEnd) *w++ = ' ';
  memcpy(w, trailer, strlen(trailer));
  return lines;
}

// The error for a block that was never closed, by the kind of the innermost one.
int OpenBlockError(int kind) {
  switch (kind) {
    case 0x170: return 86;
    case 0x183: case 0x185: case 0x186: case 0x187: return 70;
    case 0x188: case 0x189: case 0x18A: case 0x18B: case 0x18C: return 76;
    case 0x191: case 0x193: return 60;
    case 0x194: case 0x196: return 78;
    case 0x197: return 80;
    default: return 2;
  }
}

}  // namespace

ParseContext* ScriptCompileCursor() { return ActiveCursor; }

const char* ScriptSourceText(int* length) {
  if (length) *length = SourceLength;
  return Source;
}

int ScriptCompileFail(ParseContext* c, int code, const char* text) {
  if (!c || code == 0) return code;
  if (c->error == 0) c->error = code;
  ScriptRaiseErrorText(c->script, code, text);
  return code;
}

int ScriptIsWarningCode(int code) { return code == 63 || code == 64 || code == 115 || code == 127; }

void ScriptWarn(int code, int line, const char* text) {
  if (ScriptCompileQuiet) {
  } else if (text) {
    LogMessage(LOG_WARNING, "Script: %s near line %d (%s)", INTP_ErrorText(code), line, text);
  } else {
    LogMessage(LOG_WARNING, "Script: %s near line %d", INTP_ErrorText(code), line);
  }
  if (line >= 0 && line <= SCRIPT_MAX_LINES) ScriptSetLineStatus(line, code);
}

const ScriptSymbol* ScriptEventHandlerSymbol(int kind) {
  return kind >= 0 && kind < SEK_COUNT ? EventHandlers[kind] : nullptr;
}

int ScriptCompilePragma(ParseContext* c) {
  ScriptSkipBlanks(c);
  if (strncasecmp(c->cursor, "#pragma", 7) == 0) c->cursor += 7;
  char word[SCRIPT_IDENT_MAX + 1];
  if (ReadScriptIdentifier(c, word, nullptr)) {
    if (strcasecmp(word, "strict") == 0) {
      ScriptComp.strict = 1;
      ScriptSetStrictMode(1);
    } else if (strcasecmp(word, "debug") == 0 && c->script) {
      c->script->debug = 1;
    }
  }
  while (*c->cursor && *c->cursor != '\n' && *c->cursor != '\r') ++c->cursor;
  return 0;
}

int ScriptInclude(ParseContext* c) {
  ScriptSkipBlanks(c);
  if (strncasecmp(c->cursor, "#include", 8) == 0) c->cursor += 8;
  ScriptSkipBlanks(c);
  char name[256];
  int enc = 0;
  if (*c->cursor != '"' || !ScriptReadStringLiteral(c, name, sizeof name, &enc)) return 32;
  int line = Line(c);
  std::string path, why;
  if (!ResolveIncludePath(name, &path, &why)) return ScriptCompileFail(c, 54, why.c_str());
  char* next = const_cast<char*>(NextLineStart(c->cursor));
  // An earlier copy of the file directly behind the line.
  int sectionLines = 0;
  char* sectionEnd = nullptr;
  if (LineBeginsWith(next, "##begin_include", name)) {
    const char* p = next;
    int lines = 0;
    while (*p) {
      if (LineBeginsWith(p, "##end_include", name)) {
        sectionEnd = const_cast<char*>(NextLineStart(p));
        break;
      }
      p = NextLineStart(p);
      ++lines;
    }
    if (sectionEnd) sectionLines = lines;
  }
  FILE* f = path.empty() ? nullptr : Plat_FileOpenRegular(path.c_str(), SCRIPT_SOURCE_BUFFER);
  struct stat info {};
  if (!f || fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (f) fclose(f);
    LogMessage(LOG_WARNING, "Script: Missing include \"%s\" in line %d", path.c_str(), line);
    ScriptSetLineStatus(line, 115);
    if (sectionEnd)
      for (int i = 0; i < sectionLines + 1; ++i) ScriptSetLineRunFlags(line + 1 + i, 0x18);
    return 0;
  }
  if (sectionEnd) {
    size_t removed = size_t(sectionEnd - next);
    memmove(next, sectionEnd, size_t(Source + SourceLength - sectionEnd) + 1);
    SourceLength -= int(removed);
    ScriptLineMapRemove(line + 1, sectionLines + 1);
  } else {
    LogMessage(LOG_WARNING, "Script: No matching ##begin_include in line %d", line);
  }
  int inserted = LoadIncludeFile(c, next, name, f, info);
  fclose(f);
  if (inserted > 0) ScriptLineMapInsert(line + 1, inserted, SLR_MARK);
  return 0;
}

int ScriptFindLabelLine(ParseContext* c) {
  ScriptSkipBlanks(c);
  const char* p = c->cursor;
  char key[SCRIPT_IDENT_MAX + 2];
  bool number = *p >= '0' && *p <= '9';
  int n = 0;
  if (number) {
    while (p[n] >= '0' && p[n] <= '9' && n < SCRIPT_IDENT_MAX) {
      key[n] = p[n];
      ++n;
    }
  } else {
    while (ScriptIsIdentChar(uint8_t(p[n])) && n < SCRIPT_IDENT_MAX) {
      key[n] = p[n];
      ++n;
    }
  }
  key[n] = 0;
  c->cursor = p + n;
  if (n > 0) {
    long value = number ? strtol(key, nullptr, 10) : 0;
    const char* line = Source;
    for (int index = 0; *line && index <= SCRIPT_MAX_LINES; ++index) {
      if (number) {
        char* end = nullptr;
        long v = strtol(line, &end, 10);
        if (end != line && *line >= '0' && *line <= '9' && v == value) return index;
      } else if (strncmp(line, key, size_t(n)) == 0 && line[n] == ':') {
        return index;
      }
      line = NextLineStart(line);
    }
  }
  ScriptCompileFail(c, 46, key);
  return -46;
}

namespace {
// What the stored text being compiled lost when it was stored (a kind of StorScriptLoss).
struct {
  int kind = STOR_LOSS_NONE;
  int line = -1;
} SourceLoss;

// Anything but blanks and line ends.
bool HoldsText(const char* p) {
  for (; p && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return true;
  return false;
}
}  // namespace

int ScriptCompileGeneration;

int ScriptCompileText(const char* text, int length, ScriptCompileProgressFn progressFn, int defaultEncoding) {
  ++ScriptCompileGeneration;
  CloseAllScriptFiles();
  Inet_CloseAllSockets();
  BuildOpcodeTable();
  ScriptInitTypeTable();
  for (auto& h : EventHandlers) h = nullptr;
  ScriptResetSymbols();
  DisplayCmd_Reset();
  ScriptContext* ctx = GetScriptContext();
  ScriptExecState* st = Script_ExecState();
  LastError = ScriptCompileError{};
  Progress progress{progressFn, TIM_Get10msTicks()};
  if (!ctx || !st) {
    ScriptRaiseError(ctx, 54);
    if (progressFn) progressFn(0, 0);
    return 54;
  }
  if (length < 0 || !text) length = 0;
  if (length > SCRIPT_SOURCE_BUFFER) length = SCRIPT_SOURCE_BUFFER;
  memcpy(Source, text ? text : "", size_t(length));
  Source[length] = 0;
  SourceLength = int(strlen(Source));

  SysDiag_SetCompilerGuards();
  ParseContext pc{};
  pc.cursor = Source;
  pc.guard1 = 0xAB;
  pc.guard2 = 0xCD;
  pc.script = ctx;
  ActiveCursor = &pc;

  ScriptStack_Clear(ctx);
  ctx->compiled = 0;
  ctx->currentLine = 0;
  ctx->errorText[0] = 0;
  ctx->statementFlags = 0;
  ctx->firstOpcode = 0;
  ctx->lastOpcode = 0;
  ctx->debug = 0;
  ctx->running = 0;
  st->resultCode = 0;
  st->errorLine = 0;
  ScriptCodeReset(ctx);
  // Statuses belong to one compilation: an error fixed since must not stay marked.
  for (int i = 0; i < SCRIPT_LINE_MAP_SIZE; ++i)
    if (ScriptLineMapEntry* e = ScriptLineMapEntryAt(i)) e->status = 0;
  memset(&ScriptComp, 0, sizeof ScriptComp);
  ScriptComp.ctx = ctx;
  ScriptComp.cursor = &pc;
  ScriptComp.lastExprType = -1;
  ScriptComp.lastVarRef = -1;
  ScriptDefaultStringEncoding = defaultEncoding;
  ScriptSetStrictMode(0);
  uint32_t savedFlags = ScriptCompileFlags;
  ScriptCompileFlags = 0;
  // Globals kept over the reset (`noinit:`) are known by name before anything else.
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    const ScriptGlobalSlot* slot = Script_GlobalSlot(i);
    if (!slot || !slot->name[0] || !(slot->flags & 8) || (slot->kind != 1 && slot->kind != 3)) continue;
    if (!ScriptAddSymbol(ctx, slot->name, 0, i, -1, slot->declaredType)) {
      ScriptRaiseError(ctx, 42);
      break;
    }
  }

  int error = CurrentError(&pc);
  if (!error && SourceLoss.kind != STOR_LOSS_NONE) {
    // What the text lost when it was stored would make another program: it is refused at the line
    // where the loss begins.
    ctx->currentLine = SourceLoss.line;
    error = ScriptCompileFail(&pc, 41, SourceLoss.kind == STOR_LOSS_LINE_CUT ? "line longer than 4096 characters"
                                                                            : "script text beyond 256 KB dropped");
    ScriptSetLineStatus(SourceLoss.line, error);
  }
  // Declarations.
  ctx->compilePass = 0;
  ScriptComp.pass = 0;
  while (!error && *pc.cursor && ctx->currentLine <= SCRIPT_MAX_LINES) {
    const char* lineStart = pc.cursor;
    int startLine = ctx->currentLine;
    int isInclude = 0, isPragma = 0;
    ScriptCompilerHandler h = DeclarationHandler(&pc, &isInclude, &isPragma);
    int err = 0;
    if (isPragma) err = ScriptCompilePragma(&pc);
    else if (isInclude) err = ScriptInclude(&pc);
    else if (h) err = h(&pc, nullptr);
    error = err && err != 1 ? err : CurrentError(&pc);
    if (error) {
      if (!CurrentError(&pc)) ScriptCompileFail(&pc, error);
      ScriptSetLineStatus(ctx->currentLine, error);
      break;
    }
    SkipRestOfLine(&pc, lineStart, startLine);
    progress.Tick(0, ctx->currentLine);
  }
  if (!error && ctx->currentLine > SCRIPT_MAX_LINES && HoldsText(pc.cursor)) {
    // Lines beyond the line map are never compiled: a script that goes on there is refused rather
    // than run without its end.
    error = ScriptCompileFail(&pc, 41, "more than 10000 script lines");
  }
  if (progressFn) progressFn(0, ctx->currentLine);

  // Code.
  if (!error) {
    ScriptCodeRewind(ctx);
    pc.cursor = Source;
    ctx->currentLine = 0;
    ctx->compilePass = 1;
    ScriptComp.pass = 1;
    ScriptComp.routineKind = 0;
    ScriptComp.routineCounter = 0;
    ScriptComp.currentProc = 0;
    ScriptComp.constBlockCount = 0;
    while (!error && *pc.cursor && ctx->currentLine <= SCRIPT_MAX_LINES) {
      int line = ctx->currentLine;
      const char* lineStart = pc.cursor;
      ScriptSetLineCodeStart(ctx, line, ctx->codePtr - ScriptCodeStart);
      ctx->statementFlags = 0;
      ctx->firstOpcode = 0;
      ScriptSetStatementLine(line);
      int err = ScriptCompileStatement(&pc);
      ScriptSetStatementLine(-1);
      // Lines the statement ran on to hold none of its code: they begin where it ends.
      for (int l = line + 1; l <= ctx->currentLine && l <= SCRIPT_MAX_LINES; ++l)
        if (ScriptLineMapEntry* e = ScriptLineMapEntryAt(l); e && e->firstCode == SCRIPT_NO_CODE)
          ScriptSetLineCodeStart(ctx, l, ctx->codePtr - ScriptCodeStart);
      error = err && err != 1 ? err : CurrentError(&pc);
      if (error) {
        if (!CurrentError(&pc)) ScriptCompileFail(&pc, error);
        ScriptSetLineStatus(ctx->currentLine, error);
        break;
      }
      // Declaration blocks are data, not code of the line.
      bool block = ctx->firstOpcode == 0xCE || ctx->firstOpcode == 0xCA || ctx->firstOpcode == 0xCC ||
                   ctx->firstOpcode == 0xC7;
      if (!block && ctx->firstOpcode != 0 && ctx->firstOpcode != 1 && ctx->firstOpcode != 2) ctx->statementFlags |= 1;
      if (line < SCRIPT_MAX_LINES) {
        if (ScriptLineMapEntry* e = ScriptLineMapEntryAt(line)) e->compileFlags |= uint32_t(ctx->statementFlags);
      }
      SkipRestOfLine(&pc, lineStart, line);
      progress.Tick(1, ctx->currentLine);
    }
    if (!error && ctx->depth > 0) {
      // A block still open at the end of the text is reported on the line that opened it.
      ScriptStackCell& top = ctx->stack[ctx->depth - 1];
      int line = CodeAddrToLine(top.value.payload);
      if (line >= 0) ctx->currentLine = line;
      error = ScriptCompileFail(&pc, OpenBlockError(int(top.value.type)));
      ScriptSetLineStatus(ctx->currentLine, error);
    }
    if (!error && ScriptComp.routineKind != 0) error = ScriptCompileFail(&pc, ScriptComp.routineKind == 1 ? 86 : 2);
    if (!error && ctx->codeSize > 0 && ctx->lastOpcode != 0x09) {
      ScriptEmitOpcode(ctx, 0x09);
      error = CurrentError(&pc);
    }
    if (progressFn) progressFn(1, ctx->currentLine);
  }

  // Link: calls and address pushes get their routine's code address, jumps their line's.
  if (!error) {
    ctx->compilePass = 2;
    ScriptComp.pass = 2;
    uint32_t p = ScriptCodeStart;
    while (p && p < ScriptCodeEnd) {
      uint8_t op = ScriptSpaceArena[p];
      if ((op == 0x73 || op == 0x77 || op == 0x7A) && p + 4 <= ScriptCodeEnd) {
        int line = int(ScriptReadU24(ScriptSpaceArena + p + 1));
        const ScriptSymbol* s = ScriptFindSymbolByLine(ctx, line);
        if (!s) {
          char text[40];
          snprintf(text, sizeof text, "no code found for line %d", line);
          error = ScriptCompileFail(&pc, 128, text);
          break;
        }
        uint32_t target = uint32_t(s->location);
        ScriptSpaceArena[p + 1] = uint8_t(target);
        ScriptSpaceArena[p + 2] = uint8_t(target >> 8);
        ScriptSpaceArena[p + 3] = uint8_t(target >> 16);
      } else if ((op == 0x80 || op == 0x81) && p + 4 <= ScriptCodeEnd) {
        int line = int(ScriptReadU24(ScriptSpaceArena + p + 1));
        uint32_t target = 0;
        if (const ScriptLineMapEntry* e = ScriptLineMapEntryAt(line)) target = e->firstCode;
        ScriptSpaceArena[p + 1] = uint8_t(target);
        ScriptSpaceArena[p + 2] = uint8_t(target >> 8);
        ScriptSpaceArena[p + 3] = uint8_t(target >> 16);
      }
      uint32_t next = ScriptNextInstruction(p);
      if (next <= p) break;
      p = next;
    }
    if (progressFn) progressFn(2, ctx->currentLine);
  }

  // Finish.
  ScriptCodeChanged();   // the link wrote operands in place
  ctx->codePtr = ScriptCodeStart;
  ScriptStack_Clear(ctx);
  for (int i = 0; i < SCRIPT_LINE_MAP_SIZE - 1; ++i) {
    ScriptLineMapEntry* e = ScriptLineMapEntryAt(i);
    const ScriptLineMapEntry* n = ScriptLineMapEntryAt(i + 1);
    if (!e || !n || e->firstCode != n->firstCode || e->firstCode == SCRIPT_NO_CODE) continue;
    const uint8_t* code = ScriptCodeView(e->firstCode);
    if (code && (code[0] == 0x72 || code[0] == 0x76 || code[0] == 0x82)) continue;
    e->compileFlags &= ~SLF_CODE;
  }
  error = CurrentError(&pc);
  if (!error) {
    ctx->compiled = 1;
    // A new program starts from its beginning: no wait, handler, call or `stop` of the one before goes
    // on (a wait left by the old program would hold the new one until the old deadline, its `stop`
    // for good).
    ctx->call = ScriptCallState{};
    ctx->stopped = 0;
    ctx->callCount = 0;
    ctx->call.initDone = ScriptComp.hasInitDone ? 0 : 1;
    ScriptStartWaitStopwatch(ctx);
    ctx->currentLine = -1;
    for (int kind = 3; kind < SEK_COUNT; ++kind) {
      const ScriptSymbol* s = FindSymbol(ctx, 0, ScriptHandlerKindName(kind));
      EventHandlers[kind] = s && SymbolIsProcOrFunc(s) ? s : nullptr;
    }
  } else {
    LastError.code = error;
    LastError.line = st->errorLine;
    LastError.pass = ScriptComp.pass;
    snprintf(LastError.nearText, sizeof LastError.nearText, "%s", ctx->errorText);
  }
  ScriptCompileFlags = savedFlags;
  ActiveCursor = nullptr;
  ScriptDisasm_AfterCompile(ctx);
  CheckDataIntegrity(7, __LINE__);
  return error;
}

ScriptCompileError Script_LastCompileError() { return LastError; }

namespace {
// The text whose compilation last failed, as a hash: loading an application compiles its script
// when the script section ends and again in the reset that follows, and the user is told its
// errors once.
uint64_t failedSourceHash;

uint64_t SourceHash(const char* source, int length) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; source && i < length; ++i) h = (h ^ uint8_t(source[i])) * 1099511628211ull;
  return h ^ uint64_t(length);
}
}  // namespace

void Script_ForgetToldCompileErrors() { failedSourceHash = 0; }

int CompileScript(const char* source, int length, ScriptProgressFn progress, int) {
  uint64_t hash = SourceHash(source, length);
  ScriptCompileQuiet = hash == failedSourceHash ? 1 : 0;
  // The application's literals without a prefix carry no encoding, whatever the reader was last
  // set to: the same source must compile the same way every time.
  SourceLoss = {};
  if (source && source == STOR_GetScriptSource(nullptr)) SourceLoss.kind = STOR_ScriptLoss(&SourceLoss.line);
  int err = ScriptCompileText(source, length, progress, 0);
  SourceLoss = {};
  ScriptCompileQuiet = 0;
  failedSourceHash = err ? hash : 0;
  // Include sections belong to the application's script: the text in storage takes them over, and
  // the editor is told to reload it.
  bool changed = source && (SourceLength != length || memcmp(Source, source, size_t(length)) != 0);
  if (changed && source == STOR_GetScriptSource(nullptr)) {
    STOR_OpenScript(nullptr);
    STOR_AppendScript(Source, SourceLength);
    STOR_CloseScript();
    STOR_ScriptChanged() = 1;
  }
  ScriptLineMapFresh = 1;
  return err;
}

int ScriptGetSourceLine(const char* source, int length, int lineNr, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!source || lineNr < 0) return 0;
  int line = 0, i = 0;
  while (i < length && source[i] && line < lineNr) {
    if (source[i++] == '\n') ++line;
  }
  if (line != lineNr || i > length) return 0;
  if (i == length && (i == 0 || source[i - 1] != '\n')) return 0;
  int n = 0;
  while (i < length && source[i] && source[i] != '\n' && source[i] != '\r' && n < size - 1) out[n++] = source[i++];
  out[n] = 0;
  return 1;
}

namespace {
int HeapPeakBlocks;
bool RuntimeInitialised;
}  // namespace

// Before a compilation: opcode and type tables rebuilt, stack data freed, `noinit:` globals kept
// (moved down in order), all other globals released, the script's files and sockets closed.
void ScriptResetRuntime() {
  BuildOpcodeTable();
  ScriptResetStores();
  ScriptInitTypeTable();
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i)
    if (ScriptGlobalSlot* s = Script_GlobalSlot(i)) s->watchIndex = -1;
  CloseAllScriptFiles();
  Inet_CloseAllSockets();
  ScriptCanReset();
  GetScriptContext()->timerList = 0;   // the timers lived in heap blocks that are gone
  DisplayCmd_Reset();
  RuntimeInitialised = true;
}

void ScriptDropProgram() {
  // A handler that was under way is finished first, as at a reset: its pending completion would
  // otherwise hold back every event of the next application.
  Script_CallPendingCompletion();
  ++ScriptCompileGeneration;
  for (auto& h : EventHandlers) h = nullptr;
  ScriptResetSymbols();
  if (ScriptContext* ctx = GetScriptContext()) {
    ScriptStack_Clear(ctx);
    ctx->compiled = 0;
    ctx->running = 0;
    ctx->currentLine = 0;
    ctx->errorText[0] = 0;
    ScriptCodeReset(ctx);
  }
  if (ScriptExecState* st = Script_ExecState()) {
    st->resultCode = 0;
    st->errorLine = 0;
  }
  // The breakpoints belong to the old script's lines; a recompilation keeps them, a new
  // application does not.
  for (int i = 0; i < SCRIPT_LINE_MAP_SIZE; ++i)
    if (ScriptLineMapEntry* e = ScriptLineMapEntryAt(i)) e->runFlags = 0;
  ScriptResetRuntime();
  ScriptLineMapFresh = 1;
}

void ScriptClearStack(ScriptContext* ctx) {
  if (!ctx) return;
  ScriptStack_Clear(ctx);
  ctx->call.frameBase = 0;
}

// The context's stopwatch (for the yielding waits) runs from the compilation and every reset on.
void ScriptStartWaitStopwatch(ScriptContext* ctx) {
  int64_t now = 0;
  TIM_StopwatchStart(&now);
  std::memcpy(ctx->call.waitStopwatch, &now, sizeof now);
}

int64_t ScriptWaitStopwatchMs(const ScriptContext* ctx) {
  int64_t start = 0;
  std::memcpy(&start, ctx->call.waitStopwatch, sizeof start);
  return TIM_StopwatchMs(&start);
}

void ScriptResetContext(ScriptContext* ctx) {
  if (!ctx) return;
  if (ctx->compiled) Script_CallPendingCompletion();
  ctx->callCount = 0;
  ctx->codePtr = ctx->codeStart;
  ScriptWakeUp(ctx, "ScriptReset");
  ScriptStartWaitStopwatch(ctx);
  if (ctx->compiled) {
    if (ScriptExecState* st = Script_ExecState()) {
      st->resultCode = 0;
      st->errorLine = 0;
    }
    ctx->errorText[0] = 0;
  }
  ScriptClearStack(ctx);
}

void ScriptClearGlobals() {
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    ScriptGlobalSlot* s = Script_GlobalSlot(i);
    if (!s || (RuntimeInitialised && (s->flags & 8))) continue;
    uint32_t base = s->value.type & ~STF_ENCODING;
    if (s->kind == 1 && (base == ST_INT || base == ST_FLOAT)) s->value.payload = 0;
    else ScriptVal_Release(&s->value);
  }
}

int ScriptHeapPeak() {
  int used = 0;
  CountUsedDataBlocks(&used, nullptr, nullptr);
  if (used > HeapPeakBlocks) HeapPeakBlocks = used;
  return HeapPeakBlocks;
}

int ScriptFreeMemoryPercent(ScriptContext* ctx) {
  int used = 0;
  CountUsedDataBlocks(&used, nullptr, nullptr);
  if (used > HeapPeakBlocks) HeapPeakBlocks = used;
  int depth = ctx ? int(ctx->depth) : 0;
  int stackFree = 100 - (depth * 100 + 100) / int(SCRIPT_STACK_CELLS);
  int heapFree = (int(SCRIPT_HEAP_BLOCKS) - used) * 100 / int(SCRIPT_HEAP_BLOCKS);
  auto clamp = [](int v) { return v < 0 ? 0 : v > 99 ? 99 : v; };
  stackFree = clamp(stackFree);
  heapFree = clamp(heapFree);
  return stackFree < heapFree ? stackFree : heapFree;
}

// The script inspector: the running script's globals, resources, stack and source with its
// execution point, a poll answer with change hashes, and the debugger commands of a logged-in user.
#include <cstdio>
#include <cstring>

#include "terminal/net/http_login.h"
#include "terminal/net/http_pages.h"
#include "terminal/net/http_request.h"
#include "terminal/net/http_templates.h"
#include "terminal/net/net_helpers.h"
#include "terminal/net/web_server.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/display/page_state.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_vm.h"

namespace {

// Size in bytes (400 KiB) asked for the response buffer. The answers are composed in it as a whole
// before sending, and the appenders get its end as their limit instead of enlarging it.
constexpr uint32_t INSPECTOR_BUFFER = 409600;

// Appends text with the five HTML special characters replaced by entities, up to n characters or,
// with n negative, to the terminating zero. The first append that fails ends the copy, so a full
// buffer cuts the text short.
void Escaped(char** out, const char* end, const char* text, int n = -1) {
  for (int i = 0; text[i] && (n < 0 || i < n); ++i) {
    char c = text[i];
    const char* piece = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;"
                        : c == '\'' ? "&#39;" : nullptr;
    if (piece ? !HttpSrv_AppendText(out, end, piece) : !HttpSrv_AppendChar(out, end, c)) return;
  }
}

void Padded(char** out, const char* end, const char* text, int width, bool escape) {
  char buffer[300];
  snprintf(buffer, sizeof buffer, "%s", text);
  // Padding comes before escaping, so that the width counts characters as the browser shows them:
  // a name with a '<' still fills its column although the entity takes four bytes. A width of 0,
  // or one of 300 and more, leaves the text unpadded.
  if (width > 0 && width < int(sizeof buffer)) HttpSrv_PadWithBlanks(buffer, width);
  if (escape) Escaped(out, end, buffer);
  else HttpSrv_AppendText(out, end, buffer);
}

// Decides which slots count as globals for the listing, the usage figure and the change hash
// alike. If these disagreed, the page could miss a change of a variable it shows.
bool IsGlobal(const ScriptGlobalSlot* s) { return s && s->name[0] && (s->kind == 1 || s->kind == 3); }

int UsedGlobals() {
  int n = 0;
  for (int i = 0; i < 512; ++i) n += IsGlobal(Script_GlobalSlot(i));
  return n;
}

// The program counter as the page shows it: the offset into the bytecode, -1 without code.
int32_t CodeOffset(const ScriptContext* ctx) {
  // The unsigned difference also covers a pointer below the start of the code: it wraps to a huge
  // value, fails the size test and gives -1. An offset equal to the code size, just past the last
  // byte, is still accepted.
  uint32_t offset = ctx->codePtr - ctx->codeStart;
  return ctx->compiled && offset <= ctx->codeSize ? int32_t(offset) : -1;
}

// The source line of the program counter: the line of the instruction that runs next.
int CurrentLine(const ScriptContext* ctx) {
  int32_t offset = CodeOffset(ctx);
  return offset >= 0 ? CodeAddrToLine(uint32_t(offset)) : -1;
}

// A debugger key from the page, as the script editor's debugger handles it: F8 pauses, F9 runs on
// (a paused or stepped script too), F10 steps over, F11 steps a line. Run, pause and the steps are
// the script runtime's run modes, taken up by its next pass.
void DebuggerKey(ScriptContext* ctx, int key) {
  // The numbers are the browser's key codes for F8 to F11. The page's footer has buttons for 119,
  // 120 and 122; step over (121) is understood here but has no button. Other codes are ignored.
  switch (key) {
    case 119: ScriptSetRunMode(ctx, SRM_HALT); break;
    case 120:
      ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
      // The main pass runs only a script that is running and not held at a break.
      ctx->running = ctx->compiled;
      ctx->breakFlag = 0;
      break;
    case 121: ScriptSetRunMode(ctx, SRM_STEP_OVER); break;
    case 122: ScriptSetRunMode(ctx, SRM_STEP_LINE); break;
    default: break;
  }
}

// Change hashes of the sections the page reloads.
void Hashes(const ScriptContext* ctx, uint32_t* lines, uint32_t* globals, uint32_t* resources, uint32_t* stack) {
  *lines = 0;
  uint32_t h = 0;
  bool any = false;
  for (int l = 0; l < SCRIPT_LINE_MAP_SIZE; ++l) {
    const ScriptLineMapEntry* e = ScriptLineMapEntryAt(l);
    // Lines without any flag or status are left out, so a script without marks keeps the hash 0.
    // Setting a breakpoint or changing a status alters the hash and makes the page reload the
    // source.
    if (!e || (!e->compileFlags && !e->runFlags && !e->status)) continue;
    any = true;
    // Each entry's hash is seeded with the previous one and the line number. The same mark moved
    // to another line therefore gives a different result, not just a different count of marks.
    h = MurmurHash2(e, int(sizeof *e), h ^ uint32_t(l));
  }
  if (any) *lines = h;
  h = 0;
  for (int i = 0; i < 512; ++i) {
    const ScriptGlobalSlot* s = Script_GlobalSlot(i);
    if (IsGlobal(s)) h = MurmurHash2(&s->value, int(sizeof s->value), h ^ uint32_t(i));
  }
  *globals = h;
  int heapUsed = 0;
  CountUsedDataBlocks(&heapUsed, nullptr, nullptr);
  // These are figures the resources section prints. The program counter and source length shown
  // there are not included, so a change of those alone does not reload the section.
  uint32_t figures[5] = {ctx->codeSize, ctx->depth, ctx->stackPeak, uint32_t(UsedGlobals()), uint32_t(heapUsed)};
  *resources = MurmurHash2(figures, int(sizeof figures), 0);
  // The depth is limited to the stack's size before it becomes a byte count, so that a depth
  // beyond it cannot make the hash read past the cells. It also seeds the hash.
  uint32_t depth = ctx->depth < SCRIPT_STACK_CELLS ? ctx->depth : SCRIPT_STACK_CELLS;
  *stack = MurmurHash2(ctx->stack, int(depth * sizeof ctx->stack[0]), depth);
}

// The order of the tests decides the text, because several states can hold at once: a script held
// at a break may still have running set, so running is tested last. Each text is a sentence start
// that the poll answer completes with "line" and the number. The buffer is used just for the named
// wait, which needs at most 45 characters and the terminating zero; the other texts are literals.
const char* StatusText(const ScriptContext* ctx, char* buffer, int size) {
  if (!ctx->compiled) return "Script not compiled, stopped in";
  if (!ctx->call.initDone) return "Script not initialized, stopped in";
  if (ctx->stopped) return "Stopped near";
  if (ctx->breakFlag) return "Single stepping, ";
  if (ctx->call.waiting) {
    if (ctx->call.waitingFunction[0]) {
      char reason[20];
      snprintf(reason, sizeof reason, "%.15s", ctx->call.waitingFunction);
      snprintf(buffer, size_t(size), "Waiting for %s, will continue in", reason);
      return buffer;
    }
    return "Waiting, will continue in";
  }
  if (ctx->running) return "Running, ";
  return "Stopped by debugger near";
}

}  // namespace

void HttpSrv_AppendScriptGlobals(char** out, const char* end, ScriptContext* ctx, int width, int flags) {
  if (width > 246) width = 246;
  // The name column grows by one character for every eight of width above 120. The pages pass 200,
  // which gives 80 / 8 + 26 = 36 columns for the name and 200 - 36 - 1 = 163 for the value. At the
  // upper limit of 246 the name takes 41, which fits the name buffer below.
  int nameColumn = width > 120 ? (width - 120) / 8 + 26 : 26;
  int valueWidth = width - nameColumn - 1;
  if (valueWidth > 246) valueWidth = 246;
  // A narrow width can leave nothing for the value, or a negative number: width 10 gives 10 - 26 -
  // 1 = -17. The minimum of 8 keeps the terminator index below valid and leaves room for "n/a".
  if (valueWidth < 8) valueWidth = 8;
  if (!(flags & 2)) HttpSrv_AppendText(out, end, "<font size=5><pre>\r\n");
  // The list ends early when fewer than 255 bytes remain, so a large set of globals is cut between
  // variables rather than in the middle of one.
  for (int i = 0; i < 512 && end - *out >= 255; ++i) {
    ScriptGlobalSlot* s = Script_GlobalSlot(i);
    if (!IsGlobal(s)) continue;
    char name[48];
    snprintf(name, sizeof name, "%.*s", nameColumn, s->name);
    Padded(out, end, name, nameColumn, true);
    HttpSrv_AppendChar(out, end, ' ');
    char value[260];
    int encoding = 0;
    // A value that cannot be turned into text is shown as "n/a" and the list goes on. The
    // conversion also reports the text's encoding, which the character set conversion below needs
    // before the text is escaped.
    if (ScriptVal_ToText(ctx, &s->value, value, &encoding, 0, valueWidth + 1) < 0) snprintf(value, sizeof value, "n/a");
    value[valueWidth] = 0;
    char shown[260];
    HttpSrv_ToPageCharset(value, encoding, shown, int(sizeof shown));
    Escaped(out, end, shown);
    HttpSrv_AppendCrLf(out, end);
  }
  if (!(flags & 2)) HttpSrv_AppendText(out, end, "</pre></font>\r\n");
}

void HttpSrv_AppendScriptResources(char** out, const char* end, ScriptContext* ctx, int flags) {
  if (!(flags & 2)) HttpSrv_AppendText(out, end, "<font size=5><pre>\r\n");
  int sourceLength = 0;
  ScriptSourceText(&sourceLength);
  // Sizes are rounded up to whole kBytes, so one byte already shows as 1 and 1025 bytes show as 2.
  // The limits printed beside them are fixed numbers of this page, not read from the script
  // engine.
  HttpSrv_AppendPrintf(out, end, " <a href=\"../script/d\">Sourcecode</a>  : %d of %d kByte,\r\n",
                       (sourceLength + 1023) / 1024, 256);
  HttpSrv_AppendPrintf(out, end, " Bytecode    : %d of %d kByte,\r\n", int((ctx->codeSize + 1023) / 1024), 128);
  HttpSrv_AppendPrintf(out, end, " Symbol table: %d of %d entries,\r\n", UsedGlobals(), 1024);
  HttpSrv_AppendPrintf(out, end, " <a href=\"../script/s\">Stack</a> space : %d of %d entries, peak=%d\r\n",
                       int(ctx->depth), int(SCRIPT_STACK_CELLS), int(ctx->stackPeak));
  int used = 0, total = 0;
  CountUsedDataBlocks(&used, &total, nullptr);
  HttpSrv_AppendPrintf(out, end, " Heap memory : %d of %d blocks in use.\r\n", used, total);
  // Without a valid position the counter shows as 0x0000 here, while the poll answer reports -1
  // for the same state.
  int32_t pc = CodeOffset(ctx);
  HttpSrv_AppendPrintf(out, end, " Pgm Counter : 0x%04X\r\n", unsigned(pc < 0 ? 0 : pc));
  HttpSrv_AppendText(out, end, "</pre></font>\r\n");
}

void HttpSrv_AppendScriptStack(char** out, const char* end, ScriptContext* ctx, int flags) {
  if (!(flags & 2)) HttpSrv_AppendText(out, end, "<font size=5><pre>\r\n");
  HttpSrv_AppendText(out, end, "<u>Stack Item    Type         Value</u>\r\n");
  int depth = int(ctx->depth < SCRIPT_STACK_CELLS ? ctx->depth : SCRIPT_STACK_CELLS);
  if (depth <= 0) HttpSrv_AppendText(out, end, " Stack : empty");
  // Runs from the top of the stack downwards, so when space runs short it is the oldest entries
  // that are missing. The 400 bytes kept free hold back an entry that might not fit.
  for (int i = depth - 1; i >= 0 && end - *out > 400; --i) {
    char label[32];
    // The asterisk marks the cell at the current frame base, the same index the poll answer
    // reports as bp.
    snprintf(label, sizeof label, " Stack[%03d]%c : ", i, i == ctx->call.frameBase ? '*' : ' ');
    Padded(out, end, label, 14, false);
    ScriptValue v = ctx->stack[i].value;
    // Follows a reference to the value behind it and puts one asterisk before the type name for
    // each step. Three steps at most keep references that point at each other from looping
    // forever, and the pointer is checked before each step. The work is done on a copy, so the
    // script's stack stays as it is.
    for (int hop = 0; hop < 3 && (v.type & STF_REF) && IsValidScriptPointer(v.payload); ++hop) {
      const ScriptValue* target = Script_ValueAt(v.payload);
      if (!target) break;
      HttpSrv_AppendChar(out, end, '*');
      v = *target;
    }
    Padded(out, end, ScriptTypeShortName(v.type), 27, true);
    char value[84];
    int encoding = 0;
    if (ScriptVal_ToText(ctx, &v, value, &encoding, 0, 81) < 0) snprintf(value, sizeof value, "n/a");
    value[80] = 0;
    char shown[84];
    HttpSrv_ToPageCharset(value, encoding, shown, int(sizeof shown));
    Escaped(out, end, shown);
    HttpSrv_AppendCrLf(out, end);
  }
  if (!(flags & 2)) HttpSrv_AppendText(out, end, "</pre></font>\r\n");
}

// Note the parameter order: the last line comes before the first. Both are counted from 0 and
// included in the output. Bit 0 of the mode selects HTML with line marks; without it the lines are
// copied as they are, without numbers or escaping.
void HttpSrv_AppendScriptSource(tHttpReq* conn, char** out, const char* end, int mode, int last, int first,
                                ScriptContext* ctx) {
  // Holds this function's output 256 bytes short of the caller's limit, so that a long source does
  // not use up the space for what the caller appends after it.
  end -= 256;
  bool html = mode & 1;
  if (html) HttpSrv_AppendText(out, end, "<pre>");
  // The source text goes to a logged-in client only. This one test covers the full page,
  // source.htm and source.txt, since all of them get their source lines here.
  if (!conn || conn->loggedIn != 1) {
    HttpSrv_AppendText(out, end, "Please log in with a password to load the sourcecode.\r\n");
  } else {
    int length = 0;
    const char* text = ScriptSourceText(&length);
    int current = CurrentLine(ctx);
    int line = 0;
    for (int at = 0; text && at < length && *out < end; ++line) {
      int stop = at;
      while (stop < length && text[stop] != '\n' && text[stop] != '\r') ++stop;
      // A carriage return, a line feed or the pair of both ends one line. "a\r\n\r\nb" therefore
      // gives three lines, with the empty one counted. The numbers must agree with those of the
      // line map, which is looked up with the same counter.
      int next = stop;
      if (next < length && text[next] == '\r') ++next;
      if (next < length && text[next] == '\n' && (next == stop || text[stop] == '\r')) ++next;
      if (next == stop) next = stop + 1;
      if (line >= first && line <= last) {
        if (html) {
          const ScriptLineMapEntry* e = ScriptLineMapEntryAt(line);
          const char* colour = nullptr;
          const char* marker = " ";
          // A line with a status is yellow. The line of the program counter turns green whatever
          // its status, and its arrow is bold when a breakpoint is set there. On other code lines
          // the colours of the run flags apply only if no status has coloured the line already.
          if (e && e->status) colour = "ff0";
          if (line == current) {
            colour = "0f0";
            marker = e && (e->runFlags & SLR_BREAKPOINT) ? "<b>&gt;</b>" : "&gt;";
          } else if (e && (e->compileFlags & SLF_CODE)) {
            uint32_t f = e->runFlags & 5;
            if (f == 0) marker = "&#9675;";
            else if (f == 1) marker = "+", colour = colour ? colour : "cff";
            else if (f == 4) marker = "x", colour = colour ? colour : "fcc";
            else marker = "*", colour = colour ? colour : "f00";
          }
          if (colour) HttpSrv_AppendPrintf(out, end, "<span style='background-color:#%s'>", colour);
          // The anchor's name carries the line number for two users: the poll answer links to it,
          // and the page's mouse handler reads it to learn which line was clicked. That handler
          // counts line ends to find the anchor, so each listed line must keep exactly one anchor
          // and one line end.
          HttpSrv_AppendPrintf(out, end, "%s <a name=\"%d\">%4d</a>:", marker, line, line);
          if (colour) HttpSrv_AppendText(out, end, "</span>");
          HttpSrv_AppendChar(out, end, ' ');
          char piece[1024];
          // A line in HTML form is cut after 1023 bytes to fit the local buffer; the plain form
          // has no such limit.
          int n = stop - at < 1023 ? stop - at : 1023;
          memcpy(piece, text + at, size_t(n));
          piece[n] = 0;
          Escaped(out, end, piece);
        } else {
          HttpSrv_AppendTextN(out, end, text + at, stop - at);
        }
        HttpSrv_AppendCrLf(out, end);
      }
      at = next;
    }
  }
  if (html) HttpSrv_AppendText(out, end, "</pre>\r\n");
}

namespace {

void FullPage(tHttpReq* conn, char** out, const char* end, int sections, ScriptContext* ctx) {
  int state = conn->loggedIn == 1 ? 1 : conn->loginState == -1 ? -1 : 0;
  int shown = ((sections & 1) != 0) + ((sections & 2) != 0) + ((sections & 4) != 0) + ((sections & 8) != 0);
  // Shares the window height among the boxes in percent: one gets 70, two get (86 - 12) / 2 = 37,
  // three get 22 and four get 15. At least one section bit must be set, otherwise this divides by
  // zero; the caller passes 3 when the address named none.
  int height = shown == 1 ? 70 : (86 - 6 * shown) / shown;
  HttpSrv_AppendText(out, end,
                     "<!DOCTYPE html>\r\n<html lang=\"en\" style=\"height:100%\">\r\n<head><title>Script Inspector</title>\r\n"
                     "<meta http-equiv=\"Cache-Control\" content=\"no-cache, no-store\">\r\n"
                     "<meta http-equiv=\"Pragma\" content=\"no-cache\">\r\n<style type=\"text/css\">\r\n");
  HttpSrv_AppendText(out, end, HttpSrv_FindTemplate("head_styles.css", 0));
  HttpSrv_AppendText(out, end, ".box { width:95%; overflow:auto; resize:vertical; border:1px solid #888; }\r\n"
                               "#footer { position:fixed; bottom:0; width:100%; background:#eee; }\r\n</style>\r\n");
  // The remembered values start at -1, which makes the first poll differ from them in nearly every
  // case and so loads the shown sections once more.
  HttpSrv_AppendText(out, end,
                     "<script>\r\n"
                     "var lastLine = -1, lastPage = -1, lastPc = -1, lastSp = -1, lastBp = -1;\r\n"
                     "var hLines = -1, hGvars = -1, hResrc = -1, hStack = -1, busy = 0;\r\n"
                     "var upVars = 0, upResrc = 0, upStack = 0, upSrc = 0;\r\n");
  HttpSrv_AppendPrintf(out, end, "var shown = %d;\r\n", sections);
  // The page asks for poll.json from a 200 ms timer and then reloads just the sections whose hash
  // or position changed. A new poll waits until the previous one and all section loads have ended.
  // The load function calls done after a failed request too, otherwise one failure would stop the
  // updates for good. Clearing the check box pauses the polling but keeps the timer running.
  HttpSrv_AppendText(out, end,
                     "function load(url, id, done) { var r = new XMLHttpRequest(); r.open('GET', url, true);\r\n"
                     "  r.onloadend = function() { if (r.status == 200) document.getElementById(id).innerHTML = r.responseText; done(); };\r\n"
                     "  r.send(); }\r\n"
                     "function Periodic() {\r\n"
                     "  var box = document.getElementById('PeriodicUpdate');\r\n"
                     "  if (box.checked && !busy && !upVars && !upResrc && !upStack && !upSrc) {\r\n"
                     "    busy = 1; var r = new XMLHttpRequest(); r.open('GET', '../script/poll.json', true);\r\n"
                     "    r.onloadend = function() { busy = 0; if (r.status != 200) return; var p = JSON.parse(r.responseText);\r\n"
                     "      document.getElementById('debug_info').innerHTML = p.di;\r\n"
                     "      if ((shown & 8) && (p.line != lastLine || p.hash4lines != hLines)) upSrc = 1;\r\n"
                     "      if ((shown & 4) && (p.sp != lastSp || p.bp != lastBp || p.hash4stack != hStack)) upStack = 1;\r\n"
                     "      if ((shown & 1) && p.hash4gvars != hGvars) upVars = 1;\r\n"
                     "      if ((shown & 2) && p.hash4resrc != hResrc) upResrc = 1;\r\n"
                     "      lastLine = p.line; lastPage = p.pn; lastPc = p.pc; lastSp = p.sp; lastBp = p.bp;\r\n"
                     "      hLines = p.hash4lines; hGvars = p.hash4gvars; hResrc = p.hash4resrc; hStack = p.hash4stack;\r\n"
                     "      if (upVars) load('/script/globals.htm', 'vars', function() { upVars = 0; });\r\n"
                     "      if (upResrc) load('/script/resrc.htm', 'resrc', function() { upResrc = 0; });\r\n"
                     "      if (upStack) load('/script/stack.htm', 'stack', function() { upStack = 0; });\r\n"
                     "      if (upSrc) load('/script/source.htm', 'src', function() { upSrc = 0; });\r\n"
                     "    };\r\n    r.send();\r\n  }\r\n  setTimeout(Periodic, 200);\r\n}\r\n");
  // Debugger commands go with the page token of the login (none logged out: they change nothing).
  // The footer's buttons send them on every page, the source view's mouse too.
  HttpSrv_AppendPrintf(out, end, "var pageToken = '%s';\r\n", state == 1 ? conn->pageToken : "");
  // After a command the remembered hashes are set back to -1, so that the next poll reloads
  // source, stack and globals. The command must stay the first query parameter, before the page
  // token, because the server looks for it there.
  HttpSrv_AppendText(out, end,
                     "function UpdateAfterDebuggerCmd() { hLines = -1; hStack = -1; hGvars = -1; }\r\n"
                     "function SendCmdToDebugger(token, value) { var r = new XMLHttpRequest();\r\n"
                     "  r.open('GET', '/script/c?' + token + '=' + value + '&token=' + pageToken, true);\r\n"
                     "  r.onloadend = UpdateAfterDebuggerCmd; r.send(); }\r\n");
  if (sections & 8)
    HttpSrv_AppendText(out, end,
                       // The line released on: the number of line ends before the selection's
                       // start in the box gives its row, whose mark names the line. The second
                       // click of a double click (which selects a word) toggles nothing more.
                       "function SourceMouseUp(e) { if (e && e.detail > 1) return;\r\n"
                       "  var s = window.getSelection(); var box = document.getElementById('src');\r\n"
                       "  if (!s || !s.anchorNode || !box.contains(s.anchorNode)) return;\r\n"
                       "  var r = document.createRange(); r.setStart(box, 0); r.setEnd(s.anchorNode, s.anchorOffset);\r\n"
                       "  var row = r.toString().split('\\n').length - 1, marks = box.querySelectorAll('a[name]');\r\n"
                       "  if (row < marks.length) SendCmdToDebugger('b', marks[row].name); }\r\n");
  HttpSrv_AppendText(out, end, "window.onload = function() { setTimeout(Periodic, 200); };\r\n</script>\r\n</head>\r\n<body>\r\n");
  HttpSrv_AppendText(out, end, HttpSrv_FindTemplate("top_menu.htm", 0));
  HttpSrv_AppendText(out, end, "<form name=\"Login\" method=\"POST\" enctype=\"text/plain\"");
  HttpSrv_AppendTokenAction(out, end, conn, "");
  HttpSrv_AppendText(out, end, ">\r\n");
  HttpSrv_AppendLoginBox(out, end, state);
  HttpSrv_AppendText(out, end, "<h2>Script Inspector</h2>\r\n</form>\r\n");
  HttpSrv_AppendText(out, end,
                     "<input type=\"checkbox\" id=\"PeriodicUpdate\" name=\"periodic_update\" checked=\"checked\"> Periodic Update\r\n"
                     "<a href=\"/links.htm\">Links</a> <a href=\"/trace.htm\">Trace</a> <a href=\"/var_dump.htm\">Variables</a> "
                     "<a href=\"/script/a\">all</a> <a href=\"/script/d\">source</a> <a href=\"/script/g\">globals</a> "
                     "<a href=\"/script/r\">resources</a> <a href=\"/script/s\">stack</a>\r\n");
  // The ids are the element names that the page's script fills on a reload, and the flags are the
  // bits it tests in its variable shown. A change here needs the same change in the script text
  // above.
  struct Section {
    int flag;
    const char* heading;
    const char* id;
  } parts[] = {{1, "<a href=\"/script/g\">Global Script Variables (script/g)</a>", "vars"},
               {2, "<a href=\"/script/r\">Global Script Resources (script/r)</a>", "resrc"},
               {4, "<a href=\"/script/s\">Script Stack (script/s)</a>", "stack"},
               {8, "<a href=\"/script/d\">Source-level debugger (script/d)</a>", "src"}};
  for (const Section& s : parts) {
    if (!(sections & s.flag)) continue;
    HttpSrv_AppendPrintf(out, end, "<h3>%s</h3>\r\n<div class=\"box\" id=\"%s\" style=\"height:%d%%\"%s>", s.heading,
                         s.id, height, s.flag == 8 ? " onmouseup=\"SourceMouseUp(event);\"" : "");
    if (s.flag == 1) HttpSrv_AppendScriptGlobals(out, end, ctx, 200, 0);
    if (s.flag == 2) HttpSrv_AppendScriptResources(out, end, ctx, 0);
    if (s.flag == 4) HttpSrv_AppendScriptStack(out, end, ctx, 0);
    if (s.flag == 8) HttpSrv_AppendScriptSource(conn, out, end, 1, 9999, 0, ctx);
    HttpSrv_AppendText(out, end, "</div>\r\n");
  }
  HttpSrv_AppendText(out, end, "<div id=\"footer\">");
  if (state == 1)
    HttpSrv_AppendText(out, end,
                       "<button onclick=\"SendCmdToDebugger('k',119);\">Pause (F8)</button> "
                       "<button onclick=\"SendCmdToDebugger('k',120);\">Run (F9)</button> "
                       "<button onclick=\"SendCmdToDebugger('k',122);\">Step (F11)</button> ");
  HttpSrv_AppendText(out, end, "<span id=\"debug_info\"></span></div>\r\n</body></html>\r\n");
}

}  // namespace

// Answers every address of the inspector. The rest is what follows the inspector's name in the
// path: single letters choose the sections of a full page, while complete names fetch one section,
// the poll answer or a plain text. Returns 0 when there is no response buffer, otherwise 1.
int HttpSrv_ServeScriptInspector(tHttpReq* conn, const char* rest) {
  if (strncmp(rest, ".htm", 4) == 0) rest += 4;
  HttpSrv_EnsureResponseBuffer(conn, INSPECTOR_BUFFER);
  if (!conn->responseBuffer) return 0;
  ScriptContext* ctx = GetScriptContext();
  char* out = reinterpret_cast<char*>(conn->responseBuffer);
  char* start = out;
  // The appenders stop eight bytes before the real end, which leaves room for the terminating zero
  // written after the last of them.
  const char* end = out + conn->responseBufferSize - 8;
  int current = CurrentLine(ctx);
  int sections = 0;
  bool answered = false;
  if (*rest == '/' || *rest == '\\') {
    // Letters combine: "/gs" shows globals and stack (1 + 4 = 5), and "a" sets all four bits. A
    // complete name has to be tested before its first letter, otherwise "globals.htm" would be
    // read as the letter g and then as further letters. Unknown characters are skipped.
    for (const char* p = rest + 1; *p && !answered; ++p) {
      auto is = [&](const char* word) { return strncmp(p, word, strlen(word)) == 0; };
      if (*p == 'a') {
        sections = 15;
      } else if (*p == 'c') {
        // Comes before the login is looked at, so it applies to every client. When the request is
        // refused, the function returns at once and neither breakpoints nor run mode change.
        if (HttpSrv_RefuseForeignPage(conn)) return 1;
        // A logged-in client's command counts only from the inspector page itself.
        if (conn->loggedIn == 1 && HttpSrv_RefuseWithoutPageToken(conn)) return 1;
        const char* q = conn->queries;
        if (conn->loggedIn == 1 && q[0] && q[1] == '=') {
          int32_t n = 0;
          // Stops at the first character that is no digit, and once the number has reached 100000.
          // The result is thus 999999 at most and cannot overflow, while anything above 9999 fails
          // the line test below.
          for (const char* d = q + 2; *d >= '0' && *d <= '9' && n < 100000; ++d) n = n * 10 + (*d - '0');
          if (q[0] == 'b' && n >= 0 && n <= 9999) {
            // The same command sets and clears a breakpoint, so sending it twice restores the old
            // state. A line without a map entry is ignored.
            if (ScriptLineMapEntry* e = ScriptLineMapEntryAt(n)) e->runFlags ^= SLR_BREAKPOINT;
            // Breakpoints are seen in the debugging mode only: a script running at full speed
            // switches to it.
            if (ctx->running && !ctx->debug) ctx->debug = 1;
            Script_RequestViewRefresh(1);
            InvalidateEditorSidebar();
          } else if (q[0] == 'k') {
            DebuggerKey(ctx, n);
          }
        }
        // The answer is the same empty response whether or not the command had an effect. The page
        // learns the result from its next poll.
        HttpSrv_AppendText(&out, end,
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n <response>\r\n </response>\r\n\r\n");
        conn->responseHead = HttpXmlHead;
        answered = true;
      } else if (*p == 'd') {
        sections |= 8;
      } else if (is("globals.htm") || is("globals.txt")) {
        bool text = is("globals.txt");
        HttpSrv_AppendScriptGlobals(&out, end, ctx, 200, text ? 2 : 0);
        if (text) conn->responseHead = HttpPlainTextHead;
        answered = true;
      } else if (*p == 'g') {
        sections |= 1;
      } else if (is("poll.json")) {
        uint32_t hl, hg, hr, hs;
        Hashes(ctx, &hl, &hg, &hr, &hs);
        char status[64];
        // The stack pointer is the index of the top cell, so an empty stack gives -1. The hashes
        // are printed as signed 32-bit numbers; the page just compares them with the previous
        // ones.
        HttpSrv_AppendPrintf(&out, end,
                             "{ \"line\":%d, \"pc\":%d, \"sp\":%d, \"bp\":%d, \"pn\":%d, \"hash4lines\":%ld, "
                             "\"hash4gvars\":%ld, \"hash4resrc\":%ld, \"hash4stack\":%ld, ",
                             current, int(CodeOffset(ctx)), int(ctx->depth) - 1, int(ctx->call.frameBase),
                             int(Page.header.pageNr), long(int32_t(hl)), long(int32_t(hg)), long(int32_t(hr)),
                             long(int32_t(hs)));
        HttpSrv_AppendPrintf(&out, end, "\"di\":\"%s line <a href=\\\"#%d\\\">%d</a>\" }",
                             StatusText(ctx, status, int(sizeof status)), current, current);
        if (conn->loggedIn == 1) Script_RequestViewRefresh(1);
        conn->responseHead = HttpJsonHead;
        answered = true;
      } else if (*p == 'p') {
      } else if (is("resrc.htm")) {
        HttpSrv_AppendScriptResources(&out, end, ctx, 0);
        answered = true;
      } else if (*p == 'r') {
        sections |= 2;
      } else if (is("source.htm") || is("source.txt")) {
        int first = 0, last = 9999;
        // The parameters lie one after another as zero-terminated strings, and an empty string
        // ends them. They are applied in order, so a later one overrides an earlier one.
        for (const char* e = conn->queries; *e; e += strlen(e) + 1) {
          int32_t v = 0;
          if (e[1] != '=') continue;
          STR_ScanInt(e + 2, &v);
          if (e[0] == 'f') first = v;
          else if (e[0] == 't') last = v;
          else if (e[0] == 'n') {
            first = current - v / 2;
            if (first < 0) first = 0;
            last = first + v - 1;
          }
        }
        bool text = is("source.txt");
        HttpSrv_AppendScriptSource(conn, &out, end, text ? 2 : 1, last, first, ctx);
        if (text) conn->responseHead = HttpPlainTextHead;
        answered = true;
      } else if (is("stack.htm")) {
        HttpSrv_AppendScriptStack(&out, end, ctx, 0);
        answered = true;
      } else if (*p == 's') {
        sections |= 4;
      }
    }
  }
  // An address that names no section gets globals and resources (1 + 2).
  if (!answered) FullPage(conn, &out, end, sections ? sections : 3, ctx);
  *out = 0;
  // Hands the finished text to the connection for sending. The length leaves out the terminating
  // zero.
  conn->bodyCursor = conn->responseBuffer;
  conn->bodyLength = int32_t(out - start);
  return 1;
}

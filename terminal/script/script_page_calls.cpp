/*
 * Looks up the script's page handlers and runs them through HandleEvent with argument cells built
 * from the caller's page data. Each entry point asks Handler for a symbol whose name, parameter
 * count and types fit, and returns 0 when there is none. A page name travels in a temporary string
 * block that lives only for the dispatch, so nothing may keep its address afterwards.
 */
#include "terminal/script/script_page_calls.h"

#include <cstring>

#include "terminal/core/script_events.h"
#include "terminal/display/canvas.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_heap.h"

namespace {

// Clears bits 19 to 21, so a string parameter still matches ST_STRING when its type word carries
// an encoding such as 0x300000.
constexpr uint32_t kTypeMask = 0xFFC7FFFFu;
constexpr uint32_t kCanvasType = 37;

const char* NameOfKind(int kind) {
  switch (kind) {
    case SEK_PAGE_LOADED: return "OnPageLoaded";
    case SEK_PAGE_ENTER: return "OnPageEnter";
    case SEK_PAGE_QUIT: return "OnPageQuit";
    case SEK_PAGE_UPDATE: return "OnPageUpdate";
    default: return nullptr;
  }
}

// The handler of the kind when its parameters are exactly these types.
const ScriptSymbol* Handler(int kind, const uint32_t* types, int count) {
  ScriptContext* ctx = Script_Context();
  const char* name = NameOfKind(kind);
  if (!ctx || !ctx->compiled || !name) return nullptr;
  const ScriptSymbol* s = FindSymbol(ctx, 0, name);
  // The count is compared first, so the loop reads exactly as many parameter types as the caller
  // listed.
  if (!s || !SymbolIsProcOrFunc(s) || s->paramCount != count) return nullptr;
  for (int i = 0; i < count; ++i)
    if ((s->paramTypes[i] & kTypeMask) != types[i]) return nullptr;
  return s;
}

int Call(int kind, const ScriptSymbol* handler, int deferrable, int page, const char* text, int third, int count,
         uint32_t canvas = 0) {
  // Cells 1 and 2 both start with `third`. For a change from page 1 to page 3 the cells are 3 and
  // 1 with count 2; with a page name, cell 1 is replaced and cell 2 carries the line.
  ScriptStackCell cells[4] = {};
  cells[0].value = {ST_INT, uint32_t(page)};
  cells[1].value = {ST_INT, uint32_t(third)};
  cells[2].value = {ST_INT, uint32_t(third)};
  cells[3].value = {STF_RAWPTR | kCanvasType, canvas};
  cells[3].owner = OWNER_UNKNOWN;
  // The page name lives in a temporary heap block for the call; the handler gets its own copy.
  uint32_t block = 0;
  if (text) {
    // Names are cut at 255 bytes; the block has one byte more.
    size_t n = strnlen(text, 255);
    block = ScriptHeap_Alloc(int32_t(n + 1), OWNER_TEMP);
    if (!block) return 0;
    std::memcpy(ScriptSpace_At(block), text, n);
    cells[1].value = {ST_STRING, block};
  }
  int result = HandleEvent(nullptr, handler, cells, deferrable, kind, count);
  if (block) ScriptHeap_Free(block);
  return result;
}

}  // namespace

int ScriptCallPageLoaded(int newPage, int oldPage) {
  const uint32_t types[] = {ST_INT, ST_INT};
  const ScriptSymbol* h = Handler(SEK_PAGE_LOADED, types, 2);
  return h ? Call(SEK_PAGE_LOADED, h, 0, newPage, nullptr, oldPage, 2) : 0;
}

int ScriptCallPageHandler(int kind, int page, const char* pageName) {
  const uint32_t types[] = {ST_INT, ST_STRING};
  const ScriptSymbol* h = Handler(kind, types, 2);
  // Enter and quit are dispatched as deferrable (1), unlike load and update (0).
  return h ? Call(kind, h, 1, page, pageName ? pageName : "", 0, 2) : 0;
}

int ScriptCallPageUpdate(int page, const char* pageName, int line) {
  const uint32_t types[] = {ST_INT, ST_STRING, ST_INT, STF_REF | kCanvasType};
  if (const ScriptSymbol* h = Handler(SEK_PAGE_UPDATE, types, 3))
    return Call(SEK_PAGE_UPDATE, h, 0, page, pageName ? pageName : "", line, 3);
  // The four-parameter form also gets the display canvas, through which it draws on the screen.
  const ScriptSymbol* h = Handler(SEK_PAGE_UPDATE, types, 4);
  if (!h) {
    const uint32_t raw[] = {ST_INT, ST_STRING, ST_INT, STF_RAWPTR | kCanvasType};
    h = Handler(SEK_PAGE_UPDATE, raw, 4);
  }
  return h ? Call(SEK_PAGE_UPDATE, h, 0, page, pageName ? pageName : "", line, 4, Canvas_DisplayAddress()) : 0;
}

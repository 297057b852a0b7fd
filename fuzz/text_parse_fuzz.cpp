// The display language, keyword lists and quoted strings of database files are read straight from
// their text; every reader must stop at the end of the text and keep to its buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "terminal/core/buf_file.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/keyword_helpers.h"

namespace {
// The lookups are handed only the table, so the entry with the null name marks its end.
const KeywordTableEntry keywords[] = {{"ON", 1}, {"OFF", 0}, {"on_time", 2}, {"x", 3}, {nullptr, -1}};

// Runs a reader at every position of the text: where it does not move, the walk steps one on.
template <typename Reader>
void Walk(const char* text, Reader reader) {
  const char* p = text;
  while (*p) {
    const char* before = p;
    reader(&p);
    if (p == before) ++p;
  }
}

// The same walk for readers that take no pointer and move the global IntpCursor instead. The old
// cursor is put back because the text belongs to the caller and is freed when the run ends.
template <typename Reader>
void WalkGlobal(const char* text, Reader reader) {
  const char* saved = IntpCursor;
  IntpCursor = text;
  while (*IntpCursor) {
    const char* before = IntpCursor;
    reader();
    if (IntpCursor == before) ++IntpCursor;
  }
  IntpCursor = saved;
}
}  // namespace

// The input is copied with one zero behind it, since the readers get no length and stop at a zero.
// An input with a zero inside is therefore walked only up to that byte. Each walk starts again at
// the beginning of the text, so a reader sees it whole whatever the others consumed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(size + 1, 0);
  if (size) std::memcpy(text.data(), data, size);
  const char* t = text.data();
  char buf[32];

  for (int flags = 0; flags < 4; ++flags) WalkGlobal(t, [&] { INTP_ReadInt(flags); });
  WalkGlobal(t, [] { INTP_ReadFloat(); });
  WalkGlobal(t, [] { INTP_ReadUnsigned(8); });
  WalkGlobal(t, [] { INTP_ReadUnsigned(16); });
  WalkGlobal(t, [] { int32_t n; INTP_ReadHexCounted(&n); });
  WalkGlobal(t, [&] { INTP_ReadNameOrString(buf, sizeof buf - 1); });
  // Steps over the character that stopped the copy; the test keeps the cursor from passing the
  // terminator.
  WalkGlobal(t, [&] { INTP_CopyArgText(buf, sizeof buf); if (*IntpCursor) ++IntpCursor; });
  WalkGlobal(t, [] { INTP_SkipAssign(); INTP_AcceptText("=="); INTP_NextHexDigit(); });
  WalkGlobal(t, [] { INTP_ReadIndex(); });
  Walk(t, [](const char** p) { INTP_SkipPastClosingParen(p); });
  Walk(t, [&](const char** p) { INTP_ReadIdentAt(p, buf, sizeof buf); });
  Walk(t, [](const char** p) { INTP_ParseDataTypeName(p); });
  Walk(t, [](const char** p) { uint8_t b; INTP_ReadHexByteAt(p, &b); INTP_ReadHexAt(p); });
  Walk(t, [](const char** p) { INTP_ReadSignedIntAt(p); INTP_AcceptIncrementAt(p); });
  uint8_t bytes[8];
  const char* end;
  INTP_ParseHexBytes(t, bytes, sizeof bytes, &end);
  // Takes the length instead of stopping at a zero, so bytes behind an embedded zero are covered
  // here.
  INTP_HexDump(reinterpret_cast<const uint8_t*>(t), int(size), buf, sizeof buf);
  INTP_EscapeText(t, buf, sizeof buf);
  INTP_IsOperatorStart(t);
  ParseContext ctx;
  INTP_InitParseContext(&ctx, t);
  while (*ctx.cursor) {
    INTP_CtxSkipSpaces(&ctx);
    // Steps on by hand only when neither call accepted anything. The last test is needed because
    // skipping spaces may already have reached the end.
    if (!INTP_CtxAcceptKeywordNoCase("then", &ctx) && !INTP_CtxTakeAssign(&ctx) && *ctx.cursor) ++ctx.cursor;
  }
  // These three change the text in place, so they get a copy; t must stay as it is for the readers
  // below.
  std::vector<char> edit(text);
  INTP_UnescapeCrLf(edit.data());
  INTP_TrimTrailingBlanks(edit.data());
  INTP_DeleteChar(edit.data());

  int32_t v;
  STR_ScanInt(t, &v);
  Walk(t, [](const char** p) { STR_ReadDouble(p, ','); STR_ReadInt(p); });
  Walk(t, [](const char** p) { STR_ReadHexDigits(p, 8); STR_SkipQuoted(p); });
  Walk(t, [](const char** p) { STR_SkipPastDelimiter(p, ";,\"", 1); });
  Walk(t, [](const char** p) { STR_LookupKeywordNoCase(p, keywords); STR_LookupKeyword(p, keywords); });
  Walk(t, [](const char** p) { STR_LookupKeywordPrefixNoCase(p, keywords); STR_AcceptWord(p, "x"); });
  char out[24];
  char* cur = out;
  // The three calls share cur, so each one starts in the room the previous left. The width of 50
  // is more than the 24 bytes of out, which makes the padding meet the end as well.
  STR_AppendString(&cur, out + sizeof out, t);
  STR_AppendPrintf(&cur, out + sizeof out, "%s", t);
  STR_PadToWidth(&cur, out + sizeof out, 50);

  Walk(t, [](const char** p) { TXT_ParseInt(p, 4, 10, -1); TXT_ParseInt(p, 9, 16, -1); });
  Walk(t, [&](const char** p) { TXT_ParseQuoted(p, buf, sizeof buf); });
  char quoted[40];
  // The text may be longer than quoted can hold, so the reader's result is compared with n and not
  // with the length of t.
  int n = TXT_WriteQuoted(quoted, sizeof quoted, t);
  const char* q = quoted;
  if (TXT_ParseQuoted(&q, buf, sizeof buf) != n) __builtin_trap();   // what is written reads back
  return 0;
}

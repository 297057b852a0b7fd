/*
 * Builds RTF text in a fixed buffer that the caller supplies, and moves it to an optional string
 * when flushed. The length is the write position and markup counts characters that do not show, so
 * their difference is the visible column that padding uses. Colour and style changes leave a blank
 * pending, which the next plain character writes to end the control word. Initialise first, then
 * write the header, whose colour table the later colour numbers refer to. The header flushes by
 * itself when space runs short; the other appends cut or drop text, so callers must flush in time.
 */
#include "debug/rtf_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/core/charset.h"

// Red is in the high byte here. The order fixes the colour numbers: entry i is colour i + 1,
// because the table's empty first entry is the automatic colour 0.
const uint32_t RTF_BaseColours[16] = {0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000,
                                      0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000, 0x800080,
                                      0x800000, 0x808000, 0x808080, 0xC0C0C0};

namespace {
bool Usable(const RTF_Buffer* b) { return b && b->buffer && b->size > 0; }

void Terminate(RTF_Buffer* b) {
  // A completely full buffer gets no terminating zero, so its end is known from length alone.
  if (b->length < b->size) b->buffer[b->length] = 0;
}

// Appends a control-word text and counts it as markup; used where a whole word must fit.
void AppendMarkup(RTF_Buffer* b, const char* text) {
  int before = b->length;
  RTF_Append(b, text);
  b->markup += b->length - before;
}

// Writes a header piece, flushing first when it would not fit any more.
void HeaderPut(RTF_Buffer* b, const char* text) {
  int n = int(std::strlen(text));
  // The - 1 keeps room for the terminating zero. Without a stream nothing is flushed and the piece
  // is cut at the buffer's end.
  if (b->stream && b->size - b->length - 1 < n) RTF_Flush(b);
  RTF_Append(b, text);
}

void WriteHeaderTo(RTF_Buffer* b, const char* fontName, int points, bool extended) {
  if (!Usable(b)) return;
  char line[400];
  std::snprintf(line, sizeof line, "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 %s;}}\r\n",
                fontName ? fontName : "");
  HeaderPut(b, line);
  HeaderPut(b, "{\\colortbl;");
  for (uint32_t c : RTF_BaseColours) {
    std::snprintf(line, sizeof line, "\\red%d\\green%d\\blue%d;\r\n", int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF));
    HeaderPut(b, line);
  }
  if (extended)
    for (int i = 0; i < 256; ++i) {
      // Bits 0-2 are red, 3-5 green and 6-7 blue, the layout RTF_ColorIndex332 computes; changing
      // one means changing both.
      std::snprintf(line, sizeof line, "\\red%d\\green%d\\blue%d;\r\n", (i & 7) * 255 / 7, ((i >> 3) & 7) * 255 / 7,
                    ((i >> 6) & 3) * 255 / 3);
      HeaderPut(b, line);
    }
  HeaderPut(b, "}\r\n");
  // A negative \sl sets an exact line height, in twentieths of a point, while \fs counts half
  // points: 10 points give -220 extended or -240 plain, and \fs20.
  int spacing = extended ? -std::abs(22 * points) : points * -24;
  std::snprintf(line, sizeof line, "\\viewkind4\\uc1\\pard\\sl%d\\slmult0\\f0\\fs%d ", spacing, points * 2);
  HeaderPut(b, line);
  std::snprintf(line, sizeof line, "\\deflang1033\\pard\\sl%d\\slmult0\\plain\\cf1\\f2\\fs%d %s", spacing, points * 2,
                extended ? "" : "\r\n");
  HeaderPut(b, line);
  b->pendingBlank = 0;
}
}  // namespace

void RTF_InitBuffer(RTF_Buffer* b, char* buffer, int size, std::string* stream) {
  if (!b) return;
  *b = RTF_Buffer{};
  b->buffer = buffer;
  // Size 0 makes Usable fail, so every later call on a null or empty buffer does nothing. The
  // buffer and stream stay the caller's and must outlive their use here.
  b->size = buffer && size > 0 ? size : 0;
  b->stream = stream;
  if (b->size > 0) b->buffer[0] = 0;
}

void RTF_AppendChar(RTF_Buffer* b, char c) {
  if (!Usable(b) || b->length >= b->size) return;
  b->buffer[b->length++] = c;
  Terminate(b);
}

void RTF_Append(RTF_Buffer* b, const char* text) { RTF_AppendN(b, text, 0x7FFFFFFF); }

void RTF_AppendN(RTF_Buffer* b, const char* text, int n) {
  if (!Usable(b) || !text) return;
  for (int i = 0; i < n && text[i] && b->length < b->size; ++i) b->buffer[b->length++] = text[i];
  Terminate(b);
}

void RTF_AppendEscaped(RTF_Buffer* b, const char* text) {
  if (!Usable(b) || !text) return;
  for (; *text && b->length + 1 < b->size; ++text) {
    char c = *text;
    if (c == '\\' || c == '{' || c == '}') {
      if (b->length + 2 >= b->size) break;   // never a lone backslash at the end
      b->buffer[b->length++] = '\\';
      ++b->markup;
    }
    b->buffer[b->length++] = c;
  }
  Terminate(b);
}

// Counts visible characters only: with length 30 and markup 12 the column is 18, so padding to 20
// adds two blanks. Text already past the column stays as it is.
void RTF_PadToColumn(RTF_Buffer* b, int column) {
  if (!Usable(b)) return;
  while (b->length - b->markup < column && b->length < b->size) b->buffer[b->length++] = ' ';
  Terminate(b);
}

// Takes over text that was written directly behind the current end, up to its zero or the buffer's
// end.
void RTF_SkipToEnd(RTF_Buffer* b) {
  if (!Usable(b)) return;
  while (b->length < b->size && b->buffer[b->length]) ++b->length;
}

// Escapes in place the zero-terminated text that starts at length, then moves length behind it: a
// tail of "a{b" grows to four characters, one of them counted as markup.
void RTF_EscapeTail(RTF_Buffer* b) {
  if (!Usable(b)) return;
  int end = b->length;
  while (end < b->size && b->buffer[end]) ++end;
  int i = b->length;
  while (i < end) {
    char c = b->buffer[i];
    if (c == '\\' || c == '{' || c == '}') {
      if (end + 1 >= b->size) {   // no room left: the tail ends before this character
        end = i;
        break;
      }
      std::memmove(b->buffer + i + 1, b->buffer + i, size_t(end - i));
      b->buffer[i] = '\\';
      ++end;
      ++b->markup;
      // Steps over both the new backslash and the character it escapes; otherwise that character
      // would be escaped again without end.
      i += 2;
    } else {
      ++i;
    }
  }
  b->length = end;
  Terminate(b);
}

namespace {
void VPrintf(RTF_Buffer* b, const char* format, va_list args) {
  // With 20 or fewer free characters nothing is printed. Longer output is cut by vsnprintf, which
  // still writes the zero that RTF_SkipToEnd looks for.
  if (!Usable(b) || !format || b->size - b->length - 1 <= 20) return;
  std::vsnprintf(b->buffer + b->length, size_t(b->size - b->length), format, args);
  RTF_SkipToEnd(b);
}
}  // namespace

void RTF_Printf(RTF_Buffer* b, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(b, format, args);
  va_end(args);
}

void RTF_PrintfEscaped(RTF_Buffer* b, const char* format, ...) {
  if (!Usable(b) || b->size - b->length - 1 <= 20) return;
  int start = b->length;
  va_list args;
  va_start(args, format);
  VPrintf(b, format, args);
  va_end(args);
  // Moving length back turns the text just printed into the tail that RTF_EscapeTail works on.
  b->length = start;
  RTF_EscapeTail(b);
}

// Colour 9 is entry 8 of the base colours, dark blue. The blank inside the text ends the control
// word, so none is left pending. RTF_EndLink returns to the automatic colour, not to the one
// before the link.
void RTF_BeginLink(RTF_Buffer* b) { AppendMarkup(b, "\\cf9\\ul "); }
void RTF_EndLink(RTF_Buffer* b) { AppendMarkup(b, "\\cf0\\ul0 "); }

void RTF_AppendTextChar(RTF_Buffer* b, uint8_t c) {
  if (!Usable(b)) return;
  if (c < 32 || c >= 128) {
    char one[2] = {char(c), 0};
    uint32_t cp = c;
    int valid = 0;
    STR_DecodeChar(one, ceDOS, &cp, &valid);
    char word[16];
    int n = std::snprintf(word, sizeof word, "\\u%u?", unsigned(cp));
    if (b->length + n >= b->size) return;   // the whole word or nothing
    RTF_Append(b, word);
    b->markup += n - 1;
    b->pendingBlank = 0;
    return;
  }
  if (c == '\\' || c == '{' || c == '}') {
    if (b->length + 2 > b->size) return;
    RTF_AppendChar(b, '\\');
    ++b->markup;
    // The backslash itself ends a preceding control word, so the pending blank is dropped;
    // written, it would only add a character.
    b->pendingBlank = 0;
  } else if (b->pendingBlank) {
    RTF_AppendChar(b, ' ');
    // A reader swallows this blank as the control word's end, so it counts as markup.
    ++b->markup;
    b->pendingBlank = 0;
  }
  RTF_AppendChar(b, char(c));
}

void RTF_AppendCharEscaped(RTF_Buffer* b, char c) {
  if (!Usable(b)) return;
  // A zero byte would end the text early for code that reads it as a C string. Unlike
  // RTF_AppendTextChar, bytes from 128 up go out unchanged.
  if (c == 0) c = ' ';
  if (c == '\\' || c == '{' || c == '}') {
    if (b->length + 2 > b->size) return;
    RTF_AppendChar(b, '\\');
    ++b->markup;
    b->pendingBlank = 0;
  } else if (b->pendingBlank) {
    RTF_AppendChar(b, ' ');
    ++b->markup;
    b->pendingBlank = 0;
  }
  RTF_AppendChar(b, c);
}

// Keeps the top 3, 3 and 2 bits of an RGB 5-6-5 colour. The 17 skips the automatic colour and the
// 16 base colours: 0xF800 gives 7 + 17 = 24. These numbers exist only in the table of
// RTF_WriteHeader256.
int RTF_ColorIndex332(uint16_t c) { return (((c >> 13) & 7) | ((c >> 5) & 0x38) | ((c << 3) & 0xC0)) + 17; }

// Fixed cases win over the distance search, and white gives 0, the automatic colour. Otherwise the
// smallest sum of channel differences decides: 0x8000 scales to red 131, which is 3 away from
// 0x800000, entry 12, and returns 13.
int RTF_NearestBaseColor(uint16_t c) {
  switch (c) {
    case 0x0000: return 1;
    case 0x001F: case 0x7BFF: return 2;
    case 0x07FF: case 0x7FFF: return 3;
    case 0x07E0: case 0x7FEF: return 4;
    case 0xF81F: case 0xFBFF: return 5;
    case 0xF800: case 0xFBEF: return 6;
    case 0xFFE0: return 7;
    case 0xFFFF: return 0;
    case 0xA1E0: return 14;
    case 0x528A: return 15;
    case 0xA514: return 16;
    default: break;
  }
  int r = ((c >> 11) & 31) * 255 / 31, g = ((c >> 5) & 63) * 255 / 63, bl = (c & 31) * 255 / 31;
  int best = 0, bestDistance = 0x7FFFFFFF;
  for (int i = 0; i < 16; ++i) {
    uint32_t e = RTF_BaseColours[i];
    int d = std::abs(r - int(e >> 16)) + std::abs(g - int((e >> 8) & 0xFF)) + std::abs(bl - int(e & 0xFF));
    // The strict comparison lets the earlier entry win a tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best + 1;
}

void RTF_SetColors(RTF_Buffer* b, int32_t previousFg, int32_t newFg, int32_t newBg, int32_t previousBg) {
  if (!Usable(b)) return;
  // Previous colours of -1 force the control word. Table numbers are compared instead of raw
  // colours, so two shades that map to the same entry write nothing.
  if (previousBg == -1 || RTF_NearestBaseColor(uint16_t(previousBg)) != RTF_NearestBaseColor(uint16_t(newBg))) {
    int index = RTF_NearestBaseColor(uint16_t(newBg));
    RTF_Printf(b, "\\highlight%d", index);
    b->highlight = index + 1;
    b->pendingBlank = 1;
  }
  if (previousFg == -1 || RTF_ColorIndex332(uint16_t(previousFg)) != RTF_ColorIndex332(uint16_t(newFg))) {
    RTF_Printf(b, "\\cf%d", RTF_ColorIndex332(uint16_t(newFg)));
    b->pendingBlank = 1;
  }
}

void RTF_SetStyle(RTF_Buffer* b, int previousStyle, int newStyle) {
  if (!Usable(b)) return;
  // Only changed bits are written: from style 1 to 4 gives \b0 and then \i. Each backslash ends
  // the word before it, so one pending blank after the last is enough.
  int changed = previousStyle ^ newStyle;
  if (!changed) return;
  if (changed & 1) AppendMarkup(b, newStyle & 1 ? "\\b" : "\\b0");
  if (changed & 4) AppendMarkup(b, newStyle & 4 ? "\\i" : "\\i0");
  if (changed & 2) AppendMarkup(b, newStyle & 2 ? "\\ul" : "\\ul0");
  b->pendingBlank = 1;
}

// Without a stream the text is discarded. Visible columns restart at 0, so a flush within a line
// shifts later padding, while a pending blank survives.
void RTF_Flush(RTF_Buffer* b) {
  if (!Usable(b) || b->length <= 0) return;
  if (b->stream) b->stream->append(b->buffer, size_t(b->length));
  b->length = 0;
  b->markup = 0;
  b->buffer[0] = 0;
}

void RTF_WriteHeader(RTF_Buffer* b, const char* fontName, int points) { WriteHeaderTo(b, fontName, points, false); }
void RTF_WriteHeader256(RTF_Buffer* b, const char* fontName, int points) { WriteHeaderTo(b, fontName, points, true); }

// Works in place and never lengthens the text: with n = 5, "ABCDEF" becomes "ABC..". Text of
// exactly n characters also loses its last two to the dots.
void ShortenWithDots(char* text, int n) {
  if (!text || n <= 2) return;
  int length = int(std::strlen(text));
  if (length < n) return;
  text[n] = 0;
  text[n - 1] = '.';
  text[n - 2] = '.';
}

// Applies the same limits to a copy and leaves the argument unchanged.
std::string ShortenWithDots(const std::string& text, int n) {
  if (n <= 2 || int(text.size()) < n) return text;
  return text.substr(0, size_t(n - 2)) + "..";
}

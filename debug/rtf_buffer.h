// rtf_buffer.h — builds RTF text for the tool's rich-text views in one caller-provided buffer and
// flushes it line by line into a memory stream, which the view then loads in one go.
// Rules a caller must know:
// - Every append stops silently at the buffer's end; printf-style appends are skipped when 20 bytes
//   or fewer remain. Flush after every line so that a line never exceeds the buffer.
// - A buffer without storage (null) makes every append a no-op.
// - Colours of the terminal are 16-bit RGB 5-6-5; RTF colour indices count from 1 (0 is "auto").
#pragma once
#include <cstdint>
#include <string>

struct RTF_Buffer {
  char* buffer = nullptr;
  int size = 0;
  int length = 0;
  int markup = 0;           // characters of control words in the current line
  int pendingBlank = 0;     // a control word was just written
  int highlight = 0;        // highlight as the writer tracks it
  std::string* stream = nullptr;
};

void RTF_InitBuffer(RTF_Buffer* b, char* buffer, int size, std::string* stream);
void RTF_AppendChar(RTF_Buffer* b, char c);
void RTF_Append(RTF_Buffer* b, const char* text);
void RTF_AppendN(RTF_Buffer* b, const char* text, int n);
void RTF_AppendEscaped(RTF_Buffer* b, const char* text);
void RTF_PadToColumn(RTF_Buffer* b, int column);
void RTF_SkipToEnd(RTF_Buffer* b);
void RTF_EscapeTail(RTF_Buffer* b);
void RTF_Printf(RTF_Buffer* b, const char* format, ...) __attribute__((format(printf, 2, 3)));
void RTF_PrintfEscaped(RTF_Buffer* b, const char* format, ...) __attribute__((format(printf, 2, 3)));
void RTF_BeginLink(RTF_Buffer* b);
void RTF_EndLink(RTF_Buffer* b);
// One character of visible text in the terminal's character set (code page 850 with four arrows).
void RTF_AppendTextChar(RTF_Buffer* b, uint8_t c);
void RTF_AppendCharEscaped(RTF_Buffer* b, char c);
int  RTF_ColorIndex332(uint16_t colour);       // 17..272
int  RTF_NearestBaseColor(uint16_t colour);    // 0..16
// Colours -1: none before (the switch is always written).
void RTF_SetColors(RTF_Buffer* b, int32_t previousFg, int32_t newFg, int32_t newBg, int32_t previousBg);
void RTF_SetStyle(RTF_Buffer* b, int previousStyle, int newStyle);   // bit 0 bold, 1 underline, 2 italic
void RTF_Flush(RTF_Buffer* b);
void RTF_WriteHeader(RTF_Buffer* b, const char* fontName, int sizeInPoints);
void RTF_WriteHeader256(RTF_Buffer* b, const char* fontName, int sizeInPoints);

// The base colours in RTF index order 1..16 as 0xRRGGBB.
extern const uint32_t RTF_BaseColours[16];

// Cuts a text of at least n characters (n > 2) to n characters, the last two of them "..".
void ShortenWithDots(char* text, int n);
std::string ShortenWithDots(const std::string& text, int n);

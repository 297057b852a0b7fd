// record_codec.h — every application record as text: two-letter keys with values ("xp=10,fs=\"..\"").
// Writers append at IntpOutCursor and stop at IntpOutLimit (REC_SetOutput sets both); the output is
// always terminated. Readers read at IntpCursor and never fail on content: unknown keys are skipped
// by syntax, a missing value gives 0, a text is cut at its field. Integer values are evaluated
// without side effects. Also the display commands' coordinates and the page-switch request.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"

struct CANdbFileDef;

// Output
void REC_SetOutput(char* buf, int size);         // cursor at buf, limit at its last byte, buf terminated
void REC_PutInt(char k1, char k2, int32_t value);
void REC_PutLong(char k1, char k2, int32_t value);
void REC_PutHex(char k1, char k2, uint32_t value);
void REC_PutFloat(char k1, char k2, float value);   // REC_FormatFloat's text
void REC_PutString(char k1, char k2, const char* text, int len);
void REC_PutChar(char k1, char k2, char c);
void REC_PutColour(char k1, char k2, tColor colour);
void REC_PutText(const char* text);
void REC_EndFields();                            // drops a trailing ',' written since REC_SetOutput
int  REC_PutHexBytes(const uint8_t* data, int len, char* out, int room);
// A number as "%g" text (C locale) that reads back as the same value: of a double, or of a float
// when it is read into a float again. A value that "%g" (6 digits) writes exactly is written as
// "%g" writes it; any other with the fewest further digits that it needs. Written into out (size
// bytes, terminated); the length. inf and nan as "%g" writes them.
int  REC_FormatNumber(double value, char* out, int size);
int  REC_FormatFloat(float value, char* out, int size);

// Input
int  REC_ReadKey();                              // (k1 << 8) | k2 behind "k1k2=", else 0
int  REC_ReadHexBytes(uint8_t* buf, int len);
int32_t REC_ReadIntValue();                      // an integer expression, side-effect free
// An integer for a field of 8 or 16 bits: a value the field holds in neither its signed nor its
// unsigned reading is refused with a warning naming the key, and `kept` comes back instead.
int32_t REC_ReadNarrowValue(int bits, int32_t kept, const char* key);
// The same check for a value already read: v when it fits, else kept (told).
int32_t REC_CheckNarrowValue(int32_t v, int bits, int32_t kept, const char* key);
template <typename T>
void REC_ReadNarrow(T& field, const char* key) {
  field = static_cast<T>(REC_ReadNarrowValue(int(sizeof(T) * 8), int32_t(field), key));
}
double REC_ReadFloatValue();
double REC_ReadWideFloatValue();   // the whole float range, exponent included
void REC_ReadStringValue(char* buf, int len);    // buf holds len + 1 bytes
// Told the room of each string value that was longer than its room (its rest is not kept); set by
// the application-file reader while it imports a line, so that no text is cut without a word.
extern void (*REC_StringCutObserver)(int room);
uint8_t REC_ReadCharValue();
tColor REC_ReadColourValue();
void REC_SkipValue();                            // steps over a value without evaluating it

// Records
int  APPL_ReadSdoChannel(EEP_SdoChnl* ch);
void APPL_WriteSdoChannel(const EEP_SdoChnl* ch);
int  APPL_ReadPdoChannel(EEP_PdoChnl* ch);
void APPL_WritePdoChannel(const EEP_PdoChnl* ch);
int  APPL_ReadCanDbSignal(CANdbFileDef* def);
void APPL_WriteCanDbSignal(const CANdbFileDef* def);   // writes its "ms " prefix
int  APPL_ReadImportHistory();                   // into the first free entry
void APPL_WriteImportHistory(const ImportHistoryEntry* entry);   // writes its "mh " prefix
int  APPL_ReadTextLine(TextLine* line);
void APPL_WriteTextLine(const TextLine* line);
int  APPL_ReadPageHeader(Page_Header* header, int n);
void APPL_WritePageHeader(const Page_Header* header);
int  APPL_ReadDisplayLine(EEP_Command* cmd);
void APPL_WriteDisplayLine(const EEP_Command* cmd);   // writes its "d " prefix
int  APPL_ReadCommandLine(EEP_Command* cmd);
void APPL_WriteCommandLine(const EEP_Command* cmd);   // writes its "g " prefix
int  APPL_ReadEventDef(EEP_Command* cmd);
void APPL_WriteEventDef(const EEP_Command* cmd);      // writes its "e " prefix
int  APPL_ReadIconHeader(IconHeader* header);
void APPL_WriteIconHeader(const IconHeader* header);
int  APPL_ReadIconRow(const IconHeader* icon, int row);     // into the icon's pixels in the icon memory
void APPL_WriteIconRow(const IconHeader* header, const uint8_t* rowData, int room);
int  APPL_IconRowLength(const IconHeader* header);

void APPL_InitDisplayLine(EEP_Command* cmd);
void APPL_InitEventDef(EEP_Command* cmd);
int  APPL_ParseCanSignalRef(const char** cursor, CanSignalRef* ref);
int  APPL_FormatCanSignalRef(const CanSignalRef* ref, char* out, int size);

// Display-command coordinates: the drawing rectangle the commands share and the changed area the
// display interpreter redraws. Points are scaled when the page shown is scaled to the screen and
// are clamped to the screen.
struct APPL_DrawRectRec {
  int32_t x1, y1, x2, y2;
};
struct APPL_ChangedAreaRec {
  int32_t x1, x2, y1, y2;
};
APPL_DrawRectRec& APPL_DrawRect();
APPL_ChangedAreaRec& APPL_ChangedArea();
void APPL_SetPageScaling(int scaled, int designWidth, int designHeight);   // told by the page state
int  APPL_PageScaled();                          // 1 while the page shown was adapted to the screen
void APPL_ScaleX(int32_t* x);
void APPL_ScaleY(int32_t* y);
int  APPL_ReadPoint(int dx, int dy);             // 0 when no ',' follows the first value
int  APPL_ReadRect(int dx, int dy);
void APPL_SetChangedArea();
void APPL_ExtendChangedArea();

// Page switch requested by a display command or event; ignored unless the terminal runs normally.
void APPL_RequestPageSwitch(int page, int fromLineFlag, const char* name);
const char* APPL_PageSwitchReason();             // who requested the last page switch
void APPL_ClearPageSwitchReason();

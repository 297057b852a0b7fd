// var_helpers.h — the simulator host's helpers for the variable definitions (check names, find,
// sort, delete and count them, check values against data types) and the estimate of how much of the
// target's flash memory the application takes, as the settings tab lists it.
// Rules a caller must know:
// - A definition is unused when its name begins with a character below 33 or 0xFF.
// - Only the first max_nr_of_variables definitions (at most 255) take part.
// - Memory sizes are bytes by the terminal's allocator: a text costs its length + 1 rounded up to a
//   multiple of 4, plus 12; an empty text costs nothing.
#pragma once
#include <cstdint>

// 1 for a valid name; error (when given, errorSize bytes) receives why not, in the tool's language.
int  CheckVariableName(const char* name, int channel, char* error, int errorSize);
int  FindVariableDef(const char* name);   // name null: the first free definition; -1 none
void SortVariables(char criterion);       // 'C' channel, 'N' name, 'S' SDO address (either case)
void DeleteVariablesByChannel(int flags); // bit 0 channels 10..19, bit 1 0..4, bit 2 30 (CAN signals)

struct VariableStats {
  int32_t defined;
  int32_t invalidNames;
  int32_t duplicateNames;   // pairs: a later definition counts once per earlier one of its name
  int32_t canMessages[2];   // distinct identifiers of CAN-signal variables on bus 1 and 2, at most 20
};
void VariableStatistics(VariableStats* out);

int  DataTypeRange(int dataType, int64_t* minimum, int64_t* maximum);   // 1 for a known type
int  ValueFitsDataType(int64_t value, int dataType);
int32_t ScaleValue(int32_t value, int32_t divisor, int32_t factor, int32_t offset);

int32_t AlignedTextSize(const char* text);
int32_t PageMemorySize(int page);
int32_t AllPagesMemorySize();
int32_t GlobalEventsMemorySize();
int32_t TextLinesMemorySize();
int32_t IconsMemorySize();
int32_t VariablesMemorySize();
int32_t UserFontsMemorySize();
int32_t ScriptSourceMemorySize();
int32_t CanDatabaseMemorySize();
int32_t CanOpenConfigMemorySize();
int32_t ApplicationMemorySize();
int32_t FreeFlexibleMemory();
int32_t EstimateFreeMemory(int pages, int textLines, int subtractIcons);
// The settings tab's lines of the memory use, one per line ending in "\n"; characters written.
int  FormatMemoryUsage(char* dest, int size);

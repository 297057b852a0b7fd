// cdb_to_variable.h — connected rows of the signal table become display variables of channel 30:
// the choice of the variable's data type and range, one record into one definition, and the whole
// table with its failure messages. VarGridMarks records which variables the last conversion updated
// (bit 0) or created (bit 1); the Variables grid colours its rows by them.
// Rules a caller must know:
// - Only the first max_nr_of_variables definitions take part; names are not checked here.
// - Limits that do not fit the single-precision fields (the REAL64 range) are held as +-FLT_MAX.
#pragma once
#include <cstdint>
#include <string>

struct CANdbFileDef;
class CdbGrid;

// Word 0: the grid holds edits that were not applied. Words 1..255: conversion marks of variables
// 0..254. Word 256: the highest variable index the last conversion touched.
constexpr int VAR_GRID_MARK_WORDS = 257;
constexpr uint32_t VAR_MARK_UPDATED = 1, VAR_MARK_CREATED = 2;
extern uint32_t VarGridMarks[VAR_GRID_MARK_WORDS];

// The conversion option of CdbImportOptions: choose the data type from the signal (clear: REAL32).
constexpr int CDB_OPT_AUTO_DATA_TYPE = 0x10;

// The CanOpenDataType for a signal (type letter, factor, offset, bit count) under the options word.
int CdbChooseVarDataType(int typeLetter, double factor, double offset, int nbits, int options);
// The value range of a data type for a bit count (nbits <= 0: the type's own range). 0 for codes
// without a range.
int CdbVarTypeRange(int dataType, int nbits, double* minimum, double* maximum);

// A record's unit (Windows-1252) into a variable's unit field (limit characters and a terminator) in
// the terminal's character set: a character the set has takes its place there, one it lacks (the
// euro sign, say) becomes '?' and the log names the variable and its unit. The characters it lacks.
int CdbSetVariableUnit(const char* variable, const char* recordUnit, char* dest, int limit);

// One record into the variable of its name, or into the first free definition. 1, or 0 with error
// pointing at the limit message; error points at an empty text on success.
int CdbFileDefToVariable(const CANdbFileDef* def, const char** error);

// The whole table: every row with a signal name and a variable name, in order. The count of such
// rows, -1 when the table has 16 columns or fewer. Failures are logged and the first one is shown in
// a message box; the pending flag is cleared.
int CdbConvertSignalsToVars(CdbGrid* table);

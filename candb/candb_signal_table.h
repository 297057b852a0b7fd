// candb_signal_table.h — the CAN database signal table: one row per imported signal, 17 columns of
// cell texts. The cells are the data; where fixed fields are needed (the application file's "ms "
// records, the conversion into variables, the CAN logger) a row is turned into a CANdbFileDef.
// Rules a caller must know:
// - Row 0 holds the headers; data rows count from 1. The table always has at least one data row,
//   possibly empty (InitCdbSignalTableGrid), which the first import fills.
// - Numbers in cells are written and read with '.' whatever the desktop's locale, so that a table
//   saved on one PC reads the same on another.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/can/candb_signal_def.h"
#include "candb/cdb_grid.h"
// What the simulated terminal calls of this module is declared there.
#include "terminal/host/candb_table.h"

enum CdbColumn {
  CDB_COL_VARNAME = 0, CDB_COL_BUS, CDB_COL_NODE, CDB_COL_MSG, CDB_COL_SIG, CDB_COL_TYPE, CDB_COL_UNIT,
  CDB_COL_FACTOR, CDB_COL_OFFSET, CDB_COL_MIN, CDB_COL_MAX, CDB_COL_MAPPING, CDB_COL_MSGDEF, CDB_COL_MUX,
  CDB_COL_VALUES, CDB_COL_COMMENT, CDB_COL_STATUS,
  CDB_COLUMNS
};

// Row status bits (RowStatus column).
constexpr int CDB_ST_DUP_VAR = 0x001, CDB_ST_ILLEGAL_VAR = 0x002, CDB_ST_SEL_NODE = 0x004,
              CDB_ST_SEL_MSG = 0x008, CDB_ST_SEL_SIG = 0x010, CDB_ST_DUP_SIG = 0x020,
              CDB_ST_RXTX = 0x040, CDB_ST_REPLACED = 0x080, CDB_ST_APPENDED = 0x100;
// A signal of more than 32 bits (other than a double) on a row with a variable: the variable's value
// holds its low 32 bits only. Set by every check.
constexpr int CDB_ST_WIDE_SIGNAL = 0x200;
// True for a signal whose raw value is wider than the 32 bits a variable's raw value holds.
bool CdbSignalWiderThanVariable(int typeLetter, int bits);

// The main window's signal table (SG_CdbSignalTable shows it).
extern CdbGrid CdbSignalTable;

// The tool's translation of a user-visible text; installed by the window side, none headless.
using CdbTranslateHook = const char* (*)(const char* text);
void CdbSetTranslateHook(CdbTranslateHook hook);
const char* CdbTranslate(const char* text);
bool CdbGerman();   // the tool's language is German (49)

void InitCdbSignalTableGrid(CdbGrid* grid);   // 17 columns, headers, at least one data row
void ClearCdbSignalTableGrid(CdbGrid* grid);  // header and one empty data row
int  AppendCdbSignalRow(CdbGrid* grid);       // the empty first row, else a new row at the end

const char* CdbBusName(int bus);
int  CdbBusFromName(const char* text);

// The first row from startRow whose Bus, NodeName, MsgName and SigName match the patterns ('*' and
// '?', case ignored); a null pattern matches every cell. -1 none.
int  FindCdbRow(const CdbGrid* grid, const char* bus, const char* node, const char* message,
                const char* signal, int startRow);
// The first row from startRow whose cell in the column equals the text (case ignored) and whose
// Bus cell is empty or matches the bus pattern (an empty or null pattern matches every bus).
int  FindNextCdbRowByColumn(const CdbGrid* grid, const char* bus, const char* node, int column,
                            const char* text, int startRow, int spare);
int  FindCdbRowByVarName(const CdbGrid* grid, const char* name);
int  FindCdbRowBySignalPath(const CdbGrid* grid, const char* bus, const char* node, const char* message,
                            const char* signal);

bool IsTxMapping(const char* text);
// Sets or removes the ",T" mark of every row of the row's message; 1 when a cell changed.
int  ApplyDirectionToMessage(CdbGrid* grid, int row, int transmit);
const char* MakeVarNameFromSignal(const char* signalName);   // a static buffer
// Cuts a trailing " (d)" (d 1..9) from a node-list entry; returns d, or 0 with the text unchanged.
int  SplitNodeBusSuffix(const char* text, char* nameOut /* 81 bytes */);
char* CdbShortComment(const char* comment, int size, char* buffer);

// Numbers of the cells: "%g" in the C locale's form with the digits the value needs to read back
// as itself (of a float field: as that float). Scan results count the fields read.
std::string CdbFormatNumber(double value);
std::string CdbFormatFloat(float value);
int  CdbScanNumber(const char* text, double* value);
int  CdbScanMsgDef(const char* text, uint32_t* identifier, int* extended);   // "0x%08lX,%d"
int  CdbScanMapping(const char* text, int* startBit, int* bits, char* order);  // "%d,%d,%c"
std::string CdbFormatMsgDef(uint32_t identifier, int extended);

// Texts: the cells hold UTF-8, as the windows show them; the records (and so the application file)
// hold Windows-1252, as DBC files mostly write their texts. CdbCellText takes a text that is ASCII
// or sound UTF-8 as it is and reads any other as Windows-1252; CdbRecordText gives a cell's text in
// Windows-1252, a character that has no place there as '?' (counted in *unmapped).
std::string CdbCellText(const char* text);
std::string CdbRecordText(const std::string& cell, int* unmapped);

// The in-place editor's typing. Comment and RowStatus take none: the records hold no comment and
// every check writes the status. For the other columns CdbTypedCellRefusal gives "" with the text
// the cell takes (a bus, a type, a mapping or an identifier in the table's own form) in *cell, or
// the refusal to show: it names the column's range or length and the text the cell keeps. What it
// takes is what the record keeps: a save and a load give the cell back.
bool CdbColumnTakesTyping(int column);
std::string CdbTypedCellRefusal(const CdbGrid* grid, int column, int row, const std::string& typed, std::string* cell);
// The row holds nothing a record keeps (the empty row of an empty table).
bool CdbRowIsBlank(const CdbGrid* grid, int row);

// Row <-> record. What a row loses on its way into the record, counted per kind: a unit beyond 8
// characters, a value table beyond 255 (cut behind its last whole entry), a comment (the record
// has none), a number beyond the float range or with more digits than a float keeps, characters
// without a Windows-1252 form, texts whose Windows-1252 bytes will load as other characters.
struct CdbRecordLosses {
  int units = 0, valueTables = 0, comments = 0, beyondRange = 0, rounded = 0, characters = 0, rereads = 0;
};
int  CdbRowToFileDef(const CdbGrid* grid, int row, CANdbFileDef* def,
                     CdbRecordLosses* losses = nullptr);   // 1, or 0 outside the data rows
void CdbFileDefToRow(CdbGrid* grid, int row, const CANdbFileDef& def);
int  CANdb_SignalCount();              // data rows of the main table
int32_t CdbSignalTableStorageSize(const CdbGrid* grid);   // 504 bytes per data row

// The row's status (0 when the cell is not a number) and the colours it gives a cell: 0xRRGGBB,
// or -1 for no frame / the grid's default background.
int  CdbRowStatus(const CdbGrid* grid, int row);
int32_t CdbCellFrameColour(int status, int column);
int32_t CdbCellBackColour(int status, int column);

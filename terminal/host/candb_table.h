// candb_table.h — the tool's CAN database signal table as the application file carries it: the rows
// an application file brings ("ms " lines) and the rows written back into one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/can/candb_signal_def.h"

int  GetCANdbFileDef(int n, CANdbFileDef* def);   // data row n + 1 of the main table; 0 none
// The application-file reader's entry for one "ms " line: reads the record at the text, appends
// it to the main table; 1 when a row was written.
int  CANdb_ImportSignalRecord(const char* text);
void CANdb_ClearSignalTable();         // header and one empty row
// What saving the main table loses because the records cannot hold it: one line per kind, with
// the count ("Save: ... : N"); none when the records hold every row as it is.
std::vector<std::string> CANdb_SaveLosses();

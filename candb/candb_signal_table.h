// candb_signal_table.h — the CAN database signal table: the rows an application file carries as
// "ms" lines, kept in file order.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include "candb/candb_signal_def.h"

constexpr int CANDB_MAX_SIGNALS = 2048;

int  CANdb_ImportSignalRecord(const char* text);   // reads one "ms" record and appends it; 1 taken
int  GetCANdbFileDef(int row, CANdbFileDef* out);  // 1 when the row exists
int  CANdb_SignalCount();
void CANdb_ClearSignalTable();

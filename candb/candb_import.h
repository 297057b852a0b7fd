// candb_import.h — a CAN database file into rows of the signal table, for one bus.
// A signal already in the table (same bus, node, message and signal name, each part that the
// options leave in) is met with the question whether to replace it; the answer holds for the rest
// of the import. A statement of the file that cannot be read costs that statement only; what the
// table cannot take as the file says is logged and counted in the import's report.
#pragma once
#include "candb/cdb_grid.h"
#include "candb/import_report.h"

struct ArxmlImportSlot;
struct ArxmlCanMessage;
struct ArxmlCanSignal;

// Import options (bit set): the search for an existing definition ignores ...
constexpr int CDB_IMPORT_IGNORE_BUS = 1, CDB_IMPORT_IGNORE_NODE = 2, CDB_IMPORT_IGNORE_MESSAGE = 4;

// DBC: the number of rows written. AUTOSAR (".arxml", any case): the number of signals extracted,
// at least 1 once the file was read into an import slot, 0 when it could not be.
// The duplicate question goes through CdbAskUser (candb/can_database.h). Two signals of one file
// never count as the same signal, even when their names differ only in case.
// `report` (if given) learns what was written, what was left out and why, and every line logged.
int ImportCanDatabase(const char* path, CdbGrid* grid, int bus, int options, CdbImportReport* report = nullptr);

// The raw range of a DBC value type and length, scaled: what a file's [0|0] range stands for.
void CdbDefaultRange(int valueType, int length, double factor, double offset, double* minimum, double* maximum);

// The row writer handed to the AUTOSAR extraction (user data: the grid of the running import);
// nothing without grid, message or signal (the extraction first calls it once per message).
void CdbArxmlSignalToTable(ArxmlImportSlot* slot, ArxmlCanMessage* message, ArxmlCanSignal* signal, void* grid);
// Told when an imported AUTOSAR file's slot is released because the file is imported again: the
// file's entry leaves the CANdb tree.
void CdbOnArxmlFileReleased(ArxmlImportSlot* slot, int reason);

// candb_check.h — the database check of the signal table: counts, duplicate signals and variable
// names, RX/TX conflicts inside a message, illegal variable names and the rows of the selected node,
// message and signal, written into every row's RowStatus cell.
// The pairwise comparisons run over groups of equal keys, so that a check of a large table stays
// fast; counts are pairs, as a comparison of every row with every later row gives them.
#pragma once
#include <cstdint>

#include "candb/cdb_grid.h"

constexpr int CDB_CHECK_DUPES = 1, CDB_CHECK_LOG = 2;

// Indices into the results of CheckCdbTable.
enum CdbCheckResult {
  CDB_RES_SIGNALS = 0, CDB_RES_WITH_VAR, CDB_RES_SENT, CDB_RES_DUP_SIGNALS, CDB_RES_ILLEGAL_NAMES,
  CDB_RES_DUP_VARS, CDB_RES_RXTX, CDB_RES_IDS_CAN1, CDB_RES_IDS_CAN2,
  CDB_RES_WIDE_SIGNALS,   // rows with a variable whose signal is wider than the variable keeps
  CDB_RES_COUNT
};

// mode: CDB_CHECK_DUPES and CDB_CHECK_LOG. Null texts count as empty. -1 when the grid has 16
// columns or fewer or results is null, else the number of signal rows.
int CheckCdbTable(CdbGrid* grid, int mode, const char* bus, const char* node, const char* message,
                  const char* signal, int32_t results[CDB_RES_COUNT]);

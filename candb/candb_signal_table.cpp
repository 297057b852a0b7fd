#include "candb/candb_signal_table.h"

#include <cstring>

#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"

namespace {
CANdbFileDef rows[CANDB_MAX_SIGNALS];
int rowCount;
}  // namespace

int CANdb_ImportSignalRecord(const char* text) {
  if (!text || rowCount >= CANDB_MAX_SIGNALS) return 0;
  CANdbFileDef def;
  std::memset(&def, 0, sizeof def);
  const char* saved = IntpCursor;
  IntpCursor = text;
  int ok = APPL_ReadCanDbSignal(&def);
  IntpCursor = saved;
  if (!ok) return 0;
  rows[rowCount++] = def;
  return 1;
}

int GetCANdbFileDef(int row, CANdbFileDef* out) {
  if (row < 0 || row >= rowCount || !out) return 0;
  *out = rows[row];
  return 1;
}

int CANdb_SignalCount() { return rowCount; }
void CANdb_ClearSignalTable() { rowCount = 0; }

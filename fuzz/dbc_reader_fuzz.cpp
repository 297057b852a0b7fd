// DBC files come from anywhere; reading one must never crash, hang or write past a buffer, and the
// database it leaves must be walkable and free itself completely. Imported into a signal table, the
// file gives rows whose identifiers lie in the CAN range and whose bits lie in a CAN frame, and the
// report counts the rows written.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "candb/candb_import.h"
#include "candb/candb_signal_table.h"
#include "candb/dbc_reader.h"
#include "terminal/core/log_call.h"

static const char* InputPath() {
  static char path[64] = "";
  if (!path[0]) {
    std::snprintf(path, sizeof path, "/tmp/dbc_reader_fuzz_%d.dbc", int(getpid()));
    std::atexit([] { unlink(path); });
    Log_Open();
  }
  return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = InputPath();
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  int dynObjBefore = CdbCounters.dynObj;
  {
    CANdb db;
    db.ReadFile(path);
    char text[16];
    for (CANdbMessage* m = db.FirstMessage(); m; m = db.NextMessage()) {
      db.FindMessage(m->identifier | (m->extended ? 0x80000000u : 0u));
      for (CANdbSignal* s = m->FirstSignal(); s; s = m->NextSignal()) {
        int64_t value;
        for (int i = 0; s->GetValueDescription(i, &value, text, sizeof text); ++i) {}
        if (s->name) m->FindSignal(s->name);
      }
    }
    for (CANdbAttributeDefinition* d = db.firstDefinition; d; d = d->next) db.FindAttributeDefinition(d->name);
  }
  if (CdbCounters.dynObj != dynObjBefore) std::abort();

  CdbGrid grid;
  CdbImportReport report;
  const int rows = ImportCanDatabase(path, &grid, 1, 0, &report);
  if (rows != report.rows || (rows > 0 && rows != grid.RowCount() - 1)) std::abort();
  for (int r = 1; rows > 0 && r < grid.RowCount(); ++r) {
    unsigned long id = 0;
    int extended = 0;
    if (std::sscanf(grid.CellText(CDB_COL_MSGDEF, r), "0x%08lX,%d", &id, &extended) != 2) std::abort();
    if (id > (extended ? 0x1FFFFFFFul : 0x7FFul)) std::abort();
    // Every row's bits lie in a CAN frame (64 bytes at most), whatever numbers the file gives.
    int start = 0, bits = 0;
    char order = 0;
    if (std::sscanf(grid.CellText(CDB_COL_MAPPING, r), "%d,%d,%c", &start, &bits, &order) != 3) std::abort();
    if (start < 0 || start >= 512 || bits < 1 || bits > 64 || (order == 'I' && start + bits > 512)) std::abort();
  }
  if (CdbCounters.dynObj != dynObjBefore) std::abort();
  return 0;
}

// "ms " lines of application files become rows of the CANdb signal table: any text must give a
// row whose cells read back into a record, and saving that record must not write past its line.
#include <cstdint>
#include <cstring>
#include <string>

#include "candb/candb_signal_table.h"
#include "terminal/core/record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  CANdb_ClearSignalTable();
  // One record per line, as the application-file reader hands them over.
  size_t pos = 0;
  for (int lines = 0; pos <= text.size() && lines < 64; ++lines) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    CANdb_ImportSignalRecord(line.c_str());
    pos = end + 1;
  }
  CANdbFileDef def;
  char out[1024];
  for (int n = 0; GetCANdbFileDef(n, &def); ++n) {
    REC_SetOutput(out, sizeof out);
    APPL_WriteCanDbSignal(&def);
  }
  return 0;
}

// Application records come from files, program transfers and the data_flash drive: every reader
// must stay inside its record and the tables whatever the text is, and must not change anything
// beyond the record it reads.
#include <cstdint>
#include <cstring>
#include <string>

#include "terminal/can/candb_signal_def.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"
#include "terminal/core/var_records.h"

namespace {
template <typename Reader>
void Read(const std::string& text, Reader reader) {
  const char* saved = IntpCursor;
  IntpCursor = text.c_str();
  reader();
  IntpCursor = saved;
}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  KLV_Init(1);
  STOR_CheckGeneralSettings();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));

  EEP_SdoChnl sdo;
  Read(text, [&] { APPL_ReadSdoChannel(&sdo); });
  EEP_PdoChnl pdo;
  Read(text, [&] { APPL_ReadPdoChannel(&pdo); });
  CANdbFileDef sig;
  Read(text, [&] { APPL_ReadCanDbSignal(&sig); });
  Read(text, [&] { APPL_ReadImportHistory(); });
  for (int i = 0; i < MAX_IMPORT_HISTORY; ++i) *APPL_GetImportHistory(i) = ImportHistoryEntry{};
  TextLine line;
  Read(text, [&] { APPL_ReadTextLine(&line); });
  Page_Header header;
  Read(text, [&] { APPL_ReadPageHeader(&header, 3); });
  EEP_Command cmd;
  APPL_InitDisplayLine(&cmd);
  Read(text, [&] { APPL_ReadDisplayLine(&cmd); });
  Read(text, [&] { APPL_ReadCommandLine(&cmd); });
  Read(text, [&] { APPL_ReadEventDef(&cmd); });
  EEP_VarDef def;
  Read(text, [&] { ImportParser(&def); });

  // An icon whose header comes from the text, and its rows.
  IconHeader icon{};
  Read(text, [&] { APPL_ReadIconHeader(&icon); });
  if (AllocateIcon(&icon) == 1 && FindIconByIndex(STOR_GetIconCount() - 1)) {
    IconHeader* node = STOR_CurrentIconNode();
    for (int row = -1; row <= icon.height && row < 40; ++row) Read(text, [&] { APPL_ReadIconRow(node, row); });
    RemoveIcon(node);
  }

  // Writing back what was read stays inside the output.
  char out[700];
  REC_SetOutput(out, sizeof out);
  APPL_WriteDisplayLine(&cmd);
  REC_SetOutput(out, 64);
  VAR_WriteRecord(&def);
  APPL_WriteCanDbSignal(&sig);
  return 0;
}

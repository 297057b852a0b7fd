// FILE_TR blocks from a peer and the file-transfer client's answer and listing lines come from the
// network or a serial line: whatever their bytes, the engine stays inside its buffers and touches
// nothing outside its folder, and the client's line parsers stay inside their items.
// Byte 0: bit 0 serving side or client side, bit 1 a fetch is waiting; bits 2-3 time-outs between
// blocks. The rest: blocks of [length][bytes...] for the engine, then lines for the client.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/cvudp.h"
#include "link/file_transfer_client.h"
#include "link/xmodem_pc_files.h"

namespace fs = std::filesystem;

namespace {
CvUDP_Instance inst;
XMODEM_PcFiles files;
fs::path root;

void Prepare() {
  if (!root.empty()) return;
  root = fs::temp_directory_path() / ("file_transfer_fuzz_" + std::to_string(::getpid()));
  fs::create_directories(root / "folder");
  std::ofstream(root / "outside.bin") << "outside";
  files.folder = (root / "folder").string();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  std::ofstream(root / "folder" / "a.bin") << std::string(1300, 'a');
  uint8_t control = size ? data[0] : 0;
  static const uint8_t loop[4] = {127, 0, 0, 1};
  CvUDP_Init(&inst);
  CvUDP_Open(&inst, 0, loop, 5000, loop, 6000);   // no socket: blocks are handed in directly
  inst.linkState = CVUDP_CONNECTED;
  CvUDP_TftpSetFileCallback(&inst, XMODEM_PcFileAccess, &files, control & 1);
  if (control & 2) {
    inst.tftp.state = CVUDP_TS_FETCH;
    std::snprintf(inst.tftp.localName, sizeof inst.tftp.localName, "%s", "fetched.bin");
  }
  size_t pos = 1;
  int blocks = 0;
  while (pos < size && blocks < 64) {
    int n = data[pos++];
    if (n == 0xFF) break;   // the rest are client lines
    if (size_t(n) > size - pos) n = int(size - pos);
    uint8_t block[300];
    std::memcpy(block, data + pos, size_t(n));
    pos += size_t(n);
    CvUDP_TftpHandleBlock(&inst, block, n);
    if (control & 4) {
      inst.tftp.deadline = inst.tftp.now - 1;   // a time-out before the next block
      CvUDP_TftpStep(&inst, 0, nullptr, 0);
    }
    ++blocks;
  }
  CvUDP_TftpAbort(&inst, 9);
  CvUDP_Exit(&inst);

  std::string rest(reinterpret_cast<const char*>(data + (pos < size ? pos : size)), size - (pos < size ? pos : size));
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    std::string line = rest.substr(start, end - start);
    FTU_FileItem item;
    if (FTU_ParseDirLine(line.c_str(), &item) && (std::strlen(item.name) > 15)) abort();
    FTU_ParseListLine(line.c_str());
    start = end + 1;
  }
  FTU_ClearRemoteList();
  std::ifstream outside(root / "outside.bin");
  std::string kept((std::istreambuf_iterator<char>(outside)), {});
  if (kept != "outside") abort();
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.path().filename() != "folder" && entry.path().filename() != "outside.bin") abort();
  return 0;
}

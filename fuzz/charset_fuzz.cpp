// Texts in any of the terminal's character sets come from application files, CAN messages and
// the network; converting them must stay inside the caller's buffers whatever the bytes are.
#include <cstdint>
#include <cstring>
#include <vector>

#include "terminal/core/charset.h"
#include "terminal/core/serial_port_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Zero bytes up to a whole 32-bit unit and one zero unit end the input for every encoding.
  std::vector<char> text((size + 3) / 4 * 4 + 4, 0);
  if (size) std::memcpy(text.data(), data, size);

  for (int32_t encoding = 0; encoding <= 4; ++encoding) {
    for (int count : {1, 3, 64}) {
      std::vector<uint32_t> cps(static_cast<size_t>(count));
      int used = 0;
      int n = STR_DecodeToUnicode(text.data(), encoding, cps.data(), &used, count);
      for (int32_t target = 0; target <= 4; ++target)
        for (int outSize : {1, 4, 5, 17, 300}) {
          std::vector<char> out(static_cast<size_t>(outSize));
          STR_EncodeFromUnicode(cps.data(), n, target, outSize, out.data());
        }
    }
    STR_CharAt(text.data(), encoding, int(size % 7));
  }
  // Raw 32-bit values, also beyond Unicode, through every encoder.
  std::vector<uint32_t> raw(size / 4);
  if (!raw.empty()) std::memcpy(raw.data(), data, raw.size() * 4);
  for (int32_t target = 0; target <= 4; ++target) {
    char out[40];
    STR_EncodeFromUnicode(raw.data(), int(raw.size()), target, sizeof out, out);
  }

  STR_Utf8CharCount(text.data(), int(size));
  STR_Utf8CharOffset(text.data(), int(size % 13));
  const char* p = text.data();
  STR_Utf8SkipChars(&p, 5);
  int length;
  STR_DetectUrl(text.data(), &length);
  char copy[16];
  STR_CopyN(copy, text.data(), sizeof copy);
  STR_LengthN(text.data(), int(size));
  for (size_t i = 0; i < size; ++i) STR_AnsiToDosChar(data[i]);

  std::vector<uint16_t> units(size / 2 + 1, 0);
  if (size >= 2) std::memcpy(units.data(), data, (size / 2) * 2);
  for (int outSize : {1, 5, 7, 84}) {
    std::vector<char> out(static_cast<size_t>(outSize));
    UTL_Utf16ToUtf8(units.data(), out.data(), outSize);
  }
  return 0;
}

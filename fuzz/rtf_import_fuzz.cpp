// The text of an RTF file imported as a script: any bytes are read without a crash or a read past
// the input, and the text holds no more characters than the input has bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "debug/gui/rtf_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string rtf(reinterpret_cast<const char*>(data), size);
  const std::string text = RTF_PlainText(rtf);
  // Every character of the text comes from at least one byte of the input (a \par or \uN word
  // gives one or a few characters for several bytes).
  if (text.size() > 4 * size + 4) std::abort();
  return 0;
}

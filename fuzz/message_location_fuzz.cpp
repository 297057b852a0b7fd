// Message lines carry peers' texts (CAN error texts, server replies, file names): reading the place
// they name must stay inside the text and give outputs in their documented ranges.
#include <cstdint>
#include <string>

#include "link/message_location.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int globalEvent, page, line, scriptLine, kind;
  const int found = ParseMessageLocation(text.c_str(), &globalEvent, &page, &line, &scriptLine, &kind);
  if (found != 0 && found != 1) __builtin_trap();
  if (kind < 0 || kind > 8) __builtin_trap();
  ParseMessageLocation(text.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  return 0;
}

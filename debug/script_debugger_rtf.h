// script_debugger_rtf.h — private to script_debugger*.cpp: an RTF document written in memory.
#pragma once

#include <string>

#include "debug/rtf_buffer.h"

namespace script_debugger_detail {
// One RTF document in a std::string, written through an RTF_Buffer flushed per line.
struct RtfDoc {
  char buf[4096];
  std::string stream;
  RTF_Buffer b;
  RtfDoc(const char* font, int size) {
    RTF_InitBuffer(&b, buf, sizeof buf, &stream);
    RTF_WriteHeader(&b, font, size);
  }
  void Line() {
    RTF_Append(&b, "\\par ");
    RTF_Flush(&b);
  }
  std::string End() {
    RTF_Append(&b, "\\par }");
    RTF_Flush(&b);
    return stream;
  }
};
}  // namespace script_debugger_detail

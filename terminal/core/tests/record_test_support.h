// Helpers for tests of the record writers and readers: run a writer into a string, run a reader on a text.
#pragma once
#include <string>

#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"

template <typename Writer>
std::string WriteRecord(Writer writer, int room = 4096) {
  std::string buf(static_cast<size_t>(room), '\0');
  REC_SetOutput(buf.data(), room);
  writer();
  return std::string(buf.c_str());
}

template <typename Reader>
int ReadRecord(const std::string& text, Reader reader, const char** end = nullptr) {
  const char* saved = IntpCursor;
  IntpCursor = text.c_str();
  IntpErrorCode = 0;
  int result = reader();
  if (end) *end = IntpCursor;
  IntpCursor = saved;
  return result;
}

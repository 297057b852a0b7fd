// Script text comes from application files and imported text files; the syntax colouring and the
// XHTML export walk any bytes line by line and token by token, and must stay inside the text and
// produce well-formed output: every element they open they close.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "debug/script_highlight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::string rtf = SyntaxRtf_RenderScript(text, size, "Mono", 10);
  if (rtf.size() < 6 || rtf.compare(rtf.size() - 6, 6, "\\par }") != 0) std::abort();
  int options = size ? data[0] & 3 : 3;
  std::string html = ScriptToHtml(text, size, options, "https://help.example/scripting_01.htm");
  size_t opened = 0, closed = 0;
  for (size_t at = 0; (at = html.find("<em ", at)) != std::string::npos; ++at) ++opened;
  for (size_t at = 0; (at = html.find("</em>", at)) != std::string::npos; ++at) ++closed;
  if (opened != closed) std::abort();
  opened = closed = 0;
  for (size_t at = 0; (at = html.find("<a ", at)) != std::string::npos; ++at) ++opened;
  for (size_t at = 0; (at = html.find("</a>", at)) != std::string::npos; ++at) ++closed;
  if (opened != closed) std::abort();
  return 0;
}

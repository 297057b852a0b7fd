// Help requests take texts from the settings file (help folder, browser command) and from edit
// fields (F2): any bytes must give a bounded URL, argument vector and keyword.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/help_topics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string cstr = text.substr(0, text.find('\0'));
  char url[800];
  MakeFileUrl(cstr.c_str(), url, sizeof url);
  if (std::strlen(url) >= sizeof url) std::abort();
  char page[256];
  InsertHelpLanguage(cstr.c_str(), size ? data[0] : 0, page);
  std::vector<std::string> argv;
  SplitBrowserCommand(text, &argv);
  if (argv.size() > text.size()) std::abort();
  std::string keyword = HelpKeywordAt(text, size ? data[size - 1] : 0);
  if (keyword.size() > 255 + 7) std::abort();
  RegisterHelp(nullptr, cstr.c_str(), HelpTopicTable(), 49);
  if (HelpUrlFor("vistr_NN.htm", cstr.c_str()).size() > 800 + cstr.size() + 1) std::abort();
  return 0;
}

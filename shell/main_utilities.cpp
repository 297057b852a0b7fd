/*
 * Matches list texts by prefix, turns raw file reference records into list lines and probes for
 * installed help languages. The reference functions meet in the table behind APPL_GetFileRef: it
 * is exposed as bytes, the formatter decodes one entry at a time, and clearing zeroes every entry
 * so that the formatter skips it.
 */
#include "shell/main_utilities.h"

#include <cstdio>
#include <cstring>

#include "shell/help_topics.h"
#include "terminal/core/app_data.h"

int ListFillSelection(const char* const* texts, const char* given) {
  int selected = -1;
  if (!texts || !given) return -1;
  // The scan runs to the null pointer that ends the array, so a later match wins: "1", "10" with
  // given "10 ms" selects index 1.
  for (int i = 0; texts[i]; ++i)
    if (std::strncmp(texts[i], given, std::strlen(texts[i])) == 0) selected = i;
  return selected;
}

// The formatter reads fields at fixed byte offsets, so a changed entry size must stop the build.
static_assert(sizeof(FileRefEntry) == kExternalFileRefSize && MAX_FILE_REFS == kExternalFileRefs);

const uint8_t* ExternalFileRefTable() { return reinterpret_cast<const uint8_t*>(APPL_GetFileRef(0)); }

void ClearExternalFileRefs() {
  for (int n = 0; n < kExternalFileRefs; ++n) std::memset(APPL_GetFileRef(n), 0, sizeof(FileRefEntry));
}

bool FormatExternalFileRef(const uint8_t* entry, std::string& line) {
  int32_t first, page, lineNr, date;
  std::memcpy(&first, entry, 4);
  if (first == 0 || first == -1) return false;
  std::memcpy(&page, entry + 16, 4);
  std::memcpy(&lineNr, entry + 20, 4);
  std::memcpy(&date, entry + 24, 4);
  char name[16];
  std::memcpy(name, entry, 15);
  name[15] = 0;   // a name without its terminator stops at 15 characters
  // The quoted name, blanks up to 14 characters of the name, then the numbers.
  std::string padded = "\"";
  padded += name;
  padded += '"';
  // Keeps the number columns aligned: "abc" gets 11 blanks.
  if (std::strlen(name) < 14) padded += std::string(14 - std::strlen(name), ' ');
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, " %3d      %3d  %8ld", int(page), int(lineNr), long(date));
  line = padded + numbers;
  return true;
}

std::vector<HelpLanguage> InstalledHelpLanguages(const char* helpPageFile,
                                                 const std::function<bool(const std::string&)>& exists) {
  // Names are UTF-8; the split literal stops "a" from being read as another hex digit.
  static const struct {
    int number;
    const char* name;
  } kLanguages[] = {{1, "English"},       {33, "Fran\xC3\xA7" "ais"}, {34, "Espa\xC3\xB1ol"}, {39, "Italiano"},
                    {44, "English (UK)"}, {45, "Dansk"},    {49, "Deutsch"},        {86, "Chinese"}};
  std::vector<HelpLanguage> found;
  for (const auto& l : kLanguages) {
    char file[256];
    if (!InsertHelpLanguage(helpPageFile ? helpPageFile : "", l.number, file)) continue;
    if (!exists || !exists(file)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%02d %s", l.number, l.name);
    found.push_back({l.number, text});
  }
  return found;
}

int DebugBreakHook(int value) { return value; }

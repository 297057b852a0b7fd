/*
 * Turns the texts and choices of the target's settings dialogs into values and back, with no
 * window code. CAN bus choices travel as flag words: CanAssignmentFromFlags reads the attachment
 * out of one, the CanFlagsOf functions build one and their Kept forms merge it into the bits a bus
 * already had. Decimal fields go through ParseIntegerText, which leaves its result alone on
 * failure, and callers preset defaults relying on that. The refusal checks return a translated
 * message, or an empty string when the input can be taken. Terminal constants and application
 * settings are only read here.
 */
#include "shell/target_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "terminal/core/terminal_constants.h"
#include "link/var_helpers.h"
#include "terminal/core/app_data.h"
#include "shell/translation.h"

const char* const CanBaudRateItems[11] = {"1000", "800", "666", "500", "250", "125", "100", "83", "50", "20", "10"};
const char* const CanSamplePointItems[6] = {"50", "60", "70", "80", "83", "90"};
const char* const CanSjwItems[4] = {"1", "2", "3", "4"};
const char* const CanFdRateItems[5] = {"disabled", "1 Mbit/sec", "2 Mbit/sec", "4 Mbit/sec", "8 Mbit/sec"};
// Rows stand in the order of CanAssignment, so a row's index is the enum value: row 3 is
// CAN_ASSIGN_LOCAL_PORT.
const char* const CanAssignItems[4] = {"'CAN-via-UDP' (external gateway)", "LIN-bus, on port \"serial1\" (Lemo)",
                                       "LIN-bus, on port \"serial2\" (GPS)", "'Real' local CAN / CAN FD port"};
const char* const MemoryDistributionHint[3] = {
    "You may sacrifice display pages and/or text lines\r\nif you need more memory for Icons .",
    "Reduzieren Sie die Anzahl Displayseiten oder Text-\r\nZeilen, wenn Sie mehr Icon-Speicher benötigen .",
    "Vous pouvez sacrifier des pages d'affichage et/ou des lignes de texte\r\nsi vous avez besoin de plus de mémoire pour les icônes ."};
const char* const SoftwareProfileNames[4] = {"RXBv1", "KLVv1", "KLVv2", "QM72"};
const char* const CommandPortBaudItems[9] = {"50", "83", "100", "125", "250", "500", "666", "800", "1000"};

namespace {
// A local port has no bit of its own: it is what remains on a bus with CAN FD when neither LIN bit
// nor the UDP bit is set.
constexpr uint32_t FLAG_ACTIVATE = 0x01, FLAG_TRANSMIT = 0x02, FLAG_TERMINATOR = 0x04, FLAG_LIN_SERIAL1 = 0x10,
                   FLAG_LIN_SERIAL2 = 0x20, FLAG_CAN_VIA_UDP = 0x40;
}

int FdRateToIndex(int rate) {
  switch (rate) {
    case 1000: return 1;
    case 2000: return 2;
    case 4000: return 3;
    case 8000: return 4;
    default: return 0;
  }
}

int FdIndexToRate(int index) {
  static const int rates[5] = {0, 1000, 2000, 4000, 8000};
  return (index >= 0 && index < 5) ? rates[index] : 0;
}

bool CanBusCanDoFd(int bus) {
  if (bus < 0 || bus > 3) return false;
  // Bit n belongs to bus n counted from 0, so a mask of 5 marks buses 0 and 2. An unknown profile
  // adds no bits and leaves the constant to decide alone.
  int32_t bits = TerminalConstants.CAN_FD_support;
  if (const HardwareProfile* p = FindHardwareProfile(GetHardwareProfileName())) bits |= p->canFdPorts;
  return (bits >> bus) & 1;
}

// The LIN bits are tested first and win over the UDP bit, so 0x50 is LIN on serial1. Without any
// of the three the bus's abilities decide: 0x03 means the local port with CAN FD and the UDP
// gateway without it.
int CanAssignmentFromFlags(uint32_t flags, bool fdCapable) {
  if (flags & FLAG_LIN_SERIAL1) return CAN_ASSIGN_LIN_SERIAL1;
  if (flags & FLAG_LIN_SERIAL2) return CAN_ASSIGN_LIN_SERIAL2;
  if (fdCapable && !(flags & FLAG_CAN_VIA_UDP)) return CAN_ASSIGN_LOCAL_PORT;
  return CAN_ASSIGN_UDP;
}

uint32_t CanFlagsOfBus12(bool activate, bool transmit, bool terminator) {
  return (activate ? FLAG_ACTIVATE : 0) | (transmit ? FLAG_TRANSMIT : 0) | (terminator ? FLAG_TERMINATOR : 0);
}

uint32_t CanFlagsOfBus34(bool transmit, int assignment) {
  uint32_t flags = FLAG_ACTIVATE | (transmit ? FLAG_TRANSMIT : 0);
  switch (assignment) {
    case CAN_ASSIGN_UDP: flags |= FLAG_CAN_VIA_UDP; break;
    case CAN_ASSIGN_LIN_SERIAL1: flags |= FLAG_LIN_SERIAL1; break;
    case CAN_ASSIGN_LIN_SERIAL2: flags |= FLAG_LIN_SERIAL2; break;
    default: break;
  }
  return flags;
}

uint32_t CanFlagsOfBus12Kept(uint32_t old, bool activate, bool transmit, bool terminator) {
  const uint32_t set = FLAG_ACTIVATE | FLAG_TRANSMIT | FLAG_TERMINATOR;
  return (old & ~set) | CanFlagsOfBus12(activate, transmit, terminator);
}

uint32_t CanFlagsOfBus34Kept(uint32_t old, bool fdCapable, bool transmit, int assignment) {
  // Unchanged choices must not be rebuilt, because different flags can show the same choices: 0x02
  // on a bus without CAN FD shows as transmit via UDP, and rebuilding it would store 0x43.
  if (((old & FLAG_TRANSMIT) != 0) == transmit && CanAssignmentFromFlags(old, fdCapable) == assignment) return old;
  const uint32_t set = FLAG_ACTIVATE | FLAG_TRANSMIT | FLAG_LIN_SERIAL1 | FLAG_LIN_SERIAL2 | FLAG_CAN_VIA_UDP;
  return (old & ~set) | CanFlagsOfBus34(transmit, assignment);
}

std::string CanSamplePointRefusal(int bus, const std::string& text, int32_t kept, int32_t* value) {
  int32_t v = 0;
  const std::string keptText = std::to_string(kept);
  size_t b = text.find_first_not_of(' ');
  const std::string t = b == std::string::npos ? std::string() : text.substr(b, text.find_last_not_of(' ') - b + 1);
  // Tested before the range, so that a kept value outside 50..90, such as 0, can be confirmed
  // without being retyped.
  if (t == keptText) {
    *value = kept;
    return {};
  }
  const std::string field = FillIn(TranslateString("CAN %s sample point"), {std::to_string(bus + 1)});
  if (!ParseIntegerText(text, &v))
    return FillIn(TranslateString("%s: \"%s\" is no number (a whole number in %s); it stays %s."), {field, text, "50..90", keptText});
  if (v < 50 || v > 90) return FillIn(TranslateString("%s: \"%s\" is outside %s; it stays %s."), {field, text, "50..90", keptText});
  *value = v;
  return {};
}

bool ParseIntegerText(const std::string& text, int32_t* value) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left from an
  // earlier call would refuse a good number.
  errno = 0;
  long long v = strtoll(p, &end, 10);
  // Parsing in 64 bits lets a number such as 2147483648 be seen as too large for int32_t; end == p
  // means that no digit was read.
  if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  if (value) *value = int32_t(v);
  return true;
}

int FindItemByValue(const char* const* items, int count, int value) {
  for (int i = 0; i < count; ++i) {
    int32_t v;
    if (ParseIntegerText(items[i], &v) && v == value) return i;
  }
  return -1;
}

int32_t ComputeFreeMemory(const std::string& pagesText, const std::string& linesText) {
  const GeneralSettingsRec& g = APPL_GeneralSettings();
  // The current settings are preset because a failed parse leaves them in place, so an empty or
  // half-typed field still gives an estimate.
  int32_t pages = g.nr_display_pages, lines = g.nr_text_lines;
  ParseIntegerText(pagesText, &pages);
  ParseIntegerText(linesText, &lines);
  return EstimateFreeMemory(pages, lines, 1);
}

std::string MemoryDistributionRefusal(const std::string& pagesText, const std::string& linesText) {
  const TerminalConstantsRec& t = TerminalConstants;
  // The target's limits are held within MAX_DISPLAY_PAGES_WOS and MAX_TEXT_ARRAY_LINES, with at
  // least one page, so lo never exceeds hi below.
  const int32_t maxPages = std::clamp(t.max_display_pages_without_specials, 1, MAX_DISPLAY_PAGES_WOS);
  const int32_t maxLines = std::clamp(t.max_nr_of_text_lines, 0, MAX_TEXT_ARRAY_LINES);
  const GeneralSettingsRec& g = APPL_GeneralSettings();
  struct Field {
    const char* name;
    const std::string& text;
    int32_t lo, hi, kept;
  } fields[] = {{"Number of display pages", pagesText, 1, maxPages, g.nr_display_pages},
                {"Number of text lines", linesText, 0, maxLines, g.nr_text_lines}};
  for (const Field& f : fields) {
    int32_t v = 0;
    const bool number = ParseIntegerText(f.text, &v);
    if (number && v >= f.lo && v <= f.hi) continue;
    return FillIn(TranslateString(number ? "%s: \"%s\" is outside %s; it stays %s." : "%s: \"%s\" is no number in %s; it stays %s."),
                  {TranslateString(f.name), f.text, std::to_string(f.lo) + ".." + std::to_string(f.hi), std::to_string(f.kept)});
  }
  return {};
}

std::string MemoryDistributionDrops(int32_t pages, int32_t lines) {
  std::string text;
  int dropped = 0;
  std::string names;
  for (int p = std::max(pages, 0); p < MAX_DISPLAY_PAGES_WOS; ++p) {
    const uint8_t c = uint8_t(APPL_GetPage(p)->header.name[0]);
    if (c <= ' ' || c == 0xFF) continue;
    // Every used page is counted but only the first eight are named: ten give eight names and ",
    // ...".
    if (++dropped <= 8) names += std::string(names.empty() ? "" : ", ") + "\"" + APPL_GetPage(p)->header.name + "\"";
  }
  if (dropped)
    text += std::to_string(dropped) + " display page" + (dropped == 1 ? "" : "s") + " in use beyond " +
            std::to_string(pages) + ": " + names + (dropped > 8 ? ", ..." : "") + "\r\n";
  int texts = 0, first = -1;
  for (int n = std::max(lines, 0); n < MAX_TEXT_ARRAY_LINES; ++n) {
    const TextLine& line = APPL_GetTextArrayEntry(n)->line;
    const uint8_t c = uint8_t(line.text[0]);
    // An empty text alone does not make a line unused; its ur must be -1 as well, otherwise it
    // counts as in use.
    if ((c == 0 || c == 0xFF) && line.ur == -1) continue;
    if (first < 0) first = n;
    ++texts;
  }
  if (texts)
    text += std::to_string(texts) + " text line" + (texts == 1 ? "" : "s") + " in use beyond " + std::to_string(lines) +
            ", the first s" + std::to_string(first) + "\r\n";
  return text;
}

int FindNameIgnoringCase(const std::vector<std::string>& names, const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (strcasecmp(names[i].c_str(), name) == 0) return int(i);
  return -1;
}

std::vector<std::string> HardwareProfileNames() {
  std::vector<std::string> names;
  for (int row = 0;; ++row) {
    const char* name = GetHardwareProfileNameAt(row);
    if (!name || !name[0]) break;
    names.emplace_back(name);
  }
  return names;
}

int CommandPortBaudIndex(int bitRate) {
  if (bitRate == 667) bitRate = 666;
  return FindItemByValue(CommandPortBaudItems, 9, bitRate);
}

// Reads as many hexadecimal digits as follow and leaves the cursor on the first other character.
// Blanks and a prefix are consumed even when no digit comes after them, so the caller must look at
// found to tell a missing number from 0.
uint32_t ParseHexNumber(const char** cursor, int* found) {
  if (found) *found = 0;
  if (!cursor || !*cursor) return 0;
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  else if (*p == '$') ++p;
  uint32_t value = 0;
  bool any = false;
  while (isxdigit(static_cast<unsigned char>(*p))) {
    int c = tolower(static_cast<unsigned char>(*p++));
    value = value * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
    any = true;
  }
  if (found) *found = any;
  *cursor = p;
  return value;
}

std::string FormatCanId(int32_t id) {
  char text[16];
  // The cast to 32 bits first keeps a negative id from being sign-extended where long has 64 bits:
  // -1 gives 0xFFFFFFFF, and 5 gives 0x005.
  snprintf(text, sizeof text, "0x%03lX", static_cast<unsigned long>(static_cast<uint32_t>(id)));
  return text;
}

int AcceptCommandPort(const CommandPortValues& v, const std::string& baudText, const std::string& rxText,
                      const std::string& txText, const std::string& serialText) {
  // An identifier is its whole text, an 11-bit number: "12x" is not 0x12 and "abc" is not taken as
  // 0xABC; the caller tells the user why and asks again with what was typed.
  auto wholeId = [](const std::string& text, uint32_t* id) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    else if (*p == '$') ++p;
    uint32_t value = 0;
    bool any = false;
    for (; isxdigit(static_cast<unsigned char>(*p)); ++p, any = true) {
      const int c = tolower(static_cast<unsigned char>(*p));
      value = value * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
      if (value > 0x7FF) return false;   // before it could wrap
    }
    while (*p == ' ' || *p == '\t') ++p;
    *id = value;
    return any && *p == '\0';
  };
  uint32_t rx = 0, tx = 0;
  if (v.rxId && !wholeId(rxText, &rx)) return 0;
  if (v.txId && !wholeId(txText, &tx)) return 0;
  if (v.rxId && v.txId && rx == tx) return 0;
  // A serial number that is no whole number is refused like an identifier (the caller says why),
  // not stored as 0; an empty one is none (0, or the -1 that said none already).
  int32_t serial = v.serialNumber && *v.serialNumber < 0 ? *v.serialNumber : 0;
  if (v.serialNumber && serialText.find_first_not_of(" \t") != std::string::npos && !ParseIntegerText(serialText, &serial))
    return 0;
  // Storing starts only after every check has passed, so a refusal leaves the caller's values as
  // they were.
  if (v.rxId) *v.rxId = int32_t(rx);
  if (v.txId) *v.txId = int32_t(tx);
  // A rate text that is no number leaves the stored rate unchanged and does not refuse the dialog.
  if (v.bitRate) ParseIntegerText(baudText, v.bitRate);
  if (v.serialNumber) *v.serialNumber = serial;
  return 1;
}

/*
 * Converts between the settings record and the texts and switches of the interface dialog.
 * CanIntf_ValuesOf fills the form, CanIntf_Refusal checks what the user left in it, and
 * CanIntf_Store writes it back. The last two compare the form with a fresh CanIntf_ValuesOf of the
 * record, so an unchanged number field passes and keeps its value. Both use the same number table
 * and parser, which keeps the check and the storing in agreement. The functions keep no state
 * between calls.
 */
#include "can/can_intf_choice.h"

#include "platform/fill_in.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <initializer_list>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Indexed by radio item, in the same order as kTypeOfItem and the tabs; a new item has to go into
// the same place in all three.
const char* const CanIntf_ItemTexts[CANINTF_ITEM_COUNT] = {
    "none", "ORV CAN-via-UDP", "ESD NTCAN-driver", "PCAN-Dongle LIGHT", "PCAN-USB LIGHT", "PEAK CanApi2 driver",
    "KVASER CANLIB", "VECTOR XL Driver"};

namespace {
// Interface type of each radio item.
const int kTypeOfItem[CANINTF_ITEM_COUNT] = {CANINTF_NONE, CANINTF_CVUDP, CANINTF_NTCAN, CANINTF_PCAN_DONGLE_LIGHT,
                                              CANINTF_PCAN_USB_LIGHT, CANINTF_PCAN_API2, CANINTF_KVASER,
                                              CANINTF_VECTOR_XL};

// The caller's translation of a text in English (the text itself without one), with its %s places
// filled in order.
using Translate = const char* (*)(const char*);
// Translation comes before filling, so a translated text must keep the %s places in the order of
// the English one.
std::string Said(Translate translate, const char* english, std::initializer_list<std::string> texts) {
  return FillIn(translate ? translate(english) : english, texts);
}

// The whole text (blanks around it allowed) as a number in lo..hi: a decimal one, or with `hex`
// also "$" or "0x" and hexadecimal digits. "" when taken, else why not (the field's name, the text
// quoted, the range and the value kept).
std::string NumberIn(const std::string& text, long lo, long hi, bool hex, long* out, Translate translate = nullptr,
                     const char* label = "", const std::string& kept = "") {
  // Only spaces are trimmed. A tab stays in the text and makes it no number.
  const size_t b = text.find_first_not_of(' ');
  const std::string t = b == std::string::npos ? std::string() : text.substr(b, text.find_last_not_of(' ') - b + 1);
  const std::string field = translate ? translate(label) : label;
  const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
  size_t skip = 0;
  int base = 10;
  if (hex && !t.empty() && t[0] == '$') skip = 1, base = 16;
  else if (hex && t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) skip = 2, base = 16;
  const std::string digits = t.substr(skip);
  const char* allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  // A sign counts only for decimal numbers, so "$-5" is refused.
  const size_t sign = base == 10 && !digits.empty() && (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
  // The size test catches an empty field, a lone sign and a bare "$". Checking every character
  // first matters because strtoll would stop at a bad one and return the part before it: "12a"
  // would pass as 12.
  if (digits.size() <= sign || digits.find_first_not_of(allowed, sign) != std::string::npos)
    return Said(translate, "%s: \"%s\" is no number (a whole number in %s); it stays %s.", {field, text, range, kept});
  // strtoll sets errno only on failure, so an old ERANGE would otherwise refuse a good number.
  errno = 0;
  const long long v = std::strtoll(digits.c_str(), nullptr, base);
  if (errno == ERANGE || v < lo || v > hi) return Said(translate, "%s: \"%s\" is outside %s; it stays %s.", {field, text, range, kept});
  *out = long(v);
  // `*out` is written only on this path; after a refusal it holds what the caller put there.
  return {};
}

// The number fields OK checks, in the order of the tabs: each with its label, range and the text
// of the value the record keeps.
struct NumberField {
  const char* label;
  // A pointer to the member, so one table row reads the same field from both the edited form and
  // the kept one.
  const std::string CanIntfFormValues::*text;
  long lo, hi;
  bool hex;
};
// The ranges equal those of the matching keys in CanInterfaceKeys and must change together with
// them. They also make the narrowing casts in CanIntf_Store lossless.
const NumberField kNumberFields[] = {
    {"Remote server port", &CanIntfFormValues::remoteServerPort, 0, 65535, false},
    {"CAN-via-UDP port", &CanIntfFormValues::localServerPort, 0, 65535, false},
    {"Net", &CanIntfFormValues::ntcanNet, 0, 255, false},
    {"CAN-I/O-Address", &CanIntfFormValues::ioPort, 512, 4095, true},
    {"IRQ", &CanIntfFormValues::interrupt, 3, 15, false},
    {"access Mask", &CanIntfFormValues::vectorAccessMask, 0, 2147483647L, false},
};

// Cuts the text at `maxChars` bytes, the limit its settings key has, and always terminates it.
// `size` must be at least 1, since `size - 1` would wrap at 0.
void CopyText(char* dest, size_t size, size_t maxChars, const std::string& text) {
  size_t n = std::min({text.size(), maxChars, size - 1});
  std::memcpy(dest, text.data(), n);
  dest[n] = 0;
}
}  // namespace

int CanIntf_ItemOfType(int type) {
  // Starts at 1 because item 0 is the answer for whatever is not found.
  for (int i = 1; i < CANINTF_ITEM_COUNT; ++i)
    if (kTypeOfItem[i] == type) return i;
  return 0;
}

int CanIntf_TypeOfItem(int item) { return item >= 1 && item < CANINTF_ITEM_COUNT ? kTypeOfItem[item] : CANINTF_NONE; }

// Items and tabs share one numbering, so a valid item is its own tab: item 3 opens
// CANINTF_TAB_PCAN_LIGHT.
int CanIntf_TabOfItem(int item) { return item >= 0 && item < CANINTF_ITEM_COUNT ? item : -1; }

CanIntfFormValues CanIntf_ValuesOf(const CanInterfaceSettings& s) {
  CanIntfFormValues v;
  v.item = CanIntf_ItemOfType(s.interfaceType);
  v.debug = (s.debugFlags & 1) != 0;
  v.ntcanNet = std::to_string(s.ntcanNetNumber);
  v.startPcc = s.ntcanStartPcc != 0;
  v.stopPcc = s.ntcanStopPcc != 0;
  char hex[8];
  // Four digits need 6 bytes with "$" and the terminator. The default port 888 shows as "$0378".
  FormatHexDollar(uint32_t(s.pcanIoPort), 4, hex);
  v.ioPort = hex;
  v.interrupt = std::to_string(s.pcanInterrupt);
  v.netNames = s.pcanNetNames;
  v.vectorAccessMask = std::to_string(s.vectorAccessMask);
  v.vectorChannelName = s.vectorChannelName;
  v.client = (s.cvudpFlags & CANINTF_CVUDP_CLIENT) != 0;
  v.server = (s.cvudpFlags & CANINTF_CVUDP_SERVER) != 0;
  v.remoteIp = s.remoteIp;
  v.remoteServerPort = std::to_string(s.remoteServerPort);
  v.localServerPort = std::to_string(s.localServerPort);
  v.localIp = s.localIp;
  return v;
}

std::string CanIntf_Refusal(const CanIntfFormValues& v, const CanInterfaceSettings& s, const char* (*translate)(const char*)) {
  const CanIntfFormValues kept = CanIntf_ValuesOf(s);
  for (const NumberField& f : kNumberFields) {
    // What the field showed, left as it was, is the record's own value: taken whatever it is.
    if (v.*f.text == kept.*f.text) continue;
    long value = 0;
    // Stops at the first refusal, so the table's order decides which field the user hears about.
    // `value` is dropped here; CanIntf_Store parses the text again.
    const std::string why = NumberIn(v.*f.text, f.lo, f.hi, f.hex, &value, translate, f.label, kept.*f.text);
    if (!why.empty()) return why;
  }
  // A name or address is one line of the settings file: a pasted text of several lines would break it.
  const std::pair<const char*, const std::string CanIntfFormValues::*> texts[] = {
      {"CAN net names", &CanIntfFormValues::netNames},
      {"Channel name", &CanIntfFormValues::vectorChannelName},
      {"Remote IP-address", &CanIntfFormValues::remoteIp}};
  for (const auto& [label, text] : texts)
    if ((v.*text).find_first_of("\r\n") != std::string::npos)
      return Said(translate, "%s: the text holds a line break, which one line of the settings cannot keep; it stays \"%s\".",
                  {translate ? translate(label) : label, kept.*text});
  return {};
}

void CanIntf_Store(const CanIntfFormValues& v, CanInterfaceSettings& s) {
  // Each number as OK's check takes it; one it refuses keeps the record's value.
  const CanIntfFormValues kept = CanIntf_ValuesOf(s);
  // Finds the field's range by its member pointer. The comparison with `kept` comes first so that
  // an out-of-range value already in the record survives an untouched field: an interrupt of 2
  // shows "2" and stays 2, though typing 2 over another value is refused.
  auto number = [&](const std::string CanIntfFormValues::*text, long old) {
    if (v.*text == kept.*text) return old;
    for (const NumberField& f : kNumberFields) {
      long value = 0;
      if (f.text == text) return NumberIn(v.*text, f.lo, f.hi, f.hex, &value).empty() ? value : old;
    }
    return old;
  };
  s.interfaceType = CanIntf_TypeOfItem(v.item);
  // Only bit 0 belongs to the check box and the other bits are kept: 6 becomes 7 when it is
  // ticked.
  s.debugFlags = (s.debugFlags & ~1) | (v.debug ? 1 : 0);
  s.ntcanNetNumber = int32_t(number(&CanIntfFormValues::ntcanNet, s.ntcanNetNumber));
  s.ntcanStartPcc = v.startPcc ? 1 : 0;
  s.ntcanStopPcc = v.stopPcc ? 1 : 0;
  s.pcanIoPort = int32_t(number(&CanIntfFormValues::ioPort, s.pcanIoPort));
  s.pcanInterrupt = uint16_t(number(&CanIntfFormValues::interrupt, s.pcanInterrupt));
  CopyText(s.pcanNetNames, sizeof s.pcanNetNames, 254, v.netNames);
  s.vectorAccessMask = int32_t(number(&CanIntfFormValues::vectorAccessMask, s.vectorAccessMask));
  CopyText(s.vectorChannelName, sizeof s.vectorChannelName, 254, v.vectorChannelName);
  // Built anew from the two boxes, unlike debugFlags, so no other bit of the old value remains.
  s.cvudpFlags = (v.client ? CANINTF_CVUDP_CLIENT : 0) | (v.server ? CANINTF_CVUDP_SERVER : 0);
  CopyText(s.remoteIp, sizeof s.remoteIp, 39, v.remoteIp);
  s.remoteServerPort = uint16_t(number(&CanIntfFormValues::remoteServerPort, s.remoteServerPort));
  s.localServerPort = uint16_t(number(&CanIntfFormValues::localServerPort, s.localServerPort));
  CopyText(s.localIp, sizeof s.localIp, 39, v.localIp);
}

// Returns an empty list when the system cannot list the interfaces. The texts are copied out, so
// they stay valid after the system's list is freed.
std::vector<std::string> CanIntf_LocalIPv4Addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null `ifa_addr`, so that test must come before the
    // family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    // An address found on several interfaces is listed once, in the place where it first came up.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  }
  freeifaddrs(list);
  return out;
}

/*
 * Converts between numbers and the text of an edit dialog, and explains in the user's language why
 * an entry is refused. StringEdit_NumberText shows a value, StringEdit_ParseNumber reads one back
 * and falls back on the initial value, and StringEdit_NumberRefusal checks strictly against a
 * range. In the two refusal functions an empty result means "accepted". Nothing is kept between
 * calls.
 */
#include "shell/string_edit.h"

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "shell/translation.h"

std::string StringEdit_NumberText(int value, int options) {
  char buf[32];
  // The cast shows a negative value as its 32 bits: -1 becomes $FFFFFFFF, while 255 becomes $00FF.
  if (options & STREDIT_HEX) std::snprintf(buf, sizeof buf, "$%04X", unsigned(value));
  else std::snprintf(buf, sizeof buf, "%d", value);
  return buf;
}

int StringEdit_ParseNumber(const std::string& entered, int initialValue) {
  std::string text = entered.substr(0, 80);
  if (!text.empty() && text[0] == '$') {
    const char* p = text.c_str() + 1;
    unsigned long v = 0;
    int digits = 0;
    for (; *p; ++p, ++digits) {
      char c = *p;
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) break;
      // Keeps the lowest 32 bits whatever the width of unsigned long, so of more than eight digits
      // the last eight count: $123456789 gives $23456789.
      v = (v << 4 | unsigned(d)) & 0xFFFFFFFFul;
    }
    // Reading stops at the first character that is no hex digit: "$12G" gives 18, while "$" alone
    // has no digit and gives the initial value.
    return digits ? int(uint32_t(v)) : initialValue;
  }
  size_t b = text.find_first_not_of(' ');
  size_t e = text.find_last_not_of(' ');
  if (b == std::string::npos) return initialValue;
  std::string t = text.substr(b, e - b + 1);
  // strtoll sets errno on overflow but never clears it, so an old error would make a good number
  // fail.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  // *end refuses trailing characters such as in "12abc"; the last two tests refuse what fits 64
  // bits but not an int.
  if (errno || end == t.c_str() || *end || v < INT_MIN || v > INT_MAX) return initialValue;
  return int(v);
}

std::string StringEdit_NumberRefusal(const std::string& entered, int initialValue, int options, int* value, int lo,
                                     int hi) {
  const std::string kept = StringEdit_NumberText(initialValue, options);
  // An empty range leaves nothing to enter, so the message offers only Cancel.
  if (lo > hi) return FillIn(TranslateString("No number can be taken here; Cancel keeps %s."), {kept});
  size_t b = entered.find_first_not_of(' ');
  std::string text = b == std::string::npos ? std::string() : entered.substr(b, entered.find_last_not_of(' ') - b + 1);
  // Any 32-bit number, a hexadecimal one as the 32 bits it gives; or the caller's range, in which a
  // hexadecimal number counts as the (unsigned) number it writes.
  const bool any = lo == INT_MIN && hi == INT_MAX;
  const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
  const std::string takes = any ? TranslateString("a whole number in -2147483648..2147483647 or $0..$FFFFFFFF")
                                : FillIn(TranslateString("a whole number in %s"), {range});
  const auto outside = [&](const std::string& what) {
    return FillIn(TranslateString("\"%s\" is outside %s; enter %s, or Cancel to keep %s."), {entered, what, takes, kept});
  };
  const auto noNumber = [&] {
    return FillIn(TranslateString("\"%s\" is no number; enter %s, or Cancel to keep %s."), {entered, takes, kept});
  };
  if (text.empty()) return FillIn(TranslateString("Nothing was entered; enter %s, or Cancel to keep %s."), {takes, kept});
  long long v = 0;
  if (text[0] == '$') {
    size_t digits = text.size() - 1;
    bool hex = digits > 0 && text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!hex) return noNumber();
    // Leading zeros do not count towards the eight digits: $0000000012 is taken, $123456789 is
    // outside. What passes fits 32 bits, so strtoul cannot overflow.
    size_t first = text.find_first_not_of('0', 1);
    if (first != std::string::npos && text.size() - first > 8) return outside(any ? "$0..$FFFFFFFF" : range);
    const unsigned long u = std::strtoul(text.c_str() + 1, nullptr, 16);
    // Without a range $FFFFFFFF becomes -1; with the range 0..100 it stays 4294967295 and is
    // refused below.
    v = any ? int(uint32_t(u)) : static_cast<long long>(u);
  } else {
    const char* digits = text.c_str() + (text[0] == '-' || text[0] == '+');
    // Only digits may follow the optional sign, so strtoll reads the whole text and needs no end
    // pointer.
    if (!*digits || std::strspn(digits, "0123456789") != std::strlen(digits)) return noNumber();
    errno = 0;
    v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return outside(range);
  }
  if (v < lo || v > hi) return outside(range);
  // Written only on acceptance; after a refusal the caller's value is unchanged.
  if (value) *value = int(v);
  return {};
}

std::string StringEdit_TextRefusal(const std::string& text, int maxLength) {
  // The dialog's one line is what every caller keeps (a setting's line, a field of one line): a
  // pasted text of several lines was kept up to its first line break, or broke the settings file.
  if (text.find_first_of("\r\n") != std::string::npos)
    return TranslateString("The text holds a line break, which this one-line field cannot keep: it is refused; Cancel keeps "
                           "the text as it was.");
  // A maxLength of zero or less means no limit.
  if (maxLength <= 0 || text.size() <= size_t(maxLength)) return {};
  const std::string room = std::to_string(maxLength);
  return FillIn(TranslateString("%s characters are more than the %s this field holds (at most %s); Cancel keeps the text as it was."),
                {std::to_string(text.size()), room, room});
}

void StringEdit_CopyResult(const std::string& text, char* buffer, int maxLength) {
  // The buffer must have room for maxLength + 1 bytes, because the last statement writes at index
  // maxLength whatever the length of the text.
  if (!buffer || maxLength <= 0) return;
  size_t n = text.size() < size_t(maxLength) ? text.size() : size_t(maxLength);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  buffer[maxLength] = 0;
}

#include "terminal/core/file_password.h"

#include <cstring>

namespace {
PWD_AskFunction askNewFn;
PWD_AskFunction askFn;

// The key stream: a 32-bit linear congruential sequence seeded from the file key. Each position
// of a line shifts its byte within the 224 printable-or-high values 32..255, so the shifted byte
// is again in that range and the inverse shift restores it.
struct KeyStream {
  uint32_t state;
  explicit KeyStream(uint16_t key) : state(0x9E3779B9u ^ (uint32_t(key) * 0x10001u)) {}
  int Next() {
    state = state * 1103515245u + 12345u;
    return int((state >> 16) % 224u);
  }
};

// Both directions: bytes below 32 are dropped (a line never carries them once read), the others
// shifted forward (sign +1) or back (-1) by the key stream.
void Transform(const char* src, char* dst, int maxlen, uint16_t key, int sign) {
  if (!src || !dst || maxlen <= 0) return;
  if (key == 0) {
    PWD_CopyText(src, dst, maxlen);
    return;
  }
  KeyStream ks(key);
  int out = 0;
  for (int i = 0; i < maxlen && src[i]; ++i) {
    int c = uint8_t(src[i]);
    if (c < 32) continue;
    int v = (c - 32 + sign * ks.Next() + 224) % 224;
    dst[out++] = char(32 + v);
  }
  if (out < maxlen) dst[out] = 0;
}
}  // namespace

uint16_t PWD_KeyFromPassword(const char* text) {
  if (!text || !text[0]) return 0;
  uint32_t h = 2166136261u;
  for (const char* p = text; *p; ++p) {
    h ^= uint8_t(*p);
    h *= 16777619u;
  }
  uint16_t key = uint16_t((h ^ (h >> 15) ^ (h >> 30)) & 0x7FFF);
  return key ? key : 1;
}

void PWD_CopyText(const char* src, char* dst, int n) {
  if (!src || !dst || src == dst || n <= 0) return;
  int i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  if (i < n) dst[i] = 0;
}

void ScrambleTextLine(const char* src, char* dst, int maxlen, uint16_t key) { Transform(src, dst, maxlen, key, 1); }
void UnscrambleTextLine(const char* src, char* dst, int maxlen, uint16_t key) { Transform(src, dst, maxlen, key, -1); }

int PWD_Equal(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  unsigned diff = 0;
  bool endA = false, endB = false;
  for (int i = 0; i <= PWD_MAX_LENGTH; ++i) {
    unsigned ca = endA ? 0 : uint8_t(a[i]);
    unsigned cb = endB ? 0 : uint8_t(b[i]);
    diff |= ca ^ cb;
    endA = endA || ca == 0;
    endB = endB || cb == 0;
  }
  return diff == 0;
}

int PWD_EntriesMatch(const char* password, const char* repeat) {
  return std::strcmp(password ? password : "", repeat ? repeat : "") == 0;
}

void PWD_CleanHint(const char* src, char* dst) {
  if (!dst) return;
  int n = 0;
  for (; src && src[n] && n < PWD_MAX_LENGTH; ++n) dst[n] = src[n] == '"' ? '\'' : src[n];
  dst[n] = 0;
}

const char* PWD_TypoCaption(int german) {
  return german ? "Falsche Passwort-Eingabe. Bitte wiederholen !" : "Sorry, typo in passwords. Please repeat input !";
}

void PWD_SetAskFunctions(PWD_AskFunction askNew, PWD_AskFunction ask) {
  askNewFn = askNew;
  askFn = ask;
}

int AskNewPassword(const char* caption, int* remember, char* password, char* hint) {
  return askNewFn ? askNewFn(caption ? caption : "Enter AND REPEAT password", remember, password, hint) : 0;
}

int AskPassword(const char* caption, int* remember, char* password, char* hint) {
  return askFn ? askFn(caption ? caption : "Enter password", remember, password, hint) : 0;
}

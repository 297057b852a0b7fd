#include "terminal/net/http_login.h"

#include <sys/random.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "terminal/net/http_request.h"
#include "terminal/net/net_helpers.h"
#include "terminal/net/sha256.h"
#include "terminal/net/web_server.h"

namespace {

constexpr int HASH_ROUNDS = 4096;
constexpr uint32_t TICKS_PER_SECOND = 40000;

struct StoredPassword {
  int set;
  uint8_t salt[16];
  uint8_t hash[32];
};
StoredPassword passwords[2];

struct Session {
  char token[33];       // the cookie, "" = free
  char pageToken[33];   // what the session's pages put into their links and forms
  uint32_t lastUse;
};
Session sessions[HTTP_SESSIONS];
uint32_t sessionTimeoutSeconds = 1800;

// Failed logins, one entry per address: enough of them that a crowd rotating through a thousand
// addresses is remembered (when the table is full, the address that has not asked for the longest
// time makes room). Three paces decide when a posted password is compared:
// - an address's own failures delay its next comparison (DelayAfter);
// - an address with a failure on record (a repeater) is compared only when the common turn of all
//   repeaters has come: each compared failure of a repeater slows that turn (the same steps, never
//   slower than TURN_LIMIT_TICKS), so that guesses from many addresses are bounded together;
// - an address without a failure on record gets its first comparison at once, from a small budget
//   of first tries that repeaters never draw on (FIRST_TRIES in FIRST_TRY_WINDOW), so that guessers
//   who have failed before cannot keep a new user out. A new address that comes while the budget is
//   used up is refused; refused a second time, it counts as a repeater from then on: a crowd of new
//   addresses takes the budget only until each of them has come twice, and the budget is free for a
//   user again.
// An address that has logged in in this run is held to its own delay only.
struct Failure {
  uint32_t address;
  int32_t count;      // failures on record (two first tries refused for want of the budget count)
  uint32_t lastTick;
  uint32_t lastSeen;  // when it last posted a password
  int32_t refused;    // first tries refused for want of the budget, while it has no failure on record
};
constexpr int NEW_ADDRESS_REFUSALS = 2;
constexpr uint32_t REFUSAL_MEMORY_TICKS = 60 * TICKS_PER_SECOND;
constexpr int FAILURE_TABLE = 2048;
Failure failures[FAILURE_TABLE];
Failure common;
constexpr uint32_t COMMON_FORGET_TICKS = 60 * TICKS_PER_SECOND;   // quiet for this long: a fresh start
constexpr uint32_t TURN_LIMIT_TICKS = TICKS_PER_SECOND;           // the pace never slows below this
constexpr int FIRST_TRIES = 2;
constexpr uint32_t FIRST_TRY_WINDOW = TICKS_PER_SECOND;
uint32_t firstTryAt[FIRST_TRIES];   // when the last first tries were compared, a ring
int firstTryCount, firstTryNext;
int comparisons;
uint32_t trusted[8];   // addresses that logged in, most recent first; 0 = none
// 0.25 s after the first failure, doubling up to 8 s.
uint32_t DelayAfter(int32_t count) {
  if (count <= 0) return 0;
  int shift = count - 1 < 5 ? count - 1 : 5;
  return (TICKS_PER_SECOND / 4) << shift;
}

uint32_t LeftOf(const Failure& f, uint32_t now, uint32_t limit) {
  uint32_t delay = DelayAfter(f.count), since = now - f.lastTick;
  if (delay > limit) delay = limit;
  return since < delay ? delay - since : 0;
}

void ForgetQuietCommon(uint32_t now) {
  if (common.count && uint32_t(now - common.lastTick) > COMMON_FORGET_TICKS) common = Failure{};
}

bool InUse(const Failure& e, uint32_t now) {
  return e.count > 0 || (e.refused > 0 && uint32_t(now - e.lastSeen) < REFUSAL_MEMORY_TICKS);
}

Failure* FindFailure(uint32_t a, uint32_t now) {
  for (Failure& e : failures)
    if (e.address == a && InUse(e, now)) return &e;
  return nullptr;
}

// The entry of an address, made when there is none: a free one, else the one that has not asked
// for the longest time.
Failure* FailureEntry(uint32_t a, uint32_t now) {
  if (Failure* f = FindFailure(a, now)) return f;
  Failure* f = &failures[0];
  for (Failure& e : failures) {
    if (!InUse(e, now)) {
      f = &e;
      break;
    }
    if (uint32_t(now - e.lastSeen) > uint32_t(now - f->lastSeen)) f = &e;
  }
  *f = Failure{a, 0, now, now, 0};
  return f;
}

bool Trusted(uint32_t a) {
  for (uint32_t t : trusted)
    if (t && t == a) return true;
  return false;
}

// Ticks until the budget of first tries has one again.
uint32_t FirstTryLeft(uint32_t now) {
  if (firstTryCount < FIRST_TRIES) return 0;
  uint32_t since = now - firstTryAt[firstTryNext];
  return since < FIRST_TRY_WINDOW ? FIRST_TRY_WINDOW - since : 0;
}

void TakeFirstTry(uint32_t now) {
  firstTryAt[firstTryNext] = now;
  firstTryNext = (firstTryNext + 1) % FIRST_TRIES;
  if (firstTryCount < FIRST_TRIES) ++firstTryCount;
}

bool RandomBytes(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

void HashWithSalt(const char* password, const uint8_t salt[16], uint8_t out[32]) {
  uint8_t block[32 + 16 + 64];
  size_t pl = strnlen(password, 63);
  memset(block, 0, 32);
  memcpy(block + 32, salt, 16);
  memcpy(block + 48, password, pl);
  Sha256(block + 32, int(16 + pl), out);
  for (int i = 1; i < HASH_ROUNDS; ++i) {
    memcpy(block, out, 32);
    Sha256(block, int(48 + pl), out);
  }
  memset(block, 0, sizeof block);
}

void ToHex(const uint8_t* bytes, int n, char* out) {
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < n; ++i) out[2 * i] = digits[bytes[i] >> 4], out[2 * i + 1] = digits[bytes[i] & 15];
  out[2 * n] = 0;
}

bool FromHex(const char* text, int n, uint8_t* out) {
  for (int i = 0; i < 2 * n; ++i) {
    char c = text[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    if (i & 1) out[i / 2] = uint8_t(out[i / 2] << 4 | v);
    else out[i / 2] = uint8_t(v);
  }
  return true;
}

uint32_t AddressWord(const uint8_t a[4]) { return uint32_t(a[0]) << 24 | a[1] << 16 | a[2] << 8 | a[3]; }

bool Expired(const Session& s, uint32_t now) {
  return uint32_t(now - s.lastUse) > sessionTimeoutSeconds * TICKS_PER_SECOND;
}

// The value of the session cookie in a Cookie header line, "" when there is none.
void CookieToken(const char* value, const char* end, char token[33]) {
  token[0] = 0;
  size_t nameLength = strlen(HTTP_SESSION_COOKIE);
  const char* p = value;
  while (p < end && *p != '\r' && *p != '\n') {
    while (p < end && (*p == ' ' || *p == ';')) ++p;
    const char* itemEnd = p;
    while (itemEnd < end && *itemEnd != ';' && *itemEnd != '\r' && *itemEnd != '\n') ++itemEnd;
    if (size_t(itemEnd - p) == nameLength + 1 + 32 && strncmp(p, HTTP_SESSION_COOKIE, nameLength) == 0 &&
        p[nameLength] == '=') {
      memcpy(token, p + nameLength + 1, 32);
      token[32] = 0;
      return;
    }
    p = itemEnd;
  }
}

bool SameToken(const char* a, const char* b) {
  uint8_t diff = 0;
  for (int i = 0; i < 32; ++i) diff |= uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

// The value of a header line within the head (not the body), and its end.
const char* HeaderValue(const char* name, const char* head, int length, const char** valueEnd) {
  const char* v = HttpSrv_FindHeaderValue(name, head, length);
  if (!v) return nullptr;
  const char* e = v;
  while (e < head + length && *e != '\r' && *e != '\n') ++e;
  while (e > v && (e[-1] == ' ' || e[-1] == '\t')) --e;
  *valueEnd = e;
  return v;
}

bool Equals(const char* v, const char* e, const char* text) {
  size_t n = strlen(text);
  return size_t(e - v) == n && strncmp(v, text, n) == 0;
}

// Whether host (with its port) names this server: one of its own names (what keeps a rebound DNS
// name out), and a port. The port the browser used may differ from the one the connection came in
// on (an ssh tunnel, a forwarded port), so any port is taken; with samePort only the one the
// connection came in on.
bool OwnHost(const tHttpReq* conn, const char* v, const char* e, bool samePort = false) {
  const char* colon = nullptr;
  for (const char* p = v; p < e; ++p)
    if (*p == ':') colon = p;
  const char* hostEnd = colon ? colon : e;
  if (colon) {
    unsigned port = 0;
    int digits = 0;
    for (const char* p = colon + 1; p < e; ++p, ++digits) {
      if (*p < '0' || *p > '9' || digits >= 5) return false;
      port = port * 10 + unsigned(*p - '0');
    }
    if (digits == 0 || port < 1 || port > 65535) return false;
    if (samePort && port != HttpSrv_ConnectionPort(conn)) return false;
  }
  return HttpSrv_NamesThisServer(conn, v, int(hostEnd - v)) != 0;
}

}  // namespace

int HttpSrv_MakePasswordHash(const char* password, char* out, int size) {
  if (!password || !out || size < 3 + 32 + 1 + 64 + 1) return 0;
  if (!*password || strlen(password) > 15) return 0;   // the login form posts at most 15 characters
  uint8_t salt[16], hash[32];
  if (!RandomBytes(salt, sizeof salt)) return 0;
  HashWithSalt(password, salt, hash);
  memcpy(out, "s1$", 3);
  ToHex(salt, 16, out + 3);
  out[35] = '$';
  ToHex(hash, 32, out + 36);
  memset(hash, 0, sizeof hash);
  return 100;
}

int HttpSrv_SetPasswordHash(int which, const char* stored) {
  if (which < 0 || which > 1) return 0;
  StoredPassword& p = passwords[which];
  p.set = 0;
  if (!stored || strlen(stored) != 100 || strncmp(stored, "s1$", 3) != 0 || stored[35] != '$') return 0;
  if (!FromHex(stored + 3, 16, p.salt) || !FromHex(stored + 36, 32, p.hash)) return 0;
  p.set = 1;
  return 1;
}

int HttpSrv_SetPassword(int which, const char* password) {
  if (which < 0 || which > 1) return 0;
  if (!password || !*password) return passwords[which].set = 0, 1;
  char stored[101];
  if (!HttpSrv_MakePasswordHash(password, stored, sizeof stored)) return 0;
  int ok = HttpSrv_SetPasswordHash(which, stored);
  memset(stored, 0, sizeof stored);
  return ok;
}

int HttpSrv_PasswordConfigured() { return passwords[0].set || passwords[1].set; }

int HttpSrv_CheckPassword(const char* typed) {
  if (!typed) return 0;
  ++comparisons;
  int match = 0;
  for (const StoredPassword& p : passwords) {
    if (!p.set) continue;
    uint8_t hash[32];
    HashWithSalt(typed, p.salt, hash);
    uint8_t diff = 0;
    for (int i = 0; i < 32; ++i) diff |= uint8_t(hash[i] ^ p.hash[i]);
    match |= diff == 0;
  }
  return match;
}

int HttpSrv_PasswordComparisons() { return comparisons; }

void HttpSrv_ClearSessions() {
  memset(sessions, 0, sizeof sessions);
  memset(failures, 0, sizeof failures);
  memset(trusted, 0, sizeof trusted);
  common = Failure{};
  firstTryCount = firstTryNext = 0;
}

void HttpSrv_SetSessionTimeout(uint32_t seconds) {
  sessionTimeoutSeconds = seconds < 1 ? 1 : seconds > 86400 ? 86400 : seconds;
}

uint32_t HttpSrv_Now() { return HttpSrv_ServerClock(); }

void HttpSrv_ApplySession(tHttpReq* conn, const char* head, int length) {
  conn->loggedIn = 0;
  conn->loginState = 0;
  const char* e;
  const char* v = HeaderValue("Cookie", head, length, &e);
  if (!v) return;
  char token[33];
  CookieToken(v, e, token);
  if (!token[0]) return;
  uint32_t now = HttpSrv_Now();
  for (Session& s : sessions) {
    if (!s.token[0] || !SameToken(s.token, token)) continue;
    if (Expired(s, now)) {
      memset(&s, 0, sizeof s);
      return;
    }
    s.lastUse = now;
    conn->loggedIn = 1;
    conn->loginState = 1;
    memcpy(conn->sessionToken, s.token, 33);
    memcpy(conn->pageToken, s.pageToken, 33);
    return;
  }
}

int HttpSrv_StartSession(tHttpReq* conn) {
  uint8_t raw[16], page[16];
  if (!RandomBytes(raw, sizeof raw) || !RandomBytes(page, sizeof page)) return 0;
  uint32_t now = HttpSrv_Now();
  Session* slot = nullptr;
  for (Session& s : sessions)
    if (!s.token[0] || Expired(s, now)) {
      slot = &s;
      break;
    }
  if (!slot) {   // the least recently used session makes room
    slot = &sessions[0];
    for (Session& s : sessions)
      if (uint32_t(now - s.lastUse) > uint32_t(now - slot->lastUse)) slot = &s;
  }
  ToHex(raw, 16, slot->token);
  ToHex(page, 16, slot->pageToken);
  slot->lastUse = now;
  memcpy(conn->sessionToken, slot->token, 33);
  memcpy(conn->pageToken, slot->pageToken, 33);
  conn->pageTokenValid = 0;   // a form posted with the password carries none
  conn->cookieAction = 1;
  conn->loggedIn = 1;
  conn->loginState = 1;
  return 1;
}

void HttpSrv_EndSession(tHttpReq* conn) {
  if (conn->loggedIn)
    for (Session& s : sessions)
      if (s.token[0] && SameToken(s.token, conn->sessionToken)) memset(&s, 0, sizeof s);
  conn->loggedIn = 0;
  conn->loginState = 0;
  conn->sessionToken[0] = 0;
  conn->pageToken[0] = 0;
  conn->pageTokenValid = 0;
  conn->cookieAction = 2;
}

void HttpSrv_CheckPageToken(tHttpReq* conn, const char* target, const char* end) {
  conn->pageTokenValid = 0;
  if (!conn->loggedIn || strlen(conn->pageToken) != 32) return;
  const char* p = target;
  while (p < end && *p != '?' && *p != ' ') ++p;
  if (p >= end || *p != '?') return;
  for (++p; p < end && *p != ' ' && *p != '#';) {
    const char* pairEnd = p;
    while (pairEnd < end && *pairEnd != '&' && *pairEnd != ' ' && *pairEnd != '#') ++pairEnd;
    if (pairEnd - p == 6 + 32 && strncmp(p, "token=", 6) == 0 && SameToken(p + 6, conn->pageToken)) {
      conn->pageTokenValid = 1;
      return;
    }
    if (pairEnd >= end || *pairEnd != '&') return;
    p = pairEnd + 1;
  }
}

int HttpSrv_RefuseWithoutPageToken(tHttpReq* conn) {
  if (conn->pageTokenValid) return 0;
  return HttpSrv_SendErrorPageAndClose(conn, 9,
                                       "<body><h1>403 Forbidden</h1><p>This request did not come from a page of this "
                                       "server (it carries no page token of your login): reload the page and try "
                                       "again.</p></body>");
}

void HttpSrv_AppendTokenAction(char** cursor, const char* end, const tHttpReq* conn, const char* target) {
  bool token = conn && conn->loggedIn == 1 && conn->pageToken[0];
  if (!token && !*target) return;
  HttpSrv_AppendPrintf(cursor, end, " action=\"%s%s%s\"", target, token ? "?token=" : "", token ? conn->pageToken : "");
}

int HttpSrv_SessionCount() {
  int n = 0;
  uint32_t now = HttpSrv_Now();
  for (const Session& s : sessions) n += s.token[0] && !Expired(s, now);
  return n;
}

uint32_t HttpSrv_NoteLoginFailure(const uint8_t address[4], int compared) {
  uint32_t a = AddressWord(address), now = HttpSrv_Now();
  Failure* f = FailureEntry(a, now);
  bool repeater = f->count > 0;
  if (f->count < 30) ++f->count;
  f->lastTick = f->lastSeen = now;
  f->refused = 0;
  // The failed first tries of new addresses are kept apart from the repeaters' common turn.
  if (compared && repeater) {
    ForgetQuietCommon(now);
    if (common.count < 30) ++common.count;
    common.lastTick = now;
  }
  return DelayAfter(f->count);
}

void HttpSrv_NoteLoginSuccess(const uint8_t address[4]) {
  uint32_t a = AddressWord(address);
  for (Failure& e : failures)
    if (e.address == a) e = Failure{};
  int at = 7;
  for (int i = 0; i < 8; ++i)
    if (trusted[i] == a) at = i;
  memmove(trusted + 1, trusted, sizeof trusted[0] * size_t(at));
  trusted[0] = a;
}

uint32_t HttpSrv_LoginDelayLeft(const uint8_t address[4]) {
  uint32_t now = HttpSrv_Now();
  const Failure* f = FindFailure(AddressWord(address), now);
  return f && f->count ? LeftOf(*f, now, UINT32_MAX) : 0;
}

uint32_t HttpSrv_LoginTurnLeft() {
  uint32_t now = HttpSrv_Now();
  ForgetQuietCommon(now);
  return LeftOf(common, now, TURN_LIMIT_TICKS);
}

uint32_t HttpSrv_LoginTurn(const uint8_t address[4], int* reason) {
  uint32_t a = AddressWord(address), now = HttpSrv_Now();
  if (reason) *reason = 0;
  Failure* f = FindFailure(a, now);
  if (f) f->lastSeen = now;
  uint32_t own = f && f->count ? LeftOf(*f, now, UINT32_MAX) : 0, wait = own;
  int why = own ? 1 : 0;
  bool repeater = f && f->count > 0, trustedAddress = Trusted(a);
  if (!trustedAddress) {
    uint32_t turn = repeater ? HttpSrv_LoginTurnLeft() : FirstTryLeft(now);
    if (turn > wait) wait = turn, why = 2;
  }
  if (!wait) {
    if (!repeater && !trustedAddress) TakeFirstTry(now);
    return 0;
  }
  if (!repeater && !trustedAddress) {   // a new address refused its first try
    f = FailureEntry(a, now);
    f->lastSeen = now;
    if (++f->refused >= NEW_ADDRESS_REFUSALS) f->count = 1, f->lastTick = now, f->refused = 0;
  }
  if (reason) *reason = why;
  return wait;
}

int HttpSrv_LoginFailureState(const uint8_t address[4]) {
  const Failure* f = FindFailure(AddressWord(address), HttpSrv_Now());
  return f && f->count ? -1 : 0;
}

int HttpSrv_CheckRequestSource(tHttpReq* conn, const char* head, int length) {
  const char* e;
  const char* host = HeaderValue("Host", head, length, &e);
  if (host && !OwnHost(conn, host, e)) return 421;
  // A browser names the page a request comes from: its Origin (sent with a POST or a script's
  // request, not with an image) and Sec-Fetch-Site, which tells a page of another port of the same
  // host ("same-site") from the terminal's own pages ("same-origin") and from a typed address
  // ("none"). A client that sends neither is no page in a browser.
  conn->foreignPage = 0;
  // The page's origin must be the server as the browser reaches it: the Host it names, port and all
  // (a page of another port of this host is another page); without Host the port came in on.
  const char* hostEnd = e;
  const char* origin = HeaderValue("Origin", head, length, &e);
  if (origin) {
    bool own = e - origin >= 8 && strncmp(origin, "http://", 7) == 0;
    if (own && host) own = OwnHost(conn, origin + 7, e) && size_t(e - origin - 7) == size_t(hostEnd - host) &&
                           strncmp(origin + 7, host, size_t(hostEnd - host)) == 0;
    else if (own) own = OwnHost(conn, origin + 7, e, true);
    if (!own) conn->foreignPage = 1;
  }
  const char* site = HeaderValue("Sec-Fetch-Site", head, length, &e);
  if (site && (Equals(site, e, "same-site") || Equals(site, e, "cross-site"))) conn->foreignPage = 1;
  // What changes something refuses such a page: a POST here, a remote-control action or a debugger
  // command where it is recognised (HttpSrv_RefuseForeignPage).
  if (conn->method == 1 && conn->foreignPage) return 403;
  return 0;
}

int HttpSrv_RefuseForeignPage(tHttpReq* conn) {
  if (!conn->foreignPage) return 0;
  HttpSrv_SendErrorAndClose(conn, 9);
  return 1;
}

int HttpSrv_AnswerLoginRequired(tHttpReq* conn) {
  const char* text = HttpSrv_PasswordConfigured()
                         ? "<body><h1>403 Forbidden</h1><p>Log in with the password first "
                           "(<a href=\"/setup.htm\">setup page</a>).</p></body>"
                         : "<body><h1>403 Forbidden</h1><p>No web server password is set: set one in the "
                           "tool's settings (Web server), or start terminal_harness with --web-password.</p></body>";
  return HttpSrv_SendErrorPageAndClose(conn, 9, text);
}

const char* HttpSrv_SessionHead(tHttpReq* conn, const char* head) {
  if (!conn->cookieAction || !head) return head;
  const char* blank = strstr(head, "\r\n\r\n");
  if (!blank) return head;
  char* buffer = const_cast<char*>(HttpSrv_NextHeaderBuffer());
  int keep = int(blank - head);
  if (keep > 300) return head;
  if (conn->cookieAction == 1)
    snprintf(buffer, 513, "%.*s\r\nSet-Cookie: %s=%s; Path=/; HttpOnly; SameSite=Strict\r\n\r\n", keep, head,
             HTTP_SESSION_COOKIE, conn->sessionToken);
  else
    snprintf(buffer, 513, "%.*s\r\nSet-Cookie: %s=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict\r\n\r\n", keep,
             head, HTTP_SESSION_COOKIE);
  conn->cookieAction = 0;
  return buffer;
}

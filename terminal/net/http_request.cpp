/*
 * Collects the bytes of an HTTP connection, parses the request and leaves a ready answer in the
 * connection record. HttpSrv_OnReceive gathers bytes in the record's head buffer up to the empty
 * line, HttpSrv_ParseRequestHead splits them into method, path, query and headers and applies the
 * session and source checks, and Dispatch passes the request to the GET or POST handler.
 * conn->state decides how the next bytes are taken, and HTTP_RESPONSE_READY marks an answer whose
 * head and body are set. A parser result of 0 means that an answer has already been prepared, so
 * the caller must stop. Built heads lie in a shared ring of buffers and are overwritten after some
 * further heads.
 */
#include "terminal/net/http_request.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "terminal/net/bmp_screenshot.h"
#include "terminal/net/http_login.h"
#include "terminal/net/http_pages.h"
#include "terminal/net/net_helpers.h"
#include "terminal/net/web_server.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"

// The blank belongs to each text, so "GETX /" does not pass as GET.
const KeywordTableEntry HttpMethods[] = {
    {"GET ", 0}, {"POST ", 1}, {"PUT ", 2}, {"DELETE ", 4}, {"OPTIONS ", 5}, {nullptr, 0},
};

// Each text starts with the line break before the header and ends with its colon. A match is
// therefore possible only at the start of a line, and "Accept:" cannot match "Accept-Language:".
const KeywordTableEntry HttpHeaderLines[] = {
    {"\r\nHOST:", 1},          {"\r\nUser-Agent:", 2},      {"\r\nAccept:", 3},
    {"\r\nAccept-Language:", 4}, {"\r\nAccept-Encoding:", 5}, {"\r\nDNT:", 6},
    {"\r\nConnection:", 7},    {"\r\nReferer:", 8},         {"\r\nContent-Type:", 9},
    {"\r\nContent-Length:", 10}, {"\r\nContent-Disposition:", 11},
    {"\r\nAccess-Control-Allow-Origin:", 12}, {nullptr, 0},
};

const KeywordTableEntry HttpHeaderNames[] = {
    {"HOST", 1},       {"User-Agent", 2},   {"Accept", 3},         {"Accept-Language", 4},
    {"Accept-Encoding", 5}, {"DNT", 6},     {"Connection", 7},     {"Referer", 8},
    {"Content-Type", 9}, {"Content-Length", 10}, {"Content-Disposition", 11}, {nullptr, 0},
};

// Searches by prefix take the first row that fits, so a longer text must stand before its own
// beginning: "text/html; charset=ISO-8859-1" gives 0x4, and a bare "text/html" gives 0x8. The
// values are single bits because HttpSrv_ParseAcceptList combines them.
const KeywordTableEntry HttpContentTypes[] = {
    {"text/html; charset=ISO-8859-1", 0x4},
    {"text/html", 0x8},
    {"text/plain", 0x2},
    {"text", 0x1},
    {"image/x-icon", 0x40},
    {"image/bmp", 0x20},
    {"image", 0x10},
    {"video", 0x80},
    {"audio/x-wav", 0x200},
    {"audio", 0x100},
    {"application/x-www-form-urlencoded", 0x1000},
    {"application/json", 0x2000},
    {"application/octet-stream", 0x4000},
    {"application/xhtml", 0x8000},
    {"application/xml", 0x100000},
    {"application", 0x800},
    {"multipart/form-data", 0x10000},
    {"multipart", 0x20000},
    {"message", 0x40000},
    {"text/xml; charset=utf-8", 0x200000},
    {"text/xml", 0x100000},
    {nullptr, 0},
};

const KeywordTableEntry HttpConnectionOptions[] = {{"keep-alive", 1}, {"Close", 2}, {"Upgrade", 3}, {nullptr, 0}};

// Pages may be framed by the terminal's own pages only: a page of another site cannot show them
// under its own controls and have the user click them.
#define HTTP_FRAME_LINES "X-Frame-Options: SAMEORIGIN\r\nContent-Security-Policy: frame-ancestors 'self'\r\n"
// Dispatch sets this head before it calls a handler and later compares the pointer to see whether
// the handler chose another one. A copy of the text would not pass that comparison.
const char* const HttpPageHead =
    "HTTP/1.0 200 OK\r\nContent-Type:text/html; charset=ISO-8859-1\r\n" HTTP_FRAME_LINES "\r\n";
const char* const HttpIconHead = "HTTP/1.0 200 OK\r\nContent-Type:image/x-icon\r\n\r\n";
const char* const HttpPlainTextHead = "HTTP/1.0 200 OK\r\nContent-Type:text/plain\r\n\r\n";
const char* const HttpXmlHead = "HTTP/1.0 200 OK\r\nContent-Type:text/xml; charset=utf-8\r\n\r\n";
const char* const HttpJsonHead = "HTTP/1.0 200 OK\r\nContent-Type:application/json\r\n\r\n";
// Ends with one line break and no empty line, so it can be passed as `extra` to
// HttpSrv_BuildResponseHead.
const char* const HttpAllowOriginLine = "Access-Control-Allow-Origin: *\r\n";

namespace {

// Callers use the position in this table, not the HTTP code: index 7 gives "400 Bad Request".
// Inserting a row in the middle would shift the constants below and the literal 14 in
// HttpSrv_RetryLaterHead.
const char* const statusTexts[19] = {
    "200 OK", "201 Created", "202 Accepted", "204 No Content", "301 Moved Permanently", "302 Moved Temporarily",
    "304 Not Modified", "400 Bad Request", "401 Unauthorized", "403 Forbidden", "404 Not Found",
    "500 Internal Server Error", "501 Not Implemented", "502 Bad Gateway", "503 Service Unavailable",
    "504 Server Timeout", "507 Insufficient Storage", "", "421 Misdirected Request",
};

constexpr int STATUS_OK = 0, STATUS_BAD_REQUEST = 7, STATUS_NOT_FOUND = 10, STATUS_INTERNAL_ERROR = 11,
              STATUS_NOT_IMPLEMENTED = 12, STATUS_FORBIDDEN = 9, STATUS_INSUFFICIENT_STORAGE = 16,
              STATUS_MISDIRECTED = 18;
constexpr uint32_t CT_MULTIPART_FORM = 0x10000;
constexpr uint32_t TICKS_PER_SECOND = 40000;

// Storage for built heads, used in turn. The count must stay a power of two because
// HttpSrv_NextHeaderBuffer wraps with a mask, and 513 is repeated as the size limit where heads
// are written.
char headBuffers[8][513];
int headRing;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The text must end in a zero or be at least as long as the prefix. A text that ends early is no
// match, and an empty prefix matches everything.
bool StartsWith(const char* text, const char* prefix, bool noCase) {
  for (; *prefix; ++text, ++prefix) {
    if (!*text) return false;
    if (noCase ? Lower(*text) != Lower(*prefix) : *text != *prefix) return false;
  }
  return true;
}

// Searches a byte range, so zero bytes inside it do not stop the search. A match must end at or
// before `to`, which is why callers that want the line break at headEnd pass headEnd + 2.
const char* FindBytes(const char* from, const char* to, const char* what) {
  size_t len = strlen(what);
  for (const char* p = from; p + len <= to; ++p)
    if (memcmp(p, what, len) == 0) return p;
  return nullptr;
}

// Tries two forms. First the table text must be a prefix at the cursor; failing that, a quoted
// word must equal a table text completely. The cursor moves past the match, and past the closing
// quote if there is one; without a match it stays where it was and the result is 0.
int32_t Lookup(const char** cursor, const KeywordTableEntry* table, bool noCase) {
  if (!cursor || !*cursor || !table) return 0;
  for (const KeywordTableEntry* e = table; e->text; ++e) {
    if (StartsWith(*cursor, e->text, noCase)) {
      *cursor += strlen(e->text);
      return e->value;
    }
  }
  if (**cursor != '"') return 0;
  const char* start = *cursor + 1;
  const char* end = start;
  while (*end && *end != '"' && end - start < 255) ++end;
  size_t len = size_t(end - start);
  for (const KeywordTableEntry* e = table; e->text; ++e) {
    // Inside quotes the whole word counts, so "text" in quotes does not match the row "text/html"
    // and the reverse fails too.
    if (strlen(e->text) != len) continue;
    bool same = true;
    for (size_t i = 0; i < len && same; ++i) same = noCase ? Lower(start[i]) == Lower(e->text[i]) : start[i] == e->text[i];
    if (same) {
      *cursor = *end == '"' ? end + 1 : end;
      return e->value;
    }
  }
  return 0;
}

// Decodes into at most `capacity` bytes; the bytes written through *written.
int UrlDecodeCounted(const char* s, char* d, int capacity, char separator, char terminator, int* written) {
  // Source and output positions are kept apart because an escape takes three characters and yields
  // one: "a%20b+c" consumes 7 and writes the 5 characters "a b c". The source count is returned so
  // that the caller can go on from there.
  int used = 0, w = 0;
  while (s[used] && s[used] != separator && s[used] != terminator && w < capacity) {
    char c = s[used];
    if (c == '%') {
      const char* p = s + used + 1;
      int v = HttpSrv_ParseHexDigits(2, &p);
      if (v < 0) {
        ++used;   // a lone '%' is dropped
        continue;
      }
      used += 3;
      // %00 is consumed but writes nothing, since a zero in the output would end the decoded text
      // early.
      if (v) d[w++] = char(v);
      continue;
    }
    d[w++] = c == '+' ? ' ' : c;
    ++used;
  }
  // A full output gets no terminating zero, so callers keep a byte beyond `capacity` and set it
  // themselves.
  if (w < capacity) d[w] = 0;
  *written = w;
  return used;
}

// Turns the query into zero-terminated "name=value" entries with an empty entry at the end, the
// form HttpSrv_FindQueryValue walks. For "a=1&b=2" the buffer holds "a=1", zero, "b=2", zero,
// zero, and n_query_pairs is 2.
void DecodeQuery(tHttpReq* conn, const char* src) {
  char* q = conn->queries;
  int used = 0;
  char separator = '=';
  // A '#' ends the query. The limit of 253 applies to decoded bytes and leaves room for the zeros
  // written after the loop.
  while (*src && *src != '#' && used < 253) {
    if (*src == '=') {
      q[used++] = '=';
      ++conn->n_query_pairs;
      // Within a value only '&' separates, so a further '=' there is plain text; after '&' the
      // next '=' ends the name again.
      separator = '&';
      ++src;
    } else if (*src == '&') {
      q[used++] = 0;
      separator = '=';
      ++src;
    }
    int written = 0;
    int consumed = UrlDecodeCounted(src, q + used, 253 - used, separator, '#', &written);
    if (consumed == 0) break;
    src += consumed;
    used += written;
  }
  q[used] = 0;
  if (used + 1 < int(sizeof conn->queries)) q[used + 1] = 0;
}

// Looks at the decoded entries, so it also finds dots that were sent as %2e, which the search of
// the raw request line does not see.
bool QueryHoldsDotDot(const tHttpReq* conn) {
  for (const char* e = conn->queries; *e && e < conn->queries + sizeof conn->queries; e += strlen(e) + 1)
    if (strstr(e, "..")) return true;
  return false;
}

// The built-in 16 x 16 icon: 24-bit colour, an AND mask, 894 bytes.
const uint8_t* FavIcon(int* size) {
  // Built on the first call and kept, so the returned pointer stays valid after the answer is
  // prepared. The size is the sum of the parts written below: 22 + 40 + 16 * 16 * 3 + 64 = 894.
  static uint8_t icon[894];
  static bool made;
  if (!made) {
    uint8_t* p = icon;
    const uint8_t dir[22] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 24, 0, 0x68, 0x03, 0, 0, 22, 0, 0, 0};
    memcpy(p, dir, sizeof dir);
    p += sizeof dir;
    BMP_PutU32LE(p, 40);
    BMP_PutU32LE(p + 4, 16);
    BMP_PutU32LE(p + 8, 32);   // image and mask
    BMP_PutU16LE(p + 12, 1);
    BMP_PutU16LE(p + 14, 24);
    BMP_PutU32LE(p + 20, 768 + 64);
    p += 40;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        bool frame = x == 0 || y == 0 || x == 15 || y == 15;
        bool screen = x >= 3 && x <= 12 && y >= 5 && y <= 12;
        *p++ = frame ? 0x40 : screen ? 0xE0 : 0x30;   // blue
        *p++ = frame ? 0x40 : screen ? 0xB0 : 0x30;   // green
        *p++ = frame ? 0x40 : screen ? 0x20 : 0x30;   // red
      }
    }
    // One mask bit per pixel, each row padded to 4 bytes, makes 16 * 4 = 64 bytes. Zero bits leave
    // every pixel opaque.
    memset(p, 0, 64);
    made = true;
  }
  *size = int(sizeof icon);
  return icon;
}

int AnswerScreenshot(tHttpReq* conn, const char* name) {
  // The display size is read and the picture written inside one critical region, so the buffer is
  // sized for the same dimensions that are then drawn.
  EnterCriticalRegion(10);
  int w = LcdState.width, h = LcdState.height;
  // Two bytes per pixel plus 65536 to spare: a 320 x 240 display asks for 153600 + 65536 = 219136
  // bytes.
  HttpSrv_EnsureResponseBuffer(conn, uint32_t(w) * uint32_t(h) * 2 + 65536);
  // The character after "screen1" tells the two names apart: it is '6' in screen16.bmp and '.' in
  // screen1.bmp.
  int mode = name[7] == '6' ? 2 : 1;
  int32_t size = conn->responseBuffer
                     ? BMP_WriteScreenshot(conn->responseBuffer, int32_t(conn->responseBufferSize), 0, mode, h, w, 0)
                     : 0;
  LeaveCriticalRegion(10);
  // No buffer or no picture gives 0, which Dispatch answers with the not-found page.
  if (size <= 0) return 0;
  conn->bodyCursor = conn->responseBuffer;
  conn->bodyLength = size;
  conn->responseHead = HttpSrv_BuildResponseHead(STATUS_OK, nullptr, HttpSrv_ContentTypeOfFile(name), size);
  return 1;
}

// Returns -1 when no template has this name, so that the handlers go on to their other pages. The
// response buffer must have been provided before the call, because the expanded text is written
// there.
int AnswerTemplate(tHttpReq* conn, const char* name) {
  const char* text = HttpSrv_FindTemplate(name, conn->clientVariant);
  if (!text) return -1;
  int n = HttpSrv_ExpandTemplate(conn, text, reinterpret_cast<char*>(conn->responseBuffer),
                                 int(conn->responseBufferSize));
  conn->bodyCursor = conn->responseBuffer;
  conn->bodyLength = n;
  return 1;
}

void LogRequest(tHttpReq* conn) {
  // A count of 0 suppresses the message; 2 marks the last one shown, which is followed by the
  // notice that no more will come.
  int count = HttpSrv_CountInfoMessage(conn->server);
  if (!count) return;
  const uint8_t* a = conn->client_ip;
  LogMessage(LOG_INFO, "HTTP-Server: %d.%d.%d.%d requested \"%s\" .", a[0], a[1], a[2], a[3], conn->path);
  if (count == 2) LogMessage(LOG_INFO, "HTTP-Server: Won't show more info-messages now.");
}

// HttpSrv_AnswerNotFound sets the ready state itself, so both branches leave an answer to send.
void AnswerFound(tHttpReq* conn, int found, const char* how) {
  if (found) conn->state = HTTP_RESPONSE_READY;
  else HttpSrv_AnswerNotFound(conn, how);
}

// A POST whose Content-Length promises body bytes not yet received waits for them (within the head
// buffer); 0 when it is complete.
bool PostBodyMissing(const tHttpReq* conn) {
  if (conn->method != 1 || !conn->body || conn->contentLength <= 0) return false;
  // With 300 bytes received and the body starting at offset 200, 100 body bytes are there; a
  // Content-Length of 150 keeps the request waiting.
  int have = conn->headLength - int(conn->body - conn->head);
  return have < conn->contentLength && conn->headLength < HTTP_HEAD_SIZE;
}

// A posted form (of the types whose fields are read) that carries the login password field.
bool PostCarriesPassword(const tHttpReq* conn) {
  // These are the four content types whose fields HttpSrv_HandlePost applies. Both lists must stay
  // alike, or a password could be applied without having taken its login turn in Dispatch.
  uint32_t type = conn->contentType;
  if (!conn->body || !(type == 0x1 || type == 0x2 || type == 0x800 || type == 0x1000)) return false;
  const char* end = conn->head + conn->headLength;
  static const char field[] = "password1=";
  // The name counts only at the start of a field, so "oldpassword1=" is not taken for it. The end
  // of the received bytes limits the search, not Content-Length.
  for (const char* p = conn->body; p + sizeof field - 1 <= end; ++p)
    if ((p == conn->body || p[-1] == '&' || p[-1] == '\n') && memcmp(p, field, sizeof field - 1) == 0) return true;
  return false;
}

void Dispatch(tHttpReq* conn) {
  if (conn->method == 0) {
    conn->requestComplete = 1;
    // Set before the handler runs, so that a handler which needs another head can simply replace
    // it.
    conn->responseHead = HttpPageHead;
    AnswerFound(conn, HttpSrv_HandleGet(conn), "GET");
  } else if (conn->method == 1) {
    // An upload still missing parts gets no answer yet; HttpSrv_OnReceive calls again once the
    // multipart parser has set requestComplete.
    if (conn->contentType == CT_MULTIPART_FORM && !conn->requestComplete) return;
    // A password is compared only when neither the address's own delay after failed logins nor the
    // pace of comparisons holds it back; otherwise it is refused at once, with the time to try
    // again, and its record is free for others right away.
    conn->loginGranted = 0;
    conn->loginRetryAfter = 0;
    conn->loginRefusal = 0;
    if (PostCarriesPassword(conn) && HttpSrv_PasswordConfigured()) {
      int reason = 0;
      uint32_t wait = HttpSrv_LoginTurn(conn->client_ip, &reason);
      if (wait) {
        // Rounds up to whole seconds, so that a client which waits as told does not come too
        // early: 1 tick gives 1 second, 40001 ticks give 2.
        conn->loginRetryAfter = int32_t((wait + TICKS_PER_SECOND - 1) / TICKS_PER_SECOND);
        conn->loginRefusal = uint8_t(reason);
      } else {
        conn->loginGranted = 1;
      }
    }
    bool upload = conn->contentType == CT_MULTIPART_FORM;
    conn->responseHead = HttpPageHead;
    AnswerFound(conn, HttpSrv_HandlePost(conn), upload ? "POST multipart" : "POST");
    // A refused file name makes the answer a refusal, a file that could not be stored a failure, each
    // with the page that tells why.
    if (upload && conn->uploadRefused && conn->responseHead == HttpPageHead)
      conn->responseHead = HttpSrv_BuildErrorHead(STATUS_BAD_REQUEST, conn->bodyLength);
    // Each replacement needs the head to be still the standard page head, so the first one wins: a
    // refused file name outranks a storage failure, and a 404 or a handler's own head stays as it
    // is.
    if (upload && conn->uploadFailed && conn->responseHead == HttpPageHead)
      conn->responseHead = HttpSrv_BuildErrorHead(STATUS_INSUFFICIENT_STORAGE, conn->bodyLength);
    if (conn->loginRetryAfter > 0 && conn->responseHead == HttpPageHead)
      conn->responseHead = HttpSrv_RetryLaterHead(conn->loginRetryAfter, conn->bodyLength);
    // Comes last because it receives the head finally chosen by the steps above.
    conn->responseHead = HttpSrv_SessionHead(conn, conn->responseHead);
  } else {
    HttpSrv_SendErrorAndClose(conn, STATUS_NOT_IMPLEMENTED);
  }
}

// The posted fields in their order. Applying (`apply`): the password and the periodic-update box for
// every client, the others for a logged-in one; an unknown name ends the list with its message. Else
// only looks: 1 when a field would change something that needs the login (any but the password, the
// periodic-update box and the Login button).
int WalkFormFields(tHttpReq* conn, const char* fields, const char* end, uint32_t type, bool apply) {
  const char* p = fields;
  // A control character, a blank or the end of the body ends the list.
  while (p < end && uint8_t(*p) > ' ') {
    int32_t code = HttpSrv_LookupFormField(&p);
    if (!code) {
      if (!apply) return 0;
      char rest[41];
      int i = 0;
      while (i < 40 && p[i] && p[i] != '\r' && p[i] != '\n') rest[i] = p[i], ++i;
      rest[i] = 0;
      snprintf(conn->error_msg, sizeof conn->error_msg, "Unknown token: %s", rest);
      return 0;
    }
    if (*p != '=') continue;
    ++p;
    // Code 7 depends on its value: one that starts with "Logout" counts as a change that needs the
    // login, any other value does not.
    if (!apply && !(code == 2 || code == 12 || (code == 7 && strncmp(p, "Logout", 6) != 0))) return 1;
    // loggedIn is tested anew for each field, so the order of the fields matters if applying one
    // of them changes it.
    if (apply && (code == 2 || code == 12 || conn->loggedIn)) HttpSrv_SetConfigValueFromString(conn, code, &p);
    // URL-encoded forms separate fields with '&', the other types with a line break. The search
    // starts where the value reader left the cursor and skips whatever it did not take.
    const char* next = type == 0x1000 ? static_cast<const char*>(memchr(p, '&', size_t(end - p)))
                                      : FindBytes(p, end, "\r\n");
    if (!next) break;
    p = next + (type == 0x1000 ? 1 : 2);
  }
  return 0;
}

// A head that could be read in more than one way, or not at all: a zero byte (a UTF-16 request) or a
// line feed without its carriage return. Such a request is refused at once rather than left to
// wait for an end it will never send.
bool MalformedHead(const char* head, int n) {
  // A line feed as the very first byte has no carriage return before it and counts as malformed. A
  // carriage return at the end is accepted, since its line feed may come with the next bytes.
  for (int i = 0; i < n; ++i)
    if (head[i] == 0 || (head[i] == '\n' && (i == 0 || head[i - 1] != '\r'))) return true;
  return false;
}

}  // namespace

// Compares whole segments between slashes of either kind: "/files/../x" gives 1, while
// "/files/a..b" gives 0. It decodes nothing, so callers pass the decoded path as well.
int HttpSrv_PathLeavesFolder(const char* path) {
  for (const char* segment = path; segment;) {
    const char* next = strpbrk(segment, "/\\");
    size_t n = next ? size_t(next - segment) : strlen(segment);
    if (n == 2 && segment[0] == '.' && segment[1] == '.') return 1;
    segment = next ? next + 1 : nullptr;
  }
  return 0;
}

// An index outside the table falls back to the text of the 500 status.
const char* HttpSrv_StatusText(int index) { return index >= 0 && index <= 18 ? statusTexts[index] : statusTexts[11]; }

void HttpSrv_OnReceive(tHttpReq* conn, const char* bytes, int n) {
  if (n <= 0 || conn->closeAfterAnswer) return;   // an error answer is on its way: the rest is ignored
  SetFaultLocation("KLVh", __LINE__);
  // Upload data goes straight to the multipart parser and not into the head buffer, so its size is
  // not bound by HTTP_HEAD_SIZE.
  if (conn->state == HTTP_RECEIVING_MULTIPART) {
    if (!HttpSrv_ParseMultipart(conn, bytes, n)) return (void)HttpSrv_SendErrorAndClose(conn, STATUS_BAD_REQUEST);
    if (conn->requestComplete) Dispatch(conn);
    return;
  }
  // Must be determined before the new bytes are added, because they may complete the body and the
  // test would then no longer show that the request was waiting.
  bool waitingForBody = conn->state == HTTP_HEAD_COMPLETE && PostBodyMissing(conn);
  if (conn->state != HTTP_FREE && conn->state != HTTP_RECEIVING_HEAD && !waitingForBody) {
    // Bytes after the request was handled. An answer that has started to go out is finished and the
    // connection then ends; one that has not is replaced by the refusal.
    if (conn->state == HTTP_RESPONSE_READY && conn->headSent == 0) HttpSrv_SendErrorAndClose(conn, STATUS_BAD_REQUEST);
    else conn->closeAfterAnswer = 1;
    return;
  }
  if (conn->state == HTTP_FREE) {
    conn->headLength = 0;
    conn->state = HTTP_RECEIVING_HEAD;
    conn->requestComplete = 0;
  }
  // The head and a form body share this buffer, so together they may take at most HTTP_HEAD_SIZE
  // bytes. The buffer needs one more byte for the zero that is written after them.
  if (n > HTTP_HEAD_SIZE - conn->headLength) return (void)HttpSrv_SendErrorAndClose(conn, STATUS_INTERNAL_ERROR);
  memcpy(conn->head + conn->headLength, bytes, size_t(n));
  conn->headLength += n;
  conn->head[conn->headLength] = 0;
  // The head has already been parsed and is not parsed again. conn->body stays valid because new
  // bytes are only appended behind it.
  if (waitingForBody) {
    if (!PostBodyMissing(conn)) Dispatch(conn);
    return;
  }
  // The head is complete at its empty line; a client that never sends it loses its record (a
  // deadline and newcomers, web_server.cpp).
  const char* headEnd = FindBytes(conn->head, conn->head + conn->headLength, "\r\n\r\n");
  // Before the empty line has arrived, everything counts as head; afterwards only the part up to
  // and including it is checked. A body may therefore hold zero bytes and bare line feeds.
  int headPart = headEnd ? int(headEnd - conn->head) + 4 : conn->headLength;
  if (MalformedHead(conn->head, headPart)) return (void)HttpSrv_SendErrorAndClose(conn, STATUS_BAD_REQUEST);
  if (!headEnd) return;
  conn->state = HTTP_HEAD_COMPLETE;
  if (!HttpSrv_ParseRequestHead(conn, conn->head, conn->headLength)) return;
  if (PostBodyMissing(conn)) return;
  Dispatch(conn);
}

// Returns 1 when the request can go on and 0 when an answer has been set up. `n` may not exceed
// HTTP_HEAD_SIZE, since the path and the request line are copied into local buffers of that size
// plus a zero.
int HttpSrv_ParseRequestHead(tHttpReq* conn, const char* head, int n) {
  const char* end = head + n;
  const char* p = head;
  while (p < end && (*p == '\r' || *p == '\n')) ++p;
  const char* lineEnd = FindBytes(p, end, "\r\n");
  if (!lineEnd) lineEnd = end;
  const char* headEnd = FindBytes(p, end, "\r\n\r\n");
  // Cleared first, so that a header missing from this request leaves no value of an earlier one.
  conn->body = nullptr;
  conn->contentType = 0;
  conn->contentLength = 0;
  conn->clientVariant = 0;
  const char* m = p;
  int32_t method = -1;
  // Searches the table directly because GET has the value 0, which HttpSrv_LookupKeyword also
  // returns for no match; here -1 stands for an unknown method.
  for (const KeywordTableEntry* e = HttpMethods; e->text; ++e)
    if (StartsWith(m, e->text, false)) {
      method = e->value;
      m += strlen(e->text);
      break;
    }
  conn->method = method;
  // A path that names a way out of the folder it is in, as it stands or decoded, is refused, and so
  // is ".." anywhere in the query; a name that merely holds two dots (a..b.txt) is a name.
  {
    const char* pathEnd = m;
    while (pathEnd < lineEnd && *pathEnd != ' ' && *pathEnd != '?') ++pathEnd;
    const char* queryEnd = pathEnd;
    while (queryEnd < lineEnd && *queryEnd != ' ') ++queryEnd;
    char raw[HTTP_HEAD_SIZE + 1];
    size_t rawLength = size_t(pathEnd - m);
    memcpy(raw, m, rawLength);
    raw[rawLength] = 0;
    char decoded[HTTP_HEAD_SIZE + 1];
    // Zero as separator and terminator lets the decoding run to the end of the text. Decoding
    // never lengthens it, so the result fits: "%2e%2e/x" becomes "../x" and is refused below.
    HttpSrv_UrlDecode(raw, decoded, int(sizeof decoded) - 1, 0, 0);
    decoded[sizeof decoded - 1] = 0;
    if (HttpSrv_PathLeavesFolder(raw) || HttpSrv_PathLeavesFolder(decoded) || FindBytes(pathEnd, queryEnd, ".."))
      return HttpSrv_SendErrorAndClose(conn, STATUS_BAD_REQUEST), 0;
  }
  if (method < 0) return HttpSrv_SendErrorAndClose(conn, STATUS_NOT_IMPLEMENTED), 0;
  // The path ends at the line end whatever the word reader would take.
  char line[HTTP_HEAD_SIZE + 1];
  size_t lineLength = size_t(lineEnd - m);
  memcpy(line, m, lineLength);
  line[lineLength] = 0;
  const char* lp = line;
  // The path is stored as sent; only the query is decoded. A path too long for the field is cut,
  // and the zero on the next line covers the case in which the reader had no room for its own.
  HttpSrv_ReadWordOrQuoted(&lp, conn->path, int(sizeof conn->path) - 1);
  conn->path[sizeof conn->path - 1] = 0;
  conn->queries[0] = conn->queries[1] = 0;
  conn->n_query_pairs = 0;
  // Cutting at '?' lets the handlers compare the plain page name, while the query goes decoded
  // into its own buffer.
  if (char* q = strchr(conn->path, '?')) {
    *q = 0;
    DecodeQuery(conn, q + 1);
    if (QueryHoldsDotDot(conn)) return HttpSrv_SendErrorAndClose(conn, STATUS_BAD_REQUEST), 0;
  }
  if (!headEnd) return 1;
  conn->body = headEnd + 4;
  // Starts at the line break that ends the request line, because the texts in HttpHeaderLines
  // begin with that break.
  const char* c = lineEnd;
  int lengthLines = 0;
  while (c && c + 2 <= headEnd) {
    const char* value = c;
    int32_t header = HttpSrv_LookupKeywordNoCase(&value, HttpHeaderLines);
    if (header) {
      while (value < headEnd && (*value == ' ' || *value == '\t')) ++value;
      // The limit of headEnd + 2 takes in the line break that closes the last header, so its value
      // ends there too.
      const char* valueEnd = FindBytes(value, headEnd + 2, "\r\n");
      if (!valueEnd) valueEnd = headEnd;
      if (header == 2) {
        for (const char* word : {"Android", "BlackBerry", "Mobile"})
          if (FindBytes(value, valueEnd, word)) conn->clientVariant = 1;
      } else if (header == 9) {
        const char* v = value;
        // A type that fits no row leaves 0, and with several Content-Type lines the last one
        // counts.
        conn->contentType = 0;
        for (const KeywordTableEntry* e = HttpContentTypes; e->text; ++e)
          if (StartsWith(v, e->text, false)) {
            conn->contentType = uint32_t(e->value);
            break;
          }
      } else if (header == 10) {
        ++lengthLines;
        int32_t length = 0;
        STR_ScanInt(value, &length);
        // A negative length becomes 0, which PostBodyMissing treats as nothing to wait for and
        // which keeps the conversion to size_t in HttpSrv_HandlePost from wrapping.
        conn->contentLength = length < 0 ? 0 : length;
      }
    }
    c = FindBytes(c + 2, headEnd + 2, "\r\n");
    if (c == headEnd) break;
  }
  // Two lengths leave it open where the body ends (and where a next request would begin).
  if (lengthLines > 1) return HttpSrv_SendErrorAndClose(conn, STATUS_BAD_REQUEST), 0;
  // Who asks, from where: the session cookie logs the request in; a foreign Host or Origin ends it.
  int headLength = int(headEnd + 4 - head);
  // Must come before the upload check below, which depends on loggedIn.
  HttpSrv_ApplySession(conn, head, headLength);
  HttpSrv_CheckPageToken(conn, m, lineEnd);
  int refusal = HttpSrv_CheckRequestSource(conn, head, headLength);
  if (refusal == 421) {
    // A name this server does not go by (a DNS name pointed at this PC): the page names the address
    // the browser reached it on, which it answers to.
    char address[32], page[300];
    HttpSrv_ConnectionAddressText(conn, address, int(sizeof address));
    snprintf(page, sizeof page,
             "<body><h1>421 Misdirected Request</h1><p>This server answers only to its own addresses: use "
             "<a href=\"http://%s/\">http://%s/</a>.</p></body>",
             address, address);
    return HttpSrv_SendErrorPageAndClose(conn, STATUS_MISDIRECTED, page), 0;
  }
  if (refusal) return HttpSrv_SendErrorAndClose(conn, STATUS_FORBIDDEN), 0;
  if (conn->contentType == CT_MULTIPART_FORM) {
    // Nothing of an upload is read or created without a session, or sent by a page other than the
    // server's own upload page.
    if (!conn->loggedIn) return HttpSrv_AnswerLoginRequired(conn), 0;
    if (HttpSrv_RefuseWithoutPageToken(conn)) return 0;
    // The parser gets everything received so far, including upload bytes that came with the head;
    // later bytes reach it through HttpSrv_OnReceive.
    if (!HttpSrv_ParseMultipart(conn, head, n)) return HttpSrv_SendErrorAndClose(conn, STATUS_BAD_REQUEST), 0;
  }
  return 1;
}

// Returns nonzero when the record holds an answer, 0 for an unknown name. Templates are looked up
// first, so a template with the name of a built-in page takes its place.
int HttpSrv_HandleGet(tHttpReq* conn) {
  LogRequest(conn);
  conn->posted = 0;
  conn->error_msg[0] = 0;
  if (!conn->responseBuffer || conn->responseBufferSize < 4096) HttpSrv_EnsureResponseBuffer(conn, 65536);
  const char* name = conn->path[0] == '/' ? conn->path + 1 : conn->path;
  if (!*name) name = "index.htm";
  int t = AnswerTemplate(conn, name);
  if (t >= 0) return t;
  if (strcmp(name, "favicon.ico") == 0) {
    int size;
    conn->bodyCursor = FavIcon(&size);
    conn->bodyLength = size;
    conn->responseHead = HttpIconHead;
    return 1;
  }
  if (strcmp(name, "screen1.bmp") == 0 || strcmp(name, "screen16.bmp") == 0) return AnswerScreenshot(conn, name);
  if (strcmp(name, "_remctrl.htm") == 0) return HttpSrv_HandleRemoteControl(conn);
  // Only the beginning is compared and the rest is passed on: "files/a.txt" calls
  // HttpSrv_ServeFiles with "/a.txt".
  if (strncmp(name, "files", 5) == 0) return HttpSrv_ServeFiles(conn, name + 5);
  if (strncmp(name, "debug", 5) == 0) return HttpSrv_ServeDebugPage(conn, name + 5);
  if (strncmp(name, "script", 6) == 0) return HttpSrv_ServeScriptInspector(conn, name + 6);
  if (strncmp(name, "trace", 5) == 0) return HttpSrv_ServeTracePage(conn);
  return 0;
}

// Applies the form fields first and builds the page afterwards, so that the page is expanded from
// the values just set.
int HttpSrv_HandlePost(tHttpReq* conn) {
  conn->posted = 1;
  if (conn->contentType != CT_MULTIPART_FORM) conn->error_msg[0] = 0;   // an upload's messages stay
  HttpSrv_EnsureResponseBuffer(conn, 65536);
  const char* name = conn->path[0] == '/' ? conn->path + 1 : conn->path;
  uint32_t type = conn->contentType;
  if (conn->body && (type == 0x1 || type == 0x2 || type == 0x800 || type == 0x1000)) {
    // Only the bytes that arrived count, whatever Content-Length claims.
    int have = conn->headLength - int(conn->body - conn->head);
    size_t length = size_t(conn->contentLength < have ? conn->contentLength : have);
    // A private copy ended by a zero stops text functions at the end of the body, even when more
    // bytes follow it in the head buffer.
    char fields[HTTP_HEAD_SIZE + 1];
    memcpy(fields, conn->body, length);
    fields[length] = 0;
    const char* end = fields + length;
    // A logged-in client's fields change the terminal only when its page sent them: without the page
    // token nothing of the form is applied.
    if (conn->loggedIn && !conn->pageTokenValid && WalkFormFields(conn, fields, end, type, false) &&
        HttpSrv_RefuseWithoutPageToken(conn))
      return 1;
    // The fields of one form are applied in a single critical region, so code that takes the same
    // region does not run between two of them.
    EnterCriticalRegion(10);
    WalkFormFields(conn, fields, end, type, true);
    LeaveCriticalRegion(10);
  }
  int t = AnswerTemplate(conn, name);
  if (t >= 0) return t;
  if (strcmp(name, "_remctrl.htm") == 0) return HttpSrv_HandleRemoteControl(conn);
  if (strncmp(name, "files", 5) == 0) return HttpSrv_ServeFiles(conn, name + 5);
  if (strncmp(name, "script", 6) == 0) return HttpSrv_ServeScriptInspector(conn, name + 6);
  if (strncmp(name, "trace", 5) == 0) return HttpSrv_ServeTracePage(conn);
  return 0;
}

void HttpSrv_AnswerNotFound(tHttpReq* conn, const char* how) {
  char escaped[512];
  // The path is the client's own text and goes into an HTML page, so its markup characters have to
  // be escaped first.
  HttpSrv_EscapeHtml(conn->path, escaped, sizeof escaped);
  snprintf(conn->smallBuffer, sizeof conn->smallBuffer, "<body><h1>404 Page \"%.440s\" not found (%s)</h1></body>", escaped,
           how);
  int length = int(strlen(conn->smallBuffer));
  // The body points into the record itself, so it outlives this call; the local `escaped` would
  // not.
  conn->bodyCursor = reinterpret_cast<const uint8_t*>(conn->smallBuffer);
  conn->bodyLength = length;
  conn->responseHead = HttpSrv_BuildErrorHead(STATUS_NOT_FOUND, length);
  conn->headSent = 0;
  conn->state = HTTP_RESPONSE_READY;
}

// Hands out the eight buffers in turn, each emptied first. A head stays intact for seven further
// calls and is overwritten by the eighth, so it must not be kept for long.
const char* HttpSrv_NextHeaderBuffer() {
  headRing = (headRing + 1) & 7;
  headBuffers[headRing][0] = 0;
  return headBuffers[headRing];
}

// `extra` must consist of whole lines with their line breaks, since it is inserted unchanged. A
// code of 0 leaves out the content type, and a length of 0 is announced only together with a type.
const char* HttpSrv_BuildResponseHead(int index, const char* extra, uint32_t code, int32_t length) {
  char* buffer = const_cast<char*>(HttpSrv_NextHeaderBuffer());
  char* cur = buffer;
  const char* end = buffer + 513;
  STR_AppendPrintf(&cur, end, "HTTP/1.1 %s\r\n", HttpSrv_StatusText(index));
  if (extra) STR_AppendString(&cur, end, extra);
  if (code) HttpSrv_AppendContentType(&cur, end, code);
  if (length > 0 || code) HttpSrv_AppendContentLength(&cur, end, length);
  STR_AppendString(&cur, end, "\r\n");
  return buffer;
}

// Index 14 is the 503 status. The head is like that of HttpSrv_BuildErrorHead, with the waiting
// time in seconds added.
const char* HttpSrv_RetryLaterHead(int32_t seconds, int32_t length) {
  char* buffer = const_cast<char*>(HttpSrv_NextHeaderBuffer());
  snprintf(buffer, 513,
           "HTTP/1.0 %s\r\nRetry-After: %d\r\nContent-Type:text/html; charset=ISO-8859-1\r\n" HTTP_FRAME_LINES
           "Content-Length: %d\r\n\r\n",
           HttpSrv_StatusText(14), int(seconds), int(length));
  return buffer;
}

const char* HttpSrv_BuildErrorHead(int index, int32_t length) {
  char* buffer = const_cast<char*>(HttpSrv_NextHeaderBuffer());
  snprintf(buffer, 513,
           "HTTP/1.0 %s\r\nContent-Type:text/html; charset=ISO-8859-1\r\n" HTTP_FRAME_LINES "Content-Length: %d\r\n\r\n",
           HttpSrv_StatusText(index), int(length));
  return buffer;
}

// Looks at the text after the last dot, or at the whole name if there is none. An unknown ending
// gives 0, with which HttpSrv_BuildResponseHead writes no content type.
uint32_t HttpSrv_ContentTypeOfFile(const char* name) {
  if (!name) return 0;
  const char* dot = strrchr(name, '.');
  const char* ext = dot ? dot + 1 : name;
  struct Row {
    const char* ext;
    uint32_t code;
  };
  static const Row rows[] = {
      {"html", 0x4}, {"json", 0x2000}, {"pcap", 0x4000}, {"bmp", 0x20}, {"htm", 0x4}, {"ico", 0x40},
      {"txt", 0x2},  {"wav", 0x200},   {"xml", 0x200000}, {"bin", 0x4000}, {"bi2", 0x4000}, {"cld", 0x4000},
      {"klv", 0x4000}, {"rxb", 0x4000},
  };
  // Only as many characters as the row holds are compared, so a longer ending that starts with a
  // row's text matches as well.
  for (const Row& r : rows)
    if (STR_CompareNoCaseN(ext, r.ext, int(strlen(r.ext))) == 0) return r.code;
  return 0;
}

void HttpSrv_AppendContentLength(char** cursor, const char* end, int32_t n) {
  STR_AppendPrintf(cursor, end, "Content-Length: %d\r\n", int(n));
}

void HttpSrv_AppendContentType(char** cursor, const char* end, uint32_t code) {
  STR_AppendPrintf(cursor, end, "Content-Type:%s\r\n", HttpSrv_KeywordName(int32_t(code), HttpContentTypes));
}

void HttpSrv_AppendHeaderNames(char** cursor, const char* end) {
  // Stops while 32 bytes are still free, so no name is cut: the longest, Content-Disposition,
  // needs 19 plus 2 for the comma and blank.
  for (const KeywordTableEntry* e = HttpHeaderNames; e->text && end - *cursor >= 32; ++e) {
    if (e != HttpHeaderNames) HttpSrv_AppendText(cursor, end, ", ");
    HttpSrv_AppendText(cursor, end, e->text);
  }
}

// Returns the number of source characters consumed, not the length of the result. `capacity` does
// not include a zero: a result that fills it stays unterminated.
int HttpSrv_UrlDecode(const char* source, char* destination, int capacity, char separator, char terminator) {
  int written;
  if (!source || !destination || capacity <= 0) return 0;
  return UrlDecodeCounted(source, destination, capacity, separator, terminator, &written);
}

// Needs exactly `n` digits: "4F" gives 79. Anything else, the end of the text included, gives -1
// and leaves the cursor in place, and reading stops at the first character that is no digit.
int HttpSrv_ParseHexDigits(int n, const char** cursor) {
  const char* p = *cursor;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    char c = p[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  *cursor = p + n;
  return v;
}

int32_t HttpSrv_LookupKeyword(const char** cursor, const KeywordTableEntry* table) { return Lookup(cursor, table, false); }
int32_t HttpSrv_LookupKeywordNoCase(const char** cursor, const KeywordTableEntry* table) {
  return Lookup(cursor, table, true);
}

// Returns the first row with the value. Where two rows share one, as with 0x100000, the earlier
// text "application/xml" is given. An unknown value gives an empty text, never null.
const char* HttpSrv_KeywordName(int32_t value, const KeywordTableEntry* table) {
  for (const KeywordTableEntry* e = table; e && e->text; ++e)
    if (e->value == value) return e->text;
  return "";
}

// Combines the bits of all listed types: "text/html,image/bmp" gives 0x8 + 0x20 = 0x28. Unknown
// types add nothing, and a character code of 13 or less ends the list.
uint32_t HttpSrv_ParseAcceptList(const char* text) {
  uint32_t flags = 0;
  const char* p = text;
  while (p && uint8_t(*p) > 13) {
    HttpSrv_SkipBlanks(&p);
    if (*p == '*') {
      // Covers every value in HttpContentTypes, the highest being 0x200000.
      flags |= 0xFFFFFF;
    } else {
      for (const KeywordTableEntry* e = HttpContentTypes; e->text; ++e)
        if (StartsWith(p, e->text, false)) {
          flags |= uint32_t(e->value);
          break;
        }
    }
    if (!HttpSrv_SkipPastComma(&p)) break;
  }
  return flags;
}

// The result points into the head and is not terminated at the end of the value, so the caller has
// to stop at the line break itself.
const char* HttpSrv_FindHeaderValue(const char* name, const char* head, int length) {
  if (!name || !head) return nullptr;
  const char* end = head + length;
  size_t len = strlen(name);
  const char* line = head;
  while (end - line > ptrdiff_t(len)) {
    // The colon must follow at once, so a search for "Accept" passes over "Accept-Language:".
    if (StartsWith(line, name, true) && line[len] == ':') {
      const char* v = line + len + 1;
      while (v < end && (*v == ' ' || *v == '\t')) ++v;
      return v;
    }
    int moved = HttpSrv_NextLine(&line, end);
    // An empty line moves the cursor by only 2, which marks the end of the head; the body is not
    // searched.
    if (moved < 3 || line >= end) return nullptr;
  }
  return nullptr;
}

// Expects the entries built by DecodeQuery and returns a pointer into them. The '=' is part of the
// test, so "id" does not find "idx=5". Names are compared with their case.
const char* HttpSrv_FindQueryValue(const char* name, const char* list) {
  if (!name || !*name || !list) return nullptr;
  size_t len = strlen(name);
  for (const char* e = list; *e; e += strlen(e) + 1)
    if (strncmp(e, name, len) == 0 && e[len] == '=') return e + len + 1;
  return nullptr;
}

// The cursor moves only on a match, so a caller can try several texts one after another.
int HttpSrv_AcceptText(const char** cursor, const char* text) {
  if (!StartsWith(*cursor, text, false)) return 0;
  *cursor += strlen(text);
  return 1;
}

int HttpSrv_AcceptTextNoCase(const char** cursor, const char* text) {
  if (!StartsWith(*cursor, text, true)) return 0;
  *cursor += strlen(text);
  return 1;
}

char HttpSrv_SkipBlanks(const char** cursor) {
  while (**cursor == ' ' || **cursor == '\t') ++*cursor;
  return **cursor;
}

void HttpSrv_SkipSpacesTo(const char** cursor, const char* limit) {
  while (*cursor < limit && **cursor == ' ') ++*cursor;
}

void HttpSrv_SkipToEnd(const char** cursor) { *cursor += strlen(*cursor); }

// Moves past the line break and returns the characters passed, the break included: for "Host: a"
// and its break that is 9. A carriage return alone ends a line, a line feed alone does not. The
// byte at `limit` must be readable.
int HttpSrv_NextLine(const char** cursor, const char* limit) {
  const char* p = *cursor;
  while (*p && p < limit && *p != '\r') ++p;
  if (*p == '\r' && p < limit) {
    ++p;
    if (*p == '\n' && p < limit) ++p;
  }
  int moved = int(p - *cursor);
  *cursor = p;
  return moved;
}

// Stays within the line: without a comma before its end the cursor is not moved and the result is
// 0.
int HttpSrv_SkipPastComma(const char** cursor) {
  const char* p = *cursor;
  while (*p && *p != ',' && *p != '\r' && *p != '\n') ++p;
  if (*p != ',') return 0;
  *cursor = p + 1;
  return 1;
}

// `n` includes the terminating zero. The cursor stops at the line break or at the first character
// that no longer fitted, and does not pass the break.
void HttpSrv_CopyLine(const char** cursor, char* buffer, int n) {
  const char* p = *cursor;
  int i = 0;
  while (*p && *p != '\r' && *p != '\n' && i < n - 1) buffer[i++] = *p++;
  if (n > 0) buffer[i] = 0;
  *cursor = p;
}

// Reads a word up to a blank, or a quoted text that may contain blanks; an unclosed quote ends
// with the line. What exceeds `n` is skipped but not stored, so the cursor still ends up behind
// the whole word.
int HttpSrv_ReadWordOrQuoted(const char** cursor, char* buffer, int n) {
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  int stored = 0;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"' && *p != '\r' && *p != '\n') {
      if (stored < n) buffer[stored++] = *p;
      ++p;
    }
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\r' && *p != '\n') {
      if (stored < n) buffer[stored++] = *p;
      ++p;
    }
  }
  // With exactly `n` characters stored no zero is written, so callers pass one less than their
  // buffer holds and set the last byte themselves.
  if (stored < n) buffer[stored] = 0;
  *cursor = p;
  return stored;
}

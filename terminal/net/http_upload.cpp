// Uploads: a multipart/form-data request read as a stream through a small window, each file part
// written into the ramdisk while it arrives. The request head (with the body bytes that came with
// it) is handed over first, then every further piece.
#include <cstdio>
#include <cstring>

#include "terminal/net/http_pages.h"
#include "terminal/net/http_request.h"
#include "terminal/net/web_server.h"
#include "terminal/core/charset.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/terminal_start.h"

namespace {

constexpr int WINDOW = 1024;
constexpr int MAX_FILES = 20;

// States: 0 failed, 1 request head, 2 part data, 3 part headers, 4 rest of a delimiter line, 5 done.
struct MultipartParser {
  uint8_t state;
  char window[WINDOW + 1];
  int32_t fill;
  char delimiter[84];
  int32_t delimiterLength;
  uint32_t requestType;
  uint32_t partType;
  uint8_t disposition;
  uint32_t contentLength;
  char uploadPath[100];   // the file being written, removed when its part does not complete
};

MultipartParser parsers[HTTP_MAX_CONNECTIONS + 1];

MultipartParser* ParserOf(tHttpReq* conn) {
  HttpServer* s = HttpSrv_Server();
  if (s && conn >= s->conns && conn < s->conns + HTTP_MAX_CONNECTIONS) return &parsers[conn - s->conns];
  return &parsers[HTTP_MAX_CONNECTIONS];
}

void Init(MultipartParser* p) {
  memset(p, 0, sizeof *p);
  p->state = 1;
}

void Discard(MultipartParser* p, int n) {
  if (n > p->fill) n = p->fill;
  if (n <= 0) return;
  memmove(p->window, p->window + n, size_t(p->fill - n));
  p->fill -= n;
  p->window[p->fill] = 0;
}

int FindBoundary(const MultipartParser* p) {
  if (!p->delimiterLength) return -1;
  for (int i = 0; i + p->delimiterLength <= p->fill; ++i)
    if (memcmp(p->window + i, p->delimiter, size_t(p->delimiterLength)) == 0) return i;
  return -1;
}

int FindCrLf(const MultipartParser* p, int from) {
  for (int i = from; i + 1 < p->fill; ++i)
    if (p->window[i] == '\r' && p->window[i + 1] == '\n') return i;
  return -1;
}

bool StartsNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = char(a + 32);
    if (b >= 'A' && b <= 'Z') b = char(b + 32);
    if (a != b) return false;
  }
  return true;
}

const char* FindNoCase(const char* text, const char* what) {
  for (; *text; ++text)
    if (StartsNoCase(text, what)) return text;
  return nullptr;
}

// A name fit for the ramdisk that its listing can serve again: letters, digits, '_', '-' and '.',
// not beginning with a dot (the listing's way up, and hidden). A short name holds no separator, so
// no name that passes leaves the folder.
bool AcceptableName(const char* name) {
  if (!name[0] || name[0] == '.') return false;
  for (const char* c = name; *c; ++c) {
    bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
              *c == '-' || *c == '.';
    if (!ok) return false;
  }
  return true;
}

void SetError(tHttpReq* conn, const char* text) {
  if (!conn->error_msg[0]) STR_CopyN(conn->error_msg, text, int(sizeof conn->error_msg));
}

// One header line of the request head (state 1) or of a part (state 3).
void HeaderLine(tHttpReq* conn, MultipartParser* p, const char* line) {
  if (p->state == 1) {
    if (StartsNoCase(line, "Content-Type:")) {
      const char* v = line + 13;
      while (*v == ' ') ++v;
      bool multipart = StartsNoCase(v, "multipart/form-data") || StartsNoCase(v, "multipart");
      const char* b = FindNoCase(v, "boundary=");
      if (!multipart || !b) {
        p->state = 0;
        return;
      }
      b += 9;
      bool quoted = *b == '"';
      if (quoted) ++b;
      int n = 0;
      while (b[n] && b[n] != '\r' && b[n] != '\n' && !(quoted && b[n] == '"') && n < 79) ++n;
      if (n == 0) {
        p->state = 0;
        return;
      }
      memcpy(p->delimiter, "\r\n--", 4);
      memcpy(p->delimiter + 4, b, size_t(n));
      p->delimiterLength = 4 + n;
      p->delimiter[p->delimiterLength] = 0;
      p->requestType = 0x10000;
      conn->state = HTTP_RECEIVING_MULTIPART;
    } else if (StartsNoCase(line, "Content-Length:")) {
      int32_t length = 0;
      STR_ScanInt(line + 15, &length);
      p->contentLength = length < 0 ? 0 : uint32_t(length);
    }
    return;
  }
  if (StartsNoCase(line, "Content-Type:")) {
    p->partType = 1;
  } else if (StartsNoCase(line, "Content-Disposition:")) {
    const char* v = line + 20;
    while (*v == ' ') ++v;
    p->disposition = StartsNoCase(v, "form-data") ? 1 : StartsNoCase(v, "attachment") ? 2 : 0;
    if (!strchr(v, ';') || conn->uploadedCount >= MAX_FILES) return;
    if (FindNoCase(v, " name=\"StorageMedium\"")) return;   // always the ramdisk
    const char* f = FindNoCase(v, " filename=");
    if (!f) return;
    f += 10;
    char* name = conn->uploadedNames[conn->uploadedCount];
    HttpSrv_ReadWordOrQuoted(&f, name, 511);
    name[511] = 0;
    // An empty file field names no file; a name that its short form reduces to nothing or to a
    // name the ramdisk cannot keep is refused, and the answer says so.
    conn->partHasFile = uint8_t(name[0]) > ' ';
    char given[31];
    STR_CopyN(given, name, int(sizeof given));
    HttpSrv_MakeShortFileName(name);
    if (conn->partHasFile && !AcceptableName(name)) {
      char text[sizeof conn->error_msg];
      snprintf(text, sizeof text, "Refused file name \"%s\": not a name for the ramdisk.", given);
      SetError(conn, text);
      conn->uploadRefused = 1;
      name[0] = 0;
      conn->partHasFile = 0;
    }
  }
}

void FinishPart(tHttpReq* conn, MultipartParser* p) {
  if (conn->uploadOpen) {
    EnterCriticalRegion(10);
    PFS_Close(&conn->file);
    LeaveCriticalRegion(10);
    conn->uploadOpen = 0;
    conn->uploadedSizes[conn->uploadedCount] = int32_t(conn->uploadBytes);
  }
  if (conn->partHasFile && conn->uploadedCount < MAX_FILES) ++conn->uploadedCount;
  conn->partHasFile = 0;
  p->uploadPath[0] = 0;
}

void RemovePartial(tHttpReq* conn, MultipartParser* p) {
  EnterCriticalRegion(10);
  if (conn->uploadOpen) PFS_Close(&conn->file);
  if (p->uploadPath[0]) PFS_DiscardRamdiskFile(p->uploadPath);   // its room too, when it was the last
  LeaveCriticalRegion(10);
  conn->uploadOpen = 0;
  p->uploadPath[0] = 0;
}

// A file that could not be stored whole is not kept and not listed; the answer tells it with its
// status.
void DropFailedFile(tHttpReq* conn, MultipartParser* p) {
  RemovePartial(conn, p);
  conn->uploadedNames[conn->uploadedCount][0] = 0;
  conn->partHasFile = 0;
  conn->uploadFailed = 1;
}

void WriteData(tHttpReq* conn, MultipartParser* p, const char* bytes, int n) {
  if (!conn->uploadOpen || n <= 0) return;
  if (!HttpSrv_WriteUploadFile(conn, bytes, n)) DropFailedFile(conn, p);
}

// Works on the window while a step makes progress; false when the parser failed.
bool Work(tHttpReq* conn, MultipartParser* p) {
  for (;;) {
    switch (p->state) {
      case 1:
      case 3: {
        int end = FindCrLf(p, 0);
        if (end < 0) return true;
        if (end == 0) {   // the empty line ends the headers
          if (p->state == 1) {
            if (!p->delimiterLength) return p->state = 0, false;
            p->state = 2;   // its CR LF stays: it begins the first delimiter
            continue;
          }
          Discard(p, 2);
          p->state = 2;
          if (conn->partHasFile && conn->uploadedCount < MAX_FILES) {
            if (HttpSrv_OpenUploadFile(conn, conn->uploadedNames[conn->uploadedCount], int32_t(p->contentLength))) {
              conn->uploadOpen = 1;
            } else {
              SetError(conn, "Cannot create the file.");
              DropFailedFile(conn, p);
            }
          }
          continue;
        }
        char line[WINDOW + 1];
        memcpy(line, p->window, size_t(end));
        line[end] = 0;
        HeaderLine(conn, p, line);
        if (p->state == 0) return false;
        Discard(p, end + 2);
        continue;
      }
      case 2: {
        int d = FindBoundary(p);
        if (d < 0) {
          int n = p->fill - (p->delimiterLength - 1);
          if (n > 0) {
            WriteData(conn, p, p->window, n);
            Discard(p, n);
          }
          return true;
        }
        WriteData(conn, p, p->window, d);
        FinishPart(conn, p);
        Discard(p, d + p->delimiterLength);
        p->state = 4;
        continue;
      }
      case 4:
        if (p->fill < 2) return true;
        if (p->window[0] == '-' && p->window[1] == '-') {
          conn->requestComplete = 1;
          p->state = 5;
          p->fill = 0;
          return true;
        }
        {
          int end = FindCrLf(p, 0);
          if (end < 0) {
            if (p->fill > 256) return p->state = 0, false;
            return true;
          }
          Discard(p, end + 2);
          p->state = 3;
          continue;
        }
      case 5:
        p->fill = 0;   // after the closing delimiter: ignored
        return true;
      default: return false;
    }
  }
}

}  // namespace

int HttpSrv_ParseMultipart(tHttpReq* conn, const char* bytes, int n) {
  MultipartParser* p = ParserOf(conn);
  if (conn->state != HTTP_RECEIVING_MULTIPART) {
    Init(p);
    conn->uploadedCount = 0;
    conn->partHasFile = 0;
    conn->uploadOpen = 0;
    conn->uploadBytes = 0;
    conn->uploadRefused = 0;
    conn->uploadFailed = 0;
    conn->requestComplete = 0;
    if (conn->file.valid != PFS_FCB_VALID) PFS_InitFileCtrlBlock(&conn->file);
  }
  if (p->state == 1 && n > 0) {
    // The request line is no header: the head is read from its second line on.
    const char* lineEnd = nullptr;
    for (int i = 0; i + 1 < n; ++i)
      if (bytes[i] == '\r' && bytes[i + 1] == '\n') {
        lineEnd = bytes + i + 2;
        break;
      }
    if (!lineEnd) return 0;
    n -= int(lineEnd - bytes);
    bytes = lineEnd;
  }
  while (n > 0) {
    if (p->state == 0) return 0;
    int room = WINDOW - p->fill;
    if (room <= 0) {
      if (p->state == 1 || p->state == 3 || p->state == 4) return p->state = 0, 0;   // a header line too long
      return 0;
    }
    int take = n < room ? n : room;
    memcpy(p->window + p->fill, bytes, size_t(take));
    p->fill += take;
    p->window[p->fill] = 0;
    bytes += take;
    n -= take;
    if (!Work(conn, p)) return 0;
  }
  return p->state != 0;
}

void HttpSrv_MakeShortFileName(char* name) {
  if (!name) return;
  const char* base = strrchr(name, '\\');
  if (!base) base = strrchr(name, '/');
  base = base ? base + 1 : name;
  // The extension is what follows the last dot, so that a name with more dots (a..b.txt, a.tar.gz)
  // keeps it: up to 8 characters before that dot, then the dot and up to 3 characters after it.
  char result[13];
  int n = 0;
  const char* dot = strrchr(base, '.');
  const char* stemEnd = dot ? dot : base + strlen(base);
  for (const char* c = base; c < stemEnd && n < 8; ++c) result[n++] = *c;
  // A base cut inside a run of dots (my.file.name.txt) ends at the last letter before them: the cut
  // leaves no dot of the base against the extension's.
  if (base + n < stemEnd)
    while (n > 0 && result[n - 1] == '.') --n;
  if (dot) {
    int stem = n;
    result[n++] = '.';
    for (const char* c = dot + 1; *c && c < dot + 4; ++c) result[n++] = *c;
    // The drive keeps no dot at the end of a name (x. would be listed as x, a name its link could
    // not open): a dot with no extension behind it goes, unless the name is dots alone.
    if (n == stem + 1 && stem > 0 && result[stem - 1] != '.') --n;
  }
  result[n] = 0;
  for (int i = 0; i < n; ++i)
    if (result[i] == ' ') result[i] = '_';
  memcpy(name, result, size_t(n) + 1);
}

int HttpSrv_OpenUploadFile(tHttpReq* conn, const char* name, int32_t size) {
  MultipartParser* p = ParserOf(conn);
  conn->uploadBytes = 0;
  char path[100];
  snprintf(path, sizeof path, "/ramdisk/%.80s", name);
  EnterCriticalRegion(10);
  // Never more than the ramdisk has free.
  PFS_FileCtrlBlock* f = &conn->file;
  f->driveType = PFS_DRIVE_RAMDISK;
  PFS_DriveInfo info;
  if (PFS_GetDriveInfo(f, &info) == 0 && int64_t(info.freeKb) * 1024 < int64_t(size)) size = info.freeKb * 1024;
  if (size < 0) size = 0;
  int result = PFS_Create(f, path, size);
  LeaveCriticalRegion(10);
  if (result < 0) return 0;
  STR_CopyN(p->uploadPath, path, int(sizeof p->uploadPath));
  return 1;
}

int HttpSrv_WriteUploadFile(tHttpReq* conn, const void* bytes, int n) {
  if (n <= 0) return 0;
  EnterCriticalRegion(10);
  int result = PFS_Write(&conn->file, bytes, n);
  // The file was made as large as the drive had room for: a write past that is a full drive.
  bool full = result == PFS_DISK_FULL;
  if (result < 0 && !full) {
    PFS_DriveInfo info;
    PFS_FileCtrlBlock probe;
    PFS_InitFileCtrlBlock(&probe);
    probe.driveType = PFS_DRIVE_RAMDISK;
    full = PFS_GetDriveInfo(&probe, &info) == 0 && int64_t(info.freeKb) * 1024 < int64_t(n);
  }
  LeaveCriticalRegion(10);
  if (result < 0) {
    char text[sizeof conn->error_msg];
    if (full)
      snprintf(text, sizeof text, "The ramdisk is full: the file does not fit (%u bytes written).",
               unsigned(conn->uploadBytes));
    else
      snprintf(text, sizeof text, "Writing the file failed (%s).", PFS_ErrorCodeToText(result));
    SetError(conn, text);
    return 0;
  }
  conn->uploadBytes += uint32_t(n);
  return 1;
}

void HttpSrv_CloseUploadFile(tHttpReq* conn) {
  if (!conn->uploadOpen) return;
  RemovePartial(conn, ParserOf(conn));
  if (conn->uploadedCount >= 0 && conn->uploadedCount < MAX_FILES) conn->uploadedNames[conn->uploadedCount][0] = 0;
  conn->partHasFile = 0;
}

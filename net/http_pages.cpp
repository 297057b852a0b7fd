/*
 * Answers page requests from one constant index page and reads posted form fields through a shared
 * cursor. For each field the lookup steps over the name and yields a code, then the setter reads
 * the number at the cursor and records it in two file-wide variables that the query functions read
 * back.
 */
#include "net/http_pages.h"

#include <cstring>

#include "net/web_server.h"
#include "terminal/core/charset.h"
#include "terminal/core/keyword_helpers.h"

namespace {

int periodicUpdate;
int appliedCounts[64];

const char indexPage[] =
    "<html><head><title>Simulated terminal</title></head><body>\r\n"
    "<h1>Simulated terminal</h1>\r\n"
    "<p><a href=\"screen1.bmp\">screenshot (8 bit)</a> <a href=\"screen16.bmp\">screenshot (16 bit)</a></p>\r\n"
    "</body></html>\r\n";

// The names are matched by their beginning in this order, so a longer name precedes its prefix.
const KeywordTableEntry formFields[] = {
    {"password1_bgc", 3}, {"password1", 2}, {"periodic_update", 12}, {"lcd_brightness", 14}, {nullptr, 0},
};

}  // namespace

// Only the update flag is reset; appliedCounts keeps counting across calls.
void HttpSrv_ClearPageState() { periodicUpdate = 0; }
int HttpSrv_GetLoginState(const uint8_t*) { return 0; }

const char* HttpSrv_FindTemplate(const char* name, int) {
  if (strcmp(name, "index.htm") == 0 || strcmp(name, "index") == 0 || strcmp(name, "index.html") == 0)
    return indexPage;
  return nullptr;
}

// A null buffer or a capacity below 4 gives 0 with the buffer unwritten, so the caller must not
// read it then.
int HttpSrv_ExpandTemplate(tHttpReq*, const char* text, char* buffer, int capacity) {
  if (!buffer || capacity < 4) return 0;
  STR_CopyN(buffer, text, capacity);
  return int(strlen(buffer));
}

// On a match the cursor ends just behind the name: "periodic_update=1" gives 12 and leaves "=1".
// Without a match it stays where it was.
int32_t HttpSrv_LookupFormField(const char** cursor) {
  for (const KeywordTableEntry* e = formFields; e->text; ++e) {
    size_t len = strlen(e->text);
    if (strncmp(*cursor, e->text, len) == 0) {
      *cursor += len;
      return e->value;
    }
  }
  return 0;
}

// Only code 12 keeps its value, reduced to 0 or 1. Codes outside 0..63 are not counted, which
// keeps the index within appliedCounts, and the code is returned unchanged.
int32_t HttpSrv_SetConfigValueFromString(tHttpReq*, int32_t code, const char** cursor) {
  int32_t n = STR_ReadInt(cursor);
  if (code == 12) periodicUpdate = n != 0;
  if (code >= 0 && code < 64) ++appliedCounts[code];
  return code;
}

int HttpSrv_PeriodicUpdate() { return periodicUpdate; }
int HttpSrv_AppliedFieldCount(int32_t code) { return code >= 0 && code < 64 ? appliedCounts[code] : 0; }
int HttpSrv_HandleRemoteControl(tHttpReq*) { return 0; }
int HttpSrv_ServeFiles(tHttpReq*, const char*) { return 0; }
int HttpSrv_ServeDebugPage(tHttpReq*, const char*) { return 0; }
int HttpSrv_ServeScriptInspector(tHttpReq*, const char*) { return 0; }
int HttpSrv_ServeTracePage(tHttpReq*) { return 0; }
void HttpSrv_CloseUploadFile(tHttpReq* conn) { conn->uploadOpen = 0; }

int HttpSrv_ParseMultipart(tHttpReq* conn, const char*, int) {
  conn->requestComplete = 1;   // no upload reader yet: the post is answered like any other
  return 1;
}

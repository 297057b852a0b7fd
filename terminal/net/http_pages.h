// http_pages.h — the pages behind the web server's dispatch: templates with server-side includes and
// live values, form fields, login, remote control, the trace, debug and file pages, and uploads.
#pragma once
#include <cstdint>

struct tHttpReq;

// The firmware identification the pages show.
struct HttpFirmwareId {
  uint16_t number;
  uint16_t version[4];
  const char* compileDate;
  const char* name;
};
extern const HttpFirmwareId HttpFirmware;

void HttpSrv_ClearPageState();                    // sessions, failed logins and remote-control state
// The pages speak Windows-1252 (their head names ISO-8859-1, which browsers read as that set); the
// terminal keeps its texts in its DOS set (a script string may be UTF-8). A text of the terminal
// (in `encoding`, a CharEncoding) on its way out, converted; cut to `size` bytes with its end.
void HttpSrv_ToPageCharset(const char* text, int32_t encoding, char* out, int size);
int  HttpSrv_GetLoginState(const uint8_t address[4]);   // -1 after a failed login from that address, else 0
const char* HttpSrv_FindTemplate(const char* name, int variant);
int  HttpSrv_ExpandTemplate(tHttpReq* conn, const char* text, char* buffer, int capacity);
int  HttpSrv_DoServerSideInclude(tHttpReq* conn, const char** cursor, char** output, const char* end);
int32_t HttpSrv_EchoConfigValue(tHttpReq* conn, const char** cursor, char** output, const char* end);
const char* HttpSrv_FormFieldName(int32_t code);
void HttpSrv_AppendPageHead(const char* title, char** cursor, const char* end, const tHttpReq* conn);
void HttpSrv_AppendLoginBox(char** cursor, const char* end, int state);
void HttpSrv_AppendCheckbox(char** cursor, const char* end, const char* name, int checked, const char* label);
const char* HttpSrv_CheckedAttr(int checked);
void HttpSrv_AppendPeriodicUpdateBox(char** cursor, const char* end);
void HttpSrv_AppendPeriodicScript(char** cursor, const char* end, int ms);
void HttpSrv_AppendVariableDump(char** cursor, const char* end);

int32_t HttpSrv_LookupFormField(const char** cursor);   // field code by the name's beginning, 0 none
int32_t HttpSrv_SetConfigValueFromString(tHttpReq* conn, int32_t code, const char** cursor);
int  HttpSrv_PeriodicUpdate();
int  HttpSrv_AppliedFieldCount(int32_t code);     // how often a field was applied since the start
void HttpSrv_CompactUploadList(tHttpReq* conn);
int  HttpSrv_CharToKeyCode(int n);
int  HttpSrv_HandleRemoteControl(tHttpReq* conn);

int  HttpSrv_ServeFiles(tHttpReq* conn, const char* rest);
void HttpSrv_RefillFromFile(tHttpReq* conn);
int  HttpSrv_ServeDebugPage(tHttpReq* conn, const char* rest);
int  HttpSrv_ServeScriptInspector(tHttpReq* conn, const char* rest);
struct ScriptContext;
void HttpSrv_AppendScriptGlobals(char** cursor, const char* end, ScriptContext* ctx, int width, int flags);
void HttpSrv_AppendScriptResources(char** cursor, const char* end, ScriptContext* ctx, int flags);
void HttpSrv_AppendScriptStack(char** cursor, const char* end, ScriptContext* ctx, int flags);
void HttpSrv_AppendScriptSource(tHttpReq* conn, char** cursor, const char* end, int mode, int last, int first,
                                ScriptContext* ctx);
int  HttpSrv_ServeTracePage(tHttpReq* conn);

// Uploads (multipart/form-data into the ramdisk).
int  HttpSrv_ParseMultipart(tHttpReq* conn, const char* bytes, int n);   // 0 when the body is refused
void HttpSrv_MakeShortFileName(char* name);
int  HttpSrv_OpenUploadFile(tHttpReq* conn, const char* name, int32_t size);
int  HttpSrv_WriteUploadFile(tHttpReq* conn, const void* bytes, int n);
void HttpSrv_CloseUploadFile(tHttpReq* conn);   // an upload still open is incomplete: its file is removed

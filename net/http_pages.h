// http_pages.h — the pages behind the web server's dispatch: templates, form fields, login, remote
// control, files, debug, script inspector, trace and uploads.
// Until the pages' own work lands this module offers their least working form: a plain index page,
// the form-field codes the dispatch needs, no login, and "not found" for the other pages.
#pragma once
#include <cstdint>

struct tHttpReq;

void HttpSrv_ClearPageState();                    // login table and remote-control state
int  HttpSrv_GetLoginState(const uint8_t address[4]);   // 1 when that client is logged in
const char* HttpSrv_FindTemplate(const char* name, int variant);
int  HttpSrv_ExpandTemplate(tHttpReq* conn, const char* text, char* buffer, int capacity);
int32_t HttpSrv_LookupFormField(const char** cursor);   // field code by the name's beginning, 0 none
int32_t HttpSrv_SetConfigValueFromString(tHttpReq* conn, int32_t code, const char** cursor);
int  HttpSrv_PeriodicUpdate();
int  HttpSrv_AppliedFieldCount(int32_t code);     // how often a field was applied since the start
int  HttpSrv_HandleRemoteControl(tHttpReq* conn);
int  HttpSrv_ServeFiles(tHttpReq* conn, const char* rest);
int  HttpSrv_ServeDebugPage(tHttpReq* conn, const char* rest);
int  HttpSrv_ServeScriptInspector(tHttpReq* conn, const char* rest);
int  HttpSrv_ServeTracePage(tHttpReq* conn);
void HttpSrv_CloseUploadFile(tHttpReq* conn);
int  HttpSrv_ParseMultipart(tHttpReq* conn, const char* bytes, int n);   // 0 when the body is refused

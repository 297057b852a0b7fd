// http_request.h — what the web server does with the bytes a browser sends: collecting the request
// head, parsing the request line, query and header lines into the connection record, refusing what it
// cannot serve (with a proper status line), dispatching GET and POST to the pages, and building
// response heads. Also the keyword tables and the cursor helpers that the roziVOZ code shares.
// The path is kept as received (not URL-decoded); a request whose path names ".." as a segment (as
// received or decoded) or whose query holds ".." is refused, so no page ever sees a way out of the
// area it serves.
#pragma once
#include <cstdint>

#include "terminal/core/keyword_helpers.h"

struct tHttpReq;

// Keyword tables ({name, value}, ended by a null name).
extern const KeywordTableEntry HttpMethods[];         // "GET " 0, "POST " 1, "PUT " 2, "DELETE " 4, "OPTIONS " 5
extern const KeywordTableEntry HttpHeaderLines[];     // "\r\nHOST:" 1 .. "\r\nAccess-Control-Allow-Origin:" 12
extern const KeywordTableEntry HttpHeaderNames[];     // "HOST" 1 .. "Content-Disposition" 11
extern const KeywordTableEntry HttpContentTypes[];    // longer names of a pair first
extern const KeywordTableEntry HttpConnectionOptions[];
extern const char* const HttpPageHead;
extern const char* const HttpIconHead;
extern const char* const HttpPlainTextHead;
extern const char* const HttpXmlHead;
extern const char* const HttpJsonHead;
extern const char* const HttpAllowOriginLine;

const char* HttpSrv_StatusText(int index);   // "200 OK" .. "507 Insufficient Storage", 17: ""
// 1 when a segment of the path (between '/' or '\' separators) is "..".
int HttpSrv_PathLeavesFolder(const char* path);

struct HttpServer;

void HttpSrv_OnReceive(tHttpReq* conn, const char* bytes, int n);
int  HttpSrv_ParseRequestHead(tHttpReq* conn, const char* head, int n);   // 1 answerable, 0 refused
int  HttpSrv_HandleGet(tHttpReq* conn);    // 1 answered, 0 not found
int  HttpSrv_HandlePost(tHttpReq* conn);
void HttpSrv_AnswerNotFound(tHttpReq* conn, const char* how);   // how: "GET", "POST", "POST multipart"

const char* HttpSrv_NextHeaderBuffer();      // 8 rotating buffers of 513 bytes
const char* HttpSrv_BuildResponseHead(int statusIndex, const char* extra, uint32_t contentType, int32_t length);
const char* HttpSrv_BuildErrorHead(int statusIndex, int32_t length);   // HTTP/1.0, HTML, with length
const char* HttpSrv_RetryLaterHead(int32_t seconds, int32_t length);   // 503 with Retry-After
uint32_t HttpSrv_ContentTypeOfFile(const char* name);
void HttpSrv_AppendContentLength(char** cursor, const char* end, int32_t n);
void HttpSrv_AppendContentType(char** cursor, const char* end, uint32_t code);
void HttpSrv_AppendHeaderNames(char** cursor, const char* end);

// Copies from source until its end, the separator or the terminator (neither consumed) or until
// `capacity` bytes are written: %XX as that byte (none for %00), '+' as a blank, a '%' without two
// hex digits dropped. Returns the source characters consumed.
int HttpSrv_UrlDecode(const char* source, char* destination, int capacity, char separator, char terminator);
int HttpSrv_ParseHexDigits(int n, const char** cursor);   // the value, or -1 (cursor unchanged)

int32_t HttpSrv_LookupKeyword(const char** cursor, const KeywordTableEntry* table);        // 0 none
int32_t HttpSrv_LookupKeywordNoCase(const char** cursor, const KeywordTableEntry* table);
const char* HttpSrv_KeywordName(int32_t value, const KeywordTableEntry* table);            // "" none
uint32_t HttpSrv_ParseAcceptList(const char* text);
const char* HttpSrv_FindHeaderValue(const char* name, const char* head, int length);
const char* HttpSrv_FindQueryValue(const char* name, const char* list);

int  HttpSrv_AcceptText(const char** cursor, const char* text);
int  HttpSrv_AcceptTextNoCase(const char** cursor, const char* text);
char HttpSrv_SkipBlanks(const char** cursor);
void HttpSrv_SkipSpacesTo(const char** cursor, const char* limit);
void HttpSrv_SkipToEnd(const char** cursor);
int  HttpSrv_NextLine(const char** cursor, const char* limit);
int  HttpSrv_SkipPastComma(const char** cursor);
void HttpSrv_CopyLine(const char** cursor, char* buffer, int n);
int  HttpSrv_ReadWordOrQuoted(const char** cursor, char* buffer, int n);

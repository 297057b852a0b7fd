// http_templates.h — the table of built-in page templates, searched by name and client variant
// (0 desktop, 1 mobile browser): the exact variant first, then any row of that name.
#pragma once

const char* HttpSrv_FindTemplate(const char* name, int variant);

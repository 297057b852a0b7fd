/*
 * Answers each web server call at once, with no record and no work.
 */
#include "net/web_server.h"

void* Web_Init() { return nullptr; }
void Web_Start(void*, int) {}
void Web_Poll() {}

// storage.h — the storage directory and item memory, with the script source.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void STOR_Init(int full);
const char* STOR_GetScriptSource(int* length);   // nullptr when there is no script

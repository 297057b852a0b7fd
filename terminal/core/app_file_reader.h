// app_file_reader.h — reading terminal application files into the tables.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int  LoadPages(int mode, const char* path, void* progress, int flags);   // >0 loaded
void ClearApplication();
void APPL_ValidateAndApplySettings();

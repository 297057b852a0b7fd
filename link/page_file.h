// page_file.h — a light reader of application and page-gallery files that leaves the loaded
// application alone: one page of a file (the gallery's preview), the file's password record (the
// check before an application file is loaded) and its gallery information.
// Rules a caller must know:
// - Lines are read as the loader reads them: at most 4096 characters each, CR or LF ends a line
//   (CR LF is one end, empty lines mean nothing), a last line without its end is not interpreted, a
//   TAB is dropped, the script's lines are no records, and a character below 9 (a binary file) ends
//   the reading with -2. Only a regular file is read; every refusal is logged with its reason.
// - File passwords are compared in constant time; a password the user asks to remember is kept for
//   the running session only.
#pragma once
#include <cstdint>
// What the simulated terminal calls of this module is declared there.
#include "terminal/host/sim_host.h"

struct DisplayPage;

struct FilePasswordInfo {
  char Password1[42];
  char PwdHint1[42];
  int16_t Encryption;
};
static_assert(sizeof(FilePasswordInfo) == 86);

struct PageGalleryInfo {
  uint32_t flags;
  char descr[5][81];
};

// Page records in the file (>= 0); -1 not opened; -2 a character below 9.
int LoadPageFromFile(const char* path, int wantedPage, DisplayPage* pageOut, FilePasswordInfo* password,
                     PageGalleryInfo* gallery);
// The current application file name becomes "<Programs folder>\unnamed.rxb".
void SetDefaultProgramFileName(const char* programsFolder);

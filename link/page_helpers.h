// page_helpers.h — the simulator host's helpers for the application's 256 stored pages and the
// display's working page: finding, naming and copying pages, adapting a page to another display
// size, sorting lines, the texts of lines and screen objects, the frame-buffer snapshots the
// emulator draws from, and the registry of audio files the application names.
// Rules a caller must know:
// - A page slot is used when its name begins with a character above the space and not 0xFF.
// - Line numbers of GetLineText, CopyLineText and GetObjectTextRange are those of the working page.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"
// What the simulated terminal calls of this module is declared there.
#include "terminal/host/sim_host.h"

struct DisplayPage;

int  PageSlotInUse(int page);
int  FindFreePage(int start);            // -1 none
int  NextFreePageIndex(int start);       // 255 for a page name beginning '-'; the page count when none
int  FindPageByName(const char* name);   // first 16 characters compared; -1 none
int  MakeUniquePageName(const char* base, char out[MAX_PAGE_NAME_LENGTH + 1]);   // 1 found
extern int32_t NamedPageCount;           // read by the display and script functions listing pages
int  CountNamedPages();                  // recounts NamedPageCount and returns it
// The name of the page being inserted, which NextFreePageIndex looks at; "" none.
extern char InsertedPageName[MAX_PAGE_NAME_LENGTH + 2];

void StoredPageFromDisplayPage(const DisplayPage* display, EEP_PageDef* stored);
int  CanAdaptPage(int newWidth, int newHeight, const EEP_PageDef* page);
int  AdaptPageToDisplay(int newWidth, int newHeight, EEP_PageDef* page);   // 1 adapted
int  SortPageLines(int page, int lineKind);   // 1 sorted

// Text of the working page's line 0..149: the display text, or the command or event; null otherwise.
const char* GetLineText(int line);
int  CopyLineText(char* dest, int size, int line, int skip);   // characters copied
// The character range of the screen object of a line that starts at or before charPos: 1 when
// found, else start and end are -1.
int  GetObjectTextRange(int line, int charPos, int* start, int* end);

// The frame buffer as shown after each display update and after each page update (1,280,000 bytes).
void SnapshotFrameBufferAfterLcdUpdate();
const uint8_t* GetLcdUpdateSnapshot();
const uint8_t* GetPageUpdateSnapshot();

// Audio files named by the application's audio commands (the application's 64 file references).
void RegisterAudioFileName(const char* name);

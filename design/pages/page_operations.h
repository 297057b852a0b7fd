// page_operations.h — changes of the page table and of the lines of the current page: create,
// delete, copy and paste whole pages, rename a page, insert and delete one line. Page numbers, the
// problem marks of the lines and the two line groups of a page (display and command lines from the
// start, events from the end) stay consistent; limits are logged and, where the user acted, shown.
// Rules a caller must know:
// - The first 32-bit word of a page is its own index; every move rewrites it.
// - PageBuffer and LineBuffer live for the whole run; loading another program keeps them.
#pragma once
#include <cstdint>

#include "link/page_checks.h"   // LineProblemFlags: the problem marks of every line of every page
#include "terminal/core/app_data.h"

extern EEP_PageDef PageBuffer;
extern int32_t PageBufferNr;             // -1 empty

struct LineBufferRec {
  EEP_Command slot[3];                   // display line, command line, event
  int32_t lastType;                      // type stored last, 0 none
};
extern LineBufferRec LineBuffer;

// The overview's selection as the popup handlers see it.
extern int32_t OverviewSelectedPage;     // -1 none
extern int32_t OverviewLastClickHit;     // the last click hit a thumbnail

int  CreateNewPage(int index, int templateKinds);   // new index or -1
int  DeletePage(int index);                         // 1 or 0
int  CopyPageToBuffer(int index);                   // 1 or 0
int  InsertPageRecord(int mode, EEP_PageDef* record, int index);   // slot, or negative
void LogPageCountLimit();
// The most characters a page name takes on the current terminal (its constant, within the field).
int PageNameRoom();
bool EditPageNameDialog(char* nameField);           // a page's 17-byte name field
int  InsertPageLine(int line, int lineType, const EEP_Command* source);   // 1 or 0
int  DeletePageLine(int line, int lineType, int toBuffer);                // 1 or 0; type 254 = any

// Menu and popup handlers of the page table.
void NewPage1Click();
void Pop_DeletePageClick();
void Pop_CopyPageClick();
void Pop_InsertPageFromBufferClick();
// A page taken from the gallery goes where "Insert page (from buffer)" would put the buffer's page
// (the clicked page, else the first free one); the copy buffer is left alone. The new index or -1.
int InsertGalleryPage(const EEP_PageDef& page);
void Pop_RenamePageClick();

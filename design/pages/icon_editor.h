// icon_editor.h — the Icons tab without widgets: converting between the icon memory's pixel rows
// and a 32-bit picture (IconBitmap), painting and inverting pixels, renaming, creating, inserting and
// deleting icons, importing BMP files and exporting icons as BMP files or C source.
// Rules a caller must know:
// - Icons are addressed by their 0-based index in the icon list.
// - Pixel data by type: 0 one bit (set = black), 1 four bits (high nibble left), 2 and 3 one byte,
//   4 RGB 5-6-5 low byte first; each row starts on a byte.
// - BMP files are read through the terminal's checked decoder only; exported files are written to
//   a temporary file next to the target and renamed over it.
#pragma once
#include <string>
#include <vector>

#include "debug/icon_export.h"
#include "terminal/core/app_data.h"

extern ExportBitmap IconBitmap;   // what the image shows, what files are read into and written from

bool IconToBitmap(const IconHeader* icon, ExportBitmap* bitmap);
bool BitmapToIcon(const ExportBitmap& bitmap, IconHeader* icon);
IconHeader* IconByIndex(int index);   // null when there is no such icon
// Reads one pixel of icon index and, for colour 0 or more, writes it; -1 outside or no icon.
int IconPixel(int index, int x, int y, int colour);
int Btn_InvertIconClick(int index);   // 1 when inverted
// Name cells of the list for icons 0, 1, ...: renames those whose cell differs; returns the status.
std::string Btn_ApplyIconEditsClick(const std::vector<std::string>& nameCells);
// Adds an icon with the header's name, type and size after the icon memory check; 1 on success.
int CreateIcon(const IconHeader& header);
int BTN_InsertIconClick();            // an "icon%d" of type 0 with the size of IconBitmap
int BTN_DeleteIconClick(int index);
int IconCreateNew(const std::string& name, int width, int height);
// The item chosen in "Import icon as ..." to the icon type (the empty fifth item: monochrome).
int ImportTypeOfChoice(int item);
// Imports the files as icons of the type, asking the questions; returns the number of icons added.
int ImportIconsFromFiles(int type, const std::vector<std::string>& paths);
bool LoadIconBitmapFile(const std::string& path, ExportBitmap* bitmap);
bool WriteIconBitmapFile(const ExportBitmap& bitmap, bool monochrome, const std::string& path);
// The exports with their dialogs: the icons of the given list indexes. Return the files written.
int ExportIconAsBmp(int index);
int ExportIconsAsCSource(const std::vector<int>& indexes);

// The window installs the memory distribution dialog: IDOK with the new page count in *pages.
using IconMemoryDialogFn = int (*)(int* pages);
void IconEditor_SetMemoryDialog(IconMemoryDialogFn fn);

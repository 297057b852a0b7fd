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
// Invert, Delete and the exports do nothing while ChangeSuppressCount is raised (Delete and the
// bitmap export log "Problem: Cannot modify during update.").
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
// "Import" and the three import menu items: the simulated terminal stops, the file dialog opens in
// the icons folder and the chosen file is imported. BTN_ImportIconClick asks the type first on a
// colour display ("Import icon as ...", Cancel: -1). Both return the icons added.
int ImportIconsFromBitmaps(int type);
int BTN_ImportIconClick();
// Draws icon index into IconBitmap and gives the name label: the name in double quotes, or "---"
// with the warning logged when the icon is missing or cannot be drawn.
std::string IconImageLabel(int index);
bool LoadIconBitmapFile(const std::string& path, ExportBitmap* bitmap);
bool WriteIconBitmapFile(const ExportBitmap& bitmap, bool monochrome, const std::string& path);
// The exports with their dialogs: the icons of the given list indexes. Return the files written.
int ExportIconAsBmp(int index);
int ExportIconsAsCSource(const std::vector<int>& indexes);

// The window installs the memory distribution dialog: IDOK with the texts of its page-count and
// text-line fields in *pagesText and *textLinesText (the caller parses them; an unreadable text keeps
// its number).
using IconMemoryDialogFn = int (*)(std::string* pagesText, std::string* textLinesText);
void IconEditor_SetMemoryDialog(IconMemoryDialogFn fn);
// "Icon Memory..": the memory distribution dialog; on OK the page count is taken (limited to what the
// terminal allows), the program marked modified and the settings checked. 1 after OK.
int Btn_IconMemoryClick();

// Painting on the enlarged image. Mouse coordinates are the image's; they are divided by IconZoom.
extern int IconZoom;                 // from Ed_IconZoomFactor
extern int32_t IconDrawColour;       // the colour painted while a button is held; -1 none
int IconZoomOfText(const std::string& text);   // 1 when unreadable or below 1, at most 32
// Lab_IconMousePos: "(x,y)" and, inside the icon, "  Color " with the pixel's colour text; while
// IconDrawColour is 0 or more the pixel is painted.
std::string Img_IconDisplayMouseMove(int index, int mouseX, int mouseY);
// A button pressed on the image. Right button: returns the pixel's colour text for the colour edit
// (empty outside the icon). Any other button: the edit's colour (the default colour does not paint)
// becomes IconDrawColour and the pixel is painted; returns "".
std::string Img_IconDisplayMouseDown(int index, bool rightButton, int mouseX, int mouseY, const std::string& editColour);
void Img_IconDisplayMouseUp();

// The status text for an edit of the icon list's cell in a column (translated); "" for none.
const char* IconListEditMessage(int column);
// The refusal of a text typed into a cell of the icon list that the list does not write back (the
// number, the size and the type; column 1, the name, is taken with Apply): "Width: \"99\" refused;
// Width stays 16. " and the column's message. "" for the name column or a text equal to the kept one.
std::string IconListCellRefusal(int column, const std::string& field, const std::string& typed, const std::string& kept);
// The icons of a source export: the selected icons top to bottom, or only the current one when it
// lies outside the selection (all by icon index; a current index below 0: none).
std::vector<int> IconExportSelection(std::vector<int> selected, int current);
// The "&Icon" menu on opening: the 16-colour import needs 4 bits per pixel, the 256-colour one 8.
void IconMenuEnables(bool* import16, bool* import256);

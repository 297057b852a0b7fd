// diagram_edit.h — what the main window does with the diagram of a page: collecting its group of
// "\dia" display lines into one diagram record, letting the diagram dialog edit it and writing the
// group back; inserting a new diagram or analog meter; the texts of the channel-memory viewer and of
// the global-array viewer; and the diagram dialog's model without widgets.
// Rules a caller must know:
// - The channel definitions are the display interpreter's table (DiaChannels), shared by all
//   diagrams of all pages; the dialog edits a copy and writes it back only on OK.
// - A group is rewritten only when the page has room for all of its new lines; otherwise, and when
//   an insertion fails, the old lines stay as they were.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"
#include "terminal/display/diagram.h"

// The diagram dialog: record in/out, preselected channel (-1 none); 1 for OK. Unset: Cancel.
extern std::function<int(DiagramStruct* record, int preselectChannel)> DiagramDialogExecute;

// Collects the current page's diagram group (every "\dia" line) into the record, with the channel
// preselected when `line` is a channel line; returns the line numbers of the group in page order.
std::vector<int> CollectDiagramGroup(int line, DiagramStruct* record, int* preselect);
// The graphic page editor's form: the group's lines in page order in, the new group out; false on
// Cancel.
bool EditDiagramGroupLines(std::vector<EEP_Command>& lines);
// Edits the diagram to which display line `line` of the current page belongs; 1 when rewritten.
int EditDiagramLine(int line);

// Inserting: at the selected grid row (before its line; after the last line without a selection);
// fromEmulator: at (x, y) of a right click into the simulated display, else at (0, 0).
int InsertDiagramElement(bool fromEmulator, int x, int y);
int InsertAnalogMeterElement(bool fromEmulator, int x, int y);
void NewElementSize(bool fromEmulator, int x, int y, int* px, int* py, int* width, int* height);

// Viewers.
struct MemoText {
  std::string caption, label;
  std::vector<std::string> lines;
};
MemoText DiagramChannelMemoryText(int channel, uint64_t nowTicks);
MemoText GlobalArrayText();

// The diagram dialog without widgets.
extern const char* const DiagramTimebaseItems[19];
extern const int32_t DiagramTimebaseTicks[19];
int  DiagramTimebaseItemFor(int32_t ticksPerStep);             // -1: none matches
std::string DiagramTimebaseText(int32_t ticksPerStep);         // the item, or the duration text
// The time per step for an item (0..18) or, with item -1, for the box's whole text (one tick, 25 us,
// up to the longest step a 32-bit tick count holds, 53687 s); false: unchanged.
constexpr int kDiagramLongestTimebaseSeconds = 53687;
bool DiagramTicksFromTimebase(int item, const std::string& text, int32_t* ticks);
std::string GraphStyleText(uint8_t style);
uint8_t GraphStyleFromText(const std::string& text, uint8_t oldStyle);
// The style a grid cell names when the whole text names one ("Line, dash, 3pt"), with a width of
// 1..6; false when it names none or goes on after it (the style then stays).
bool GraphStyleOfWholeText(const std::string& text, uint8_t oldStyle, uint8_t* style);
uint8_t ChannelStyleWithWidth(uint8_t style, int width);       // width limited to 1..6
std::string ChannelTitleCell(const DiagramStruct& d, int channel);
// "Copy Name" / "Name+Range": the selected list entry becomes the source of the channel in *row;
// then both move one down when a next row and entry exist.
void CopySelectedSource(DiagramChannel* channels, const std::vector<std::string>& entries, int* entry, int* channel,
                        bool withRange);
// "assign DAQ" for a channel: the message shown, empty when nothing was done. Marks the program
// modified when the variable definitions changed.
std::string AssignDaqToChannel(DiagramChannel* channels, int channel, int32_t ticksPerStep);

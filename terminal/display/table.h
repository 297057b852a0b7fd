// table.h — the table element of "\table(" display lines: the script type tTable (38), its
// definition text (read and written), cell texts from a script array or the OnGetCellText handler,
// layout, drawing, selection and the line's input (keys, encoder, touch).
// Rules a caller must know:
// - A table record lives in script memory when it is a script variable; a line naming no tTable
//   variable shows the module's default table, which has no script handlers.
// - The record holds no host pointer: the display line is kept as its number.
#pragma once
#include <cstdint>

#include "terminal/script/script_value.h"

struct ScriptContext;
struct ScriptTypeMember;
struct MWin_Window;

constexpr uint32_t TABLE_MAGIC = 0x5461626Cu;   // "Tabl"
constexpr int TABLE_COLUMNS = 10;
constexpr int TABLE_NAME = 41;
constexpr int TABLE_TITLE = 44;

// Handler slots of the table record.
enum TableHandler { TH_CLICK, TH_SELECT, TH_SCROLL, TH_CELL_TEXT, TH_EDIT_TEXT, TH_SET_EDIT_TEXT, TH_COUNT };

struct tTable {
  uint32_t magic;
  uint32_t dataSourceKind;     // 0 none, 2048 array, 0x8000 function, 0x10000 other
  uint32_t dataSourceSlot;     // global slot reference of an array data source
  int32_t line;                // display line + 1, 0 unbound
  int32_t RedrawFlags;
  int32_t reserved0[2];
  int32_t CurrFgColor, CurrBgColor, CurrBgGradient;
  int32_t X, Y, Width, Height;
  int32_t reserved1;
  uint32_t FgColor, BgColor, BgGradient, GridColor, TitleFgColor, TitleBgColor, TitleBgGradient,
      SelectedFgColor, SelectedBgColor, SelectedBgGradient;
  int32_t BorderStyle, LineWidth, Scrollbars, barThickness;
  int32_t FixedRowUsage, FixedColumnUsage;
  int32_t firstColumn, firstRow;
  int32_t RowCount, ColCount, SelRow, SelColumn, selMode;
  int32_t FixedRowHeight, DataRowHeight, defaultColumnWidth;
  int32_t ColWidths[TABLE_COLUMNS];
  char ColTitles[TABLE_COLUMNS][TABLE_TITLE];
  char ColFormats[TABLE_COLUMNS][TABLE_TITLE];
  char name[TABLE_NAME], dataSourceName[TABLE_NAME], handlerNames[TH_COUNT][TABLE_NAME];
  uint8_t reserved2[2];
  uint32_t definitionSum;
  int32_t widths[TABLE_COLUMNS];
  int32_t vBarShown, hBarShown, cellWidth, cellHeight, visibleRows, visibleColumns;
  int32_t ax1, ay1, ax2, ay2;
  int32_t columnsChanged, rowsChanged, focus, penColumn, penRow, penState;
  int32_t hPos, hMax, hPage, vPos, vMax, vPage;
  uint32_t handlers[TH_COUNT];   // symbol location + 1, 0 none
  ScriptValue text;              // the text value handlers fill
  int32_t textOwner;
  int32_t owner;
  int32_t selectionFrame[4];
  int32_t hasSelectionFrame;
};
static_assert(sizeof(tTable) <= 1808, "a table record fits the script type's size");

void Table_ModuleInit();
void Table_Init(tTable* table, int line);
int Table_TypeHandler(int mode, int32_t owner, uint32_t instance);
int Table_ParseDefinition(const char** cursor, tTable* table, int apply);
int Table_ParseParam(const char** cursor, tTable* table, int apply);
int Table_WriteDefinition(const tTable* table, char* buffer, int size);
const char* Table_FixedRowModeName(int mode);
const char* Table_FixedColumnModeName(int mode);
void Table_BindDataSource(tTable* table);
void Table_BindHandlers(tTable* table);
// The text of a cell (never null); *encoding the text's character set bits, *handled 1 when a handler
// delivered it.
const char* Table_GetCellText(tTable* table, int row, int column, uint32_t* encoding, int* handled);
void Table_Invalidate(tTable* table);

void Table_InitMetrics(tTable* table);
void Table_LayoutColumns(tTable* table);
void Table_LayoutRows(tTable* table);
void Table_LayoutScrollbars(tTable* table);
void Table_Draw(int line, tTable* table);
int Table_Select(tTable* table, int row, int column, int flags);
int Table_HitTest(const tTable* table, int x, int y, int* row, int* column);
int Table_RowTop(const tTable* table, int j);
int Table_ColumnLeft(const tTable* table, int k);
// The live scroll bar window of a table line (vertical or horizontal), or null. Touching or dragging
// a bar scrolls the table and calls its OnTableScroll handler.
MWin_Window* Table_ScrollBarWindow(int line, int vertical);

// The "\table(" command of display line n at the cursor (behind "\table("): binds, lays out and
// draws the table; returns the text behind the command.
const char* Table_DrawLine(int n, const char* cursor);
// The table shown by display line n (bound at its last drawing), or null.
tTable* Table_OfLine(int n);
tTable* Table_Default();
// Handler nesting: calls deeper than this are refused.
constexpr int TABLE_MAX_NESTING = 4;
int Table_CallHandler(tTable* table, int kind, int row, int column, char* text, int size);
// The edit text of a cell from the OnGetEditText handler: 1 when it gave one (into text).
int Table_GetEditText(tTable* table, int row, int column, char* text, int size);
// An edited cell text handed to the OnSetEditText handler: 1 when the handler took it.
int Table_SetEditText(tTable* table, int row, int column, const char* text);

int Table_RedrawFlagsMember(ScriptContext* ctx, const ScriptTypeMember* m, int mode, uint32_t address, uint32_t type);

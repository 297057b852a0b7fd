// diagram_text.h — a diagram record and the channel definitions written back as the display lines
// of a diagram group: the main line ("\dia(" or "\dia2("), one "\dia.sc." line per visible scale and
// one "\dia.ch" line per visible channel. The display interpreter reads them back with DIA_Parse.
// Numbers are written with "." as decimal separator whatever the system's setting.
#pragma once
#include <string>

#include "terminal/core/app_data.h"
#include "terminal/display/diagram.h"

// value with at most `decimals` decimals, trailing zeros dropped ("#####0.##" for 2).
std::string FormatDecimals(double value, int decimals);

// The time per step as the lines write it: hundredths of a second from 0.01 s on, else "...ms".
std::string DiagramTimeText(int32_t ticksPerStep);

// The scale part behind "\dia.sc.": side letter, "(", flags, size, unit, range, ")".
std::string FormatScaleDefinition(const DiagramScale& s, int side);

// The style number of the main line: label size + 4 x split + 8 x (grid + 4 x shaded).
int DiagramStyleNumber(const DiagramStruct& d);

// Fills display line n of the group (a fresh line or the old line at that position); 1 when the group
// has a line n, 0 when not. The record's channel numbers and persistence are limited first.
int DiagramStructToKlvDisplayCommands(DiagramStruct* d, const DiagramChannel* channels, int n, EEP_Command* line);

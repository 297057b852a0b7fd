// var_records.h — one variable definition as a text record of two-letter keys ("vn=\"speed\",un=\"km/h\",ch=30,...").
// Some keys fill different fields for CAN-signal variables (channel 30); which one is decided by the
// channel known at that point of the record, so a "ch" key after such a key does not move its value.
#pragma once

#include "terminal/core/app_data.h"

// Reads one record at IntpCursor (behind its "v " prefix) into def. 1 when taken; 0 for a null def,
// no text, or an item that is neither a key nor the record end.
int ImportParser(EEP_VarDef* def);

// Appends the record of def at IntpOutCursor, without the "v " prefix and the line end.
void VAR_WriteRecord(const EEP_VarDef* def);

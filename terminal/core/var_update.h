// var_update.h — variable update and scaling.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void VAR_InitValues();
void VAR_AssignDaqChannels();
void UpdVar();
// Stores the text of string variable n (at most 128 characters) in its string slot, taking a free
// slot when it has none; 0 when all slots are taken.
int VAR_SetStringValue(int n, const char* text);
// The text of string variable n, "" when it has no slot.
const char* VAR_GetStringValue(int n);

// rvz_assign.h — what the roziVOZ assignment window does, without its controls: the lists of unused
// and connected names per kind over the main window's table of 1024 server definitions, the marks the
// user sets by moving names, the captions, the meta-data text, and OK turning the marks into display
// variables on the roziVOZ channel 32 (or removing such variables).
#pragma once
#include <string>
#include <vector>

#include "terminal/net/rozivoz.h"

struct EEP_VarDef;

EEP_VarDef* FindVarDefByName(const char* name);
int FillUnusedRvzList(std::vector<std::string>* list, int kind);      // the number listed
int FillConnectedRvzList(std::vector<std::string>* list, int kind);   // the number of the first pass
void MarkRvzVarDefs(const char* name, int kind, int action);           // 1 connect, else disconnect
int ApplyRvzAssignments();                                             // 1 when anything changed
// "unused roziVOZ variables" and the like (the caller translates), preceded by the count when above 1.
std::string RvzListCaption(const char* text, int n);
// The meta data of the entries with that name and kind: "" when there is nothing to show, else the
// heading (translated by the caller) with the name and the comment and detail lines, separated by CR LF.
std::string RvzMetaDataText(const char* name, int kind, const char* heading = "Meta data for '");

// trace_options.h — what the trace history records: the traffic switches of its options menu, the
// paused view, and the list of up to ten CAN identifiers whose frames are never recorded (listed,
// excluded from a clicked trace line, edited one by one, cleared).
#pragma once
#include <cstdint>
#include <string>

enum TraceOptionSwitch { TRACE_SW_CAN1, TRACE_SW_CAN2, TRACE_SW_CAN_UDP, TRACE_SW_UDP, TRACE_SW_TCP };

// Toggles one switch; the CAN and CAN-via-UDP switches turn received and sent traffic on and off
// together. Returns the switch's new state.
int  TraceOpt_Toggle(int sw);
int  TraceOpt_IsOn(int sw);

// "exclude CAN-ID %08lX from the trace history" in the language with this code.
std::string TraceOpt_ExcludeClickedCaption(int32_t clickedId, int language);
// Excludes the identifier of the trace line clicked last (-1: none, nothing happens). The extended
// flag (bit 29) comes from that line; an identifier above 0x7FF is extended whatever the line said.
int  TraceOpt_ExcludeClicked(int32_t clickedId);
// The menu text of entry 0..9: "&A: ---- (unused entry)" or "&A: 0x%08lX, Bus %d, ..." (in the
// language with this code).
std::string TraceOpt_ExcludedCaption(int index, int language = 1);
void TraceOpt_ClearExcluded();

// The number-edit dialog as the window side shows it: returns 1 on OK with *value set.
struct TraceEditRequest {
  std::string caption, label1, label2;
  int32_t initial;
  int options;      // bit 1: hexadecimal display
  int helpTopic;
};
using TraceEditNumberFn = int (*)(const TraceEditRequest& request, int32_t* value);
// Edits entry `index` (0..9): the old value leaves the list and the entered one is excluded (so it
// moves behind the used entries; -1 just removes the old). Returns 1 when the list was changed.
int  TraceOpt_EditExcluded(int index, int language, TraceEditNumberFn ask);

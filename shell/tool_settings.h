// tool_settings.h — the tool's settings as kept in the ini file.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
struct CanInterfaceSettings;
int32_t ToolSettings_TraceExcludeCanId(int index);   // "TraceExcludeCanID0".."9"; -1 = free
const CanInterfaceSettings* ToolSettings_CanInterface();
// "EnableSpeaker": the simulated beeper's output, 0 none, 1 the sound output, 2 the MIDI synthesizer.
int  ToolSettings_EnableSpeaker();
void ToolSettings_SetEnableSpeaker(int choice);

#include "shell/tool_settings.h"

#include "can/can_interface_settings.h"

int32_t ToolSettings_TraceExcludeCanId(int) { return -1; }
const CanInterfaceSettings* ToolSettings_CanInterface() { return &CanIntfSettings; }

namespace {
int enableSpeaker;
}
int ToolSettings_EnableSpeaker() { return enableSpeaker; }
void ToolSettings_SetEnableSpeaker(int choice) { enableSpeaker = choice; }

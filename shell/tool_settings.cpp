#include "shell/tool_settings.h"

#include "can/can_interface_settings.h"

int32_t ToolSettings_TraceExcludeCanId(int) { return -1; }
const CanInterfaceSettings* ToolSettings_CanInterface() { return &CanIntfSettings; }

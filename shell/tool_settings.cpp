#include "shell/tool_settings.h"

#include <cstdio>

int32_t ToolSettings_TraceExcludeCanId(int) { return -1; }
const CanInterfaceSettings* ToolSettings_CanInterface() { return nullptr; }

namespace {
int enableSpeaker;
}
int ToolSettings_EnableSpeaker() { return enableSpeaker; }
void ToolSettings_SetEnableSpeaker(int choice) { enableSpeaker = choice; }

namespace {
char scriptIncludes[512];
}
const char* ToolSettings_ScriptIncludes() { return scriptIncludes; }
void ToolSettings_SetScriptIncludes(const char* dir) {
  snprintf(scriptIncludes, sizeof scriptIncludes, "%s", dir ? dir : "");
}

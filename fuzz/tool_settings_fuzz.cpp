// The settings file as the tool reads it at start: any text must load into the model, save back
// and load again without reading or writing past a field.
#include <cstdint>
#include <string>

#include "platform/ini_file.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  IniFile ini;
  ini.LoadFromText(text);
  ToolSettings = ToolSettingsRec();
  ToolSettings_ReadEarly(ini);
  ToolSettingsLoadContext ctx;
  ctx.executablePath = "/opt/vistrel/vistrel";
  ToolSettings_Load(ini, ctx);
  ToolSettings_Save(ini, ctx.executablePath);
  IniFile again;
  again.LoadFromText(ini.ToText());
  ToolSettings_Load(again, ctx);
  TranslationState.testMode = 0;
  LanguageCode = 1;
  return 0;
}

// The page editors read bar graph, table and meter commands of application files into their tabs,
// dialogs and property lists and write them back; diagram channel styles and time bases come from
// the user. Reading must stay inside the records, and nothing written may pass its buffer.
#include <cstdint>
#include <cstring>
#include <string>

#include "design/pages/bar_props.h"
#include "design/pages/diagram_edit.h"
#include "design/pages/element_prop_lists.h"
#include "terminal/core/app_data.h"
#include "terminal/display/lcd_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    VAR_ClearAll();
    EEP_VarDef* v = VAR_GetDef(0);
    std::strcpy(v->name, "V");
    v->dataType = 4;
    v->access = 2;
    VAR_BuildNameIndex();
    LCD_SetGeometry(320, 240, 8, 1);
    LCD_Init();
    ready = true;
  }
  std::string text(reinterpret_cast<const char*>(data), size > MAX_FORMAT_STRING_LEN ? MAX_FORMAT_STRING_LEN : size);
  text = text.c_str();   // a format text ends at its first zero byte

  static const char* const heads[3] = {"", "\\bar(", "x\\b("};
  for (const char* head : heads) {
    std::string format = std::string(head) + text;
    if (format.size() > MAX_FORMAT_STRING_LEN) format.resize(MAX_FORMAT_STRING_LEN);
    BargraphStruct bar;
    BAR_Init(&bar, -1);
    ParseBarText(format.c_str(), &bar);
    std::string out;
    if (BarToText(bar, format.c_str(), &out) && out.size() >= BAR_TEXT_ROOM) __builtin_trap();
  }

  PropList table = TablePropsFor(("\\table(" + text).c_str());
  if (TableTextFromRows(table.rows).size() > 1023) __builtin_trap();
  PropList meter = MeterPropsFor(("\\meter(" + text).c_str());
  if (MeterTextFromRows(meter.rows, ("\\meter(" + text).c_str()).size() > 1023) __builtin_trap();
  // Rows as a user may type them: any name and value.
  size_t eq = text.find('=');
  std::vector<PropRow> rows(1);
  rows[0].name = text.substr(0, eq == std::string::npos ? text.size() : eq);
  rows[0].value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
  if (TableTextFromRows(rows).size() > 1023 || MeterTextFromRows(rows).size() > 1023) __builtin_trap();

  uint8_t style = GraphStyleFromText(text, size ? data[0] : 0);
  if (((style >> 4) + 1) > 6 && (size == 0 || style != data[0])) __builtin_trap();
  // A grid cell read whole: a style taken has a width of 1..6 unless it is the one shown already.
  uint8_t whole = size ? data[0] : 0;
  if (GraphStyleOfWholeText(text, whole, &whole) && ((whole >> 4) + 1) > 6 && (size == 0 || whole != data[0]))
    __builtin_trap();
  int32_t ticks = 0;
  if (DiagramTicksFromTimebase(-1, text, &ticks) && ticks < 1) __builtin_trap();
  return 0;
}

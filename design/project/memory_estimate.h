// memory_estimate.h — estimates, in bytes, of what the application takes of the target's data
// flash, part by part; the Settings tab's memory report adds them up. Empty parts estimate 0,
// except the user-font directory (60 bytes), the CANopen configuration (72 bytes) and the text
// array's 24 bytes per line of nr_text_lines, which the target always keeps.
#pragma once
#include <cstdint>

// A page text counts 0 when empty, else its length + 1 rounded up to 4, plus 12.
int64_t EstimateDisplayPagesSize();    // named pages: 112 + per line 52 and its texts
int64_t EstimateTextArraySize();       // 24 per line, used lines + length + 3 rounded down to 4
int64_t EstimateIconsSize();           // icons with pixel data: data + header + alloc block
int64_t EstimateVariablesSize();       // defined variables: 149 + value-table text length
int64_t EstimateGlobalEventsSize();    // 668 per global event
int64_t EstimateScriptSize();          // script source length + 3, 0 when empty
int64_t EstimateUserFontsSize();       // font directory and the fonts' data
int64_t EstimateCanDatabaseSize();     // 504 per data row of the CANdb signal table
int64_t EstimateCanOpenConfigSize();   // channels and options of the CANopen configuration

/*
 * Builds the text of one line of a diagram group per call and stores it with position and size in
 * an EEP_Command. The line number n picks the kind: 0 is the main line, the next numbers are the
 * visible scales, and the numbers after those are the channels. DiagramStructToKlvDisplayCommands
 * does the picking and calls the small formatters for time, scale, style and numbers. It also
 * writes limited values back into the diagram record, so the record may change during a call.
 */
#include "design/pages/diagram_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/core/terminal_constants.h"
#include "terminal/core/log_call.h"

// Zeros are stripped only behind a decimal point, so with 3 decimals 2.5 gives "2.5" and 100 gives
// "100", while "100" printed with 0 decimals is not cut to "1".
std::string FormatDecimals(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative value rounds to minus zero: -0.0001 with 3 decimals prints "-0.000", is
  // stripped to "-0" and ends as "0".
  if (s == "-0") s = "0";
  return s;
}

// One tick counts as 25 microseconds: 4000 ticks are 0.1 s and give "10", 40 ticks are 0.001 s and
// give "1ms".
std::string DiagramTimeText(int32_t ticksPerStep) {
  double seconds = double(ticksPerStep) * 0.000025;
  char buf[48];
  if (seconds >= 0.01) std::snprintf(buf, sizeof buf, "%d", int(std::lround(seconds * 100.0)));
  else std::snprintf(buf, sizeof buf, "%.3gms", seconds * 1000.0);
  return buf;
}

// Side 1 with flags 1, size 20, unit V and range 0 to 100 gives b(1,20,u="V",0,100). An empty unit
// leaves out the u= part.
std::string FormatScaleDefinition(const DiagramScale& s, int side) {
  static const char kSides[4] = {'l', 'b', 'r', 't'};
  char buf[128];
  std::snprintf(buf, sizeof buf, "%c(%d,%d", kSides[side & 3], int(s.flags), int(s.size));
  std::string out = buf;
  char unit[sizeof s.unit];
  std::memcpy(unit, s.unit, sizeof unit);
  // Ends the copy even if the record's unit fills its whole array.
  unit[sizeof unit - 1] = 0;
  if (unit[0]) out += std::string(",u=\"") + unit + "\"";
  // With flag 0x02 set the range is left out. Otherwise both limits lose their fraction towards
  // zero, so 99.9 is written as 99.
  if (!(s.flags & 0x02)) {
    std::snprintf(buf, sizeof buf, ",%ld,%ld", long(std::trunc(double(s.curMin))), long(std::trunc(double(s.curMax))));
    out += buf;
  }
  return out + ")";
}

// Each part has its own bits: label size 2 with split areas and grid style 5 gives 2 + 4 + 40 =
// 46.
int DiagramStyleNumber(const DiagramStruct& d) {
  return (d.labelSize & 3) + 4 * (d.splitAreas ? 1 : 0) + 8 * (d.gridStyle & 7);
}

int DiagramStructToKlvDisplayCommands(DiagramStruct* d, const DiagramChannel* channels, int n, EEP_Command* line) {
  if (!d || !channels || !line) return 0;
  // The order matters: the last channel is raised to the already limited first one and then capped
  // itself, so first <= last holds and at least one channel is visible.
  if (d->firstChannel > DIA_CHANNELS - 1) d->firstChannel = DIA_CHANNELS - 1;
  if (d->lastChannel < d->firstChannel) d->lastChannel = d->firstChannel;
  if (d->lastChannel > DIA_CHANNELS - 1) d->lastChannel = DIA_CHANNELS - 1;
  int visibleChannels = d->lastChannel - d->firstChannel + 1;
  int visibleScales = 0;
  for (int k = 0; k < 4; ++k)
    if (d->scales[k].flags & 0x01) ++visibleScales;

  EEP_DisplDef& l = line->u.displ;
  line->type = LINE_DISPLAY;
  l.x = int16_t(d->x1);
  l.y = int16_t(d->y1);
  // Without a positive width and height the line keeps the size it came with.
  if (d->width > 0 && d->height > 0) {
    l.width = int16_t(d->width);
    l.height = int16_t(d->height);
  }
  // Cleared for every kind of line, as only channel lines fill it again below.
  std::memset(l.varName, 0, sizeof l.varName);
  std::string time = DiagramTimeText(d->ticksPerStep);
  char buf[512];
  std::string text;

  // The dia2 form leaves width and height out of its text; the older form carries them as its
  // first two numbers.
  if (n == 0) {
    if (TerminalSupportsFeature(4))
      std::snprintf(buf, sizeof buf, "\\dia2(%d,%d,%d,%d,", int(d->firstChannel), int(d->lastChannel),
                    DiagramStyleNumber(*d), int(d->flags));
    else
      std::snprintf(buf, sizeof buf, "\\dia(%d,%d,%d,%d,%d,%d,", int(d->width), int(d->height), int(d->firstChannel),
                    int(d->lastChannel), DiagramStyleNumber(*d), int(d->flags));
    text = buf + time;
    if (d->timeLabelMode) text += ",tl=" + std::to_string(int(d->timeLabelMode));
    if (d->persistencePoints < 0) d->persistencePoints = 0;
    if (d->persistencePoints > 4095) d->persistencePoints = 4095;
    // A persistence of 100 is not written.
    if (d->persistencePoints != 100) text += ",ps=" + std::to_string(int(d->persistencePoints));
    char bg[sizeof d->backgroundCanvas];
    std::memcpy(bg, d->backgroundCanvas, sizeof bg);
    bg[sizeof bg - 1] = 0;
    if (bg[0]) text += std::string(",bg=") + bg;
    text += ")";
  } else if (n <= visibleScales) {
    // Counts visible scales only: with scales 0 and 2 visible, n = 2 picks scale 2, whose side
    // letter is r.
    int seen = 0;
    for (int k = 0; k < 4; ++k) {
      if (!(d->scales[k].flags & 0x01)) continue;
      if (++seen == n) {
        text = "\\dia.sc." + FormatScaleDefinition(d->scales[k], k);
        break;
      }
    }
  } else {
    // With 2 visible scales and first channel 3, n = 3 gives index 0 and channel 3, n = 4 gives
    // channel 4.
    int index = n - visibleScales - 1;
    int c = d->firstChannel + index;
    // Has to come before channels[c] is read.
    if (c < 0) {
      LogMessage(127, "Internal Error: DiagramStructToKlvDisplayCommands() failed, illegal channel index !");
      return 0;
    }
    if (index >= visibleChannels || c >= DIA_CHANNELS) return 0;
    const DiagramChannel& ch = channels[c];
    std::snprintf(buf, sizeof buf, "\\dia.ch%d(%d,%d,%s,%s,%s,%s)", c, int(ch.style), int(ch.flags), time.c_str(),
                  FormatDecimals(ch.min, 3).c_str(), FormatDecimals(ch.max, 3).c_str(),
                  FormatDecimals(ch.idle, 3).c_str());
    text = buf;
    // The precision stops reading at the size of source, so source needs no terminating zero.
    std::snprintf(l.varName, sizeof l.varName, "%.*s", int(sizeof ch.source), ch.source);
    l.fgColor = ch.colour;
  }
  std::snprintf(l.format, sizeof l.format, "%s", text.c_str());
  return 1;
}

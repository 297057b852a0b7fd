/*
 * Turns the trace history's filter word and its exclusion list into menu actions and menu texts.
 * The switches keep no state of their own: they read the current filter, change their bits and
 * write it back. An exclusion entry is one 32-bit value with the bus in bits 31..30, the extended
 * flag in bit 29 and the identifier below; -1 marks an unused entry.
 */
#include "debug/trace_options.h"

#include <cstdio>

#include "debug/debug_language.h"
#include "terminal/core/trace_history.h"

namespace {
uint32_t SwitchBits(int sw) {
  switch (sw) {
    case TRACE_SW_CAN1: return TRACE_CAN1_RX | TRACE_CAN1_TX;
    case TRACE_SW_CAN2: return TRACE_CAN2_RX | TRACE_CAN2_TX;
    case TRACE_SW_CAN_UDP: return TRACE_CVUDP_PROT | TRACE_CVUDP_TRAFFIC;
    case TRACE_SW_UDP: return TRACE_UDP;
    case TRACE_SW_TCP: return TRACE_TCP;
    default: return 0;
  }
}
// The bit a switch's check mark shows (the received side of a pair).
uint32_t LeadBit(int sw) {
  uint32_t bits = SwitchBits(sw);
  // Keeps the lowest set bit alone: 0b0110 gives 0b0010. No bits give 0, so an unknown switch
  // reads as off.
  return bits & (~bits + 1);
}
}  // namespace

int TraceOpt_IsOn(int sw) { return (TraceHist_GetFilter() & LeadBit(sw)) != 0; }

int TraceOpt_Toggle(int sw) {
  uint32_t bits = SwitchBits(sw);
  if (!bits) return 0;
  uint32_t filter = TraceHist_GetFilter();
  // The lead bit decides for the pair: when just the other bit is set, the switch counts as off
  // and the toggle sets both.
  bool on = !(filter & LeadBit(sw));
  filter = on ? filter | bits : filter & ~bits;
  TraceHist_SetFilter(filter);
  return on;
}

std::string TraceOpt_ExcludeClickedCaption(int32_t clickedId, int language) {
  char text[96];
  std::snprintf(text, sizeof text,
                DebugText(language, "exclude CAN-ID %08lX from the trace history",
                          "CAN-ID %08lX aus der Trace-Historie ausschliessen"),
                static_cast<unsigned long>(static_cast<uint32_t>(clickedId)));
  return text;
}

int TraceOpt_ExcludeClicked(int32_t clickedId) {
  if (clickedId == -1) return 0;
  TraceHist_ExcludeCanId(static_cast<uint32_t>(clickedId));
  return 1;
}

std::string TraceOpt_ExcludedCaption(int index, int language) {
  char text[96];
  int32_t v = TraceHist_GetExcluded(index);
  // n is the length of the prefix, 4 for "&A: "; the rest of the text is written behind it.
  int n = std::snprintf(text, sizeof text, "&%c: ", 'A' + index);
  if (v == -1) {
    std::snprintf(text + n, sizeof text - n, "---- %s", DebugText(language, "(unused entry)", "(unbenutzter Eintrag)"));
  } else {
    uint32_t u = static_cast<uint32_t>(v);
    // 0x60000123 shows as 0x00000123, Bus 2, extended: u >> 30 is 1, and the mask drops the bus
    // and flag bits.
    std::snprintf(text + n, sizeof text - n, "0x%08lX, Bus %d, %s", static_cast<unsigned long>(u & 0x1FFFFFFF),
                  static_cast<int>(u >> 30) + 1,
                  (u & 0x20000000) ? DebugText(language, "extended CAN frame (29 bit)", "erweiterter CAN-Frame (29 Bit)")
                                   : DebugText(language, "standard CAN frame (11 bit)", "Standard-CAN-Frame (11 Bit)"));
  }
  return text;
}

void TraceOpt_ClearExcluded() {
  // Writes the unsigned form of -1, which TraceOpt_ExcludedCaption shows as unused.
  for (int i = 0; i < TRACEHIST_EXCLUDED; ++i) TraceHist_SetExcluded(i, 0xFFFFFFFFu);
}

int TraceOpt_EditExcluded(int index, int language, TraceEditNumberFn ask) {
  if (index < 0 || index >= TRACEHIST_EXCLUDED || !ask) return 0;
  int32_t old = TraceHist_GetExcluded(index);
  TraceEditRequest r;
  bool german = language == 49;
  r.caption = german ? "Ausgeschlossener CAN-ID für Trace-Historie" : "'Excluded' CAN-ID for the Trace History";
  char label[80];
  std::snprintf(label, sizeof label, german ? "Alter Wert: %08lX (CAN-Message-ID, hex)" : "Old value: %08lX (CAN-Message-ID, hex)",
                static_cast<unsigned long>(static_cast<uint32_t>(old)));
  r.label1 = label;
  r.label2 = german ? "Bit 31..30 = Bus-Nr, Bit 29 = 'extended'-Flag" : "Bit 31..30 = bus nr, bit 29 = 'extended' flag";
  r.initial = old;
  r.options = 2;
  r.helpTopic = 388;
  int32_t value = old;
  if (!ask(r, &value)) return 0;
  // The old value goes first, so its entry is free for the new one. Confirming the unchanged value
  // also takes this path and returns 1.
  TraceHist_IncludeCanId(static_cast<uint32_t>(old));
  TraceHist_ExcludeCanId(static_cast<uint32_t>(value));
  return 1;
}

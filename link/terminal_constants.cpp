/*
 * Keeps one global record of the terminal's limits and answers feature queries from it.
 * SetDefaultTerminalConstants rewrites the whole record, so a changed display size or depth is
 * lost when it runs again. Queries read the live record, so their answers follow later changes.
 */
#include "link/terminal_constants.h"

#include <cstring>

TerminalConstantsRec TerminalConstants;

void SetDefaultTerminalConstants() {
  TerminalConstantsRec& t = TerminalConstants;
  // Clears first, so that fields not set below read as zero.
  std::memset(&t, 0, sizeof t);
  t.script_mem_blocks = 4096;
  t.firmware_comp_date = 20200302;
  t.max_sdo_client_channels = 2;
  t.max_pdo_channels = 4;
  t.max_nr_of_variables = 255;
  t.max_format_string_length = 511;
  t.max_event_string_length = 128;
  t.max_reaction_string_length = 128;
  t.max_commands_per_page = 150;
  t.max_display_pages_without_specials = 256;
  t.max_page_name_length = 16;
  t.max_var_name_length = 40;
  t.max_icon_name_length = 40;
  t.max_icon_count = 256;
  t.icons_shared = 2;
  t.sizeof_alloc_block = 16;
  t.max_free_mem_kbyte = 832;
  t.sizeof_eep_command = 656;
  t.sizeof_eep_page = 98504;
  t.sizeof_eep_icon_header = 60;
  t.max_global_events = 100;
  t.max_icon_memory_size = 1048576;
  t.display_type = 1;
  t.display_width = 320;
  t.display_height = 240;
  t.sizeof_eep_text_line = 88;
  t.flagG2 = 1;
  t.max_nr_of_text_lines = 4096;
  t.fonts_s = 31;
  t.text_zoom_s = 1;
  t.clip_window_s = 1;
  t.ufonts_kbyte = 128;
  t.steerprg_kbyte = 256;
  t.n_digital_in = 6;
  t.n_digital_out = 4;
  t.n_analog_in = 1;
  t.n_analog_out = 1;
  t.supported_keys = 502;
}

int TerminalSupportsFeature(int feature) {
  const TerminalConstantsRec& t = TerminalConstants;
  if (feature == 4) return t.firmware_comp_date >= 20150602 ? 1 : 0;
  // Every feature but 4 ends here; the default date 20200302 gives 1 even at display_type 1.
  return (t.display_type > 7 || t.firmware_comp_date >= 20091127) ? 1 : 0;
}

// The top two bits select the bus, counted from 1: 0x40000123 gives 1 + 1 = 2.
int CanIdToBusNr(uint32_t idWord) { return static_cast<int>((idWord >> 30) & 3) + 1; }

// terminal_constants.h — the capabilities and limits of the target terminal as an application file
// states them, with the tool's defaults and the bus number held in a CAN identifier word.
// Until its own work lands this module offers the least working form of its services: the defaults
// do not yet take a hardware profile into account.
#pragma once
#include <cstdint>

struct TerminalConstantsRec {
  int32_t max_sdo_client_channels;
  int32_t max_pdo_channels;
  int32_t max_nr_of_variables;
  int32_t max_format_string_length;
  int32_t max_event_string_length;
  int32_t max_reaction_string_length;
  int32_t max_commands_per_page;
  int32_t max_display_pages_without_specials;
  int32_t max_page_name_length;
  int32_t max_var_name_length;
  int32_t max_icon_name_length;
  int32_t max_icon_count;
  int32_t icons_shared;
  int32_t sizeof_alloc_block;
  int32_t max_free_mem_kbyte;
  int32_t sizeof_eep_command;
  int32_t sizeof_eep_page;
  int32_t sizeof_eep_icon_header;
  int32_t max_global_events;
  int32_t max_icon_memory_size;
  int32_t flagsF[4];
  int32_t display_type;        // colour depth in bits per pixel
  int32_t display_width;
  int32_t display_height;
  int32_t valueG1;
  int32_t sizeof_eep_text_line;
  int32_t flagG2;
  int32_t max_nr_of_text_lines;
  int32_t fonts_s;
  int32_t text_zoom_s;
  int32_t bitmap_zoom_s;
  int32_t clip_window_s;
  int32_t graph_funcs_s;
  int32_t trend_diagram_s;
  int32_t alarm_journal_s;
  int32_t user_funcs_s;
  int32_t touch_panel_s;
  int32_t ufonts_kbyte;
  int32_t steerprg_kbyte;
  int32_t script_mem_blocks;
  int32_t n_digital_in;
  int32_t n_digital_out;
  int32_t n_analog_in;
  int32_t n_analog_out;
  int32_t supported_keys;
  int32_t bootup_display;
  int32_t firmware_comp_date;  // yyyymmdd
  int32_t CAN_FD_support;
};

extern TerminalConstantsRec TerminalConstants;

void SetDefaultTerminalConstants();
int  TerminalSupportsFeature(int feature);
int  CanIdToBusNr(uint32_t idWord);   // 1..4 from bits 30..31

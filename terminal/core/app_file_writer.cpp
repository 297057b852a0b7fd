/*
 * Turns the application held in memory into the text of an application file, one line per call. A
 * single generator state g and one line buffer serve the whole export: StartProgramExport clears
 * both, GetNextProgramLine fills the buffer with the next line, and the section functions take up
 * where g.step and g.element left them. SaveProgramFile, APPL_ProgramText and a caller fetching
 * lines one by one run through the same state, so starting one export ends the one in progress.
 * The file key is shared with the import, and the header section sets it partway through, which
 * decides from which line on the text is scrambled.
 */
#include "terminal/core/app_file_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "terminal/host/candb_table.h"
#include "terminal/core/terminal_constants.h"
#include "platform/file_path.h"
#include "platform/safe_file.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/file_password.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"
#include "terminal/core/var_records.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/bios.h"

namespace {
// The longest line in characters; the buffer has one byte more for the terminating zero. A longer
// script line is carried on in further file lines, while text formatted by Emit is cut here.
constexpr int kLineMax = 4096;
// The highest section number in ProduceInSection. A section's number is also its bit in the export
// mask, so a section added behind this one is reached only when this value is raised.
constexpr int kLastSection = 18;

// The position between two calls. Step and element go back to 0 at each change of section; page
// and the counters live on, which lets the end line of section 15 report what sections 7, 9, 10
// and 11 wrote.
struct Generator {
  int section;
  uint32_t mask;
  // The page being written in section 9, used again as the icon index in section 11. Both sections
  // set it to 0 when their head lines are done.
  int page;
  int step;
  int element;
  int nVars, nPages, nTexts, nIcons;
  int eventsWritten;
  // The size announced in the font's header line and the bytes written so far. The size is taken
  // once per font, so the data lines add up to what the header said.
  int32_t fontSize, fontWritten;
  // Offset of the first script byte not yet written; NextScriptLine moves it on.
  int32_t scriptPos;
  int scriptLinesSplit;   // script lines longer than a file line, written as more lines
  int forPcFile;   // a PC file carries no "DateTime=" line
  int done;
};
Generator g;
char lineBuf[kLineMax + 1];

void Emit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats straight into the line buffer, so no argument may point into that buffer. An empty line
// is a line too: it is made with an empty text, and the section still returns true for it.
void Emit(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(lineBuf, sizeof lineBuf, format, ap);
  va_end(ap);
}

// Points the record codec at the line buffer. A record line is built in a fixed order:
// StartRecord, the field writers, then REC_EndFields. Without a prefix the line begins with
// whatever the field writer puts first.
void StartRecord(const char* prefix) {
  REC_SetOutput(lineBuf, sizeof lineBuf);
  if (prefix) REC_PutText(prefix);
}

// A header text quoted with the record escapes, so that '"' and '\' survive.
void EmitQuoted(const char* key, const char* text, int len) {
  // The codec writes fields with a two-letter name, so a dummy name is used and its three
  // characters xx= are skipped afterwards. The rest must be copied out first, because Emit writes
  // into the same buffer.
  StartRecord(nullptr);
  REC_PutString('x', 'x', text, len);
  REC_EndFields();
  // REC_PutString wrote xx="..."; keep the quoted part behind the key.
  std::string quoted(lineBuf + 3);
  Emit("%s%s", key, quoted.c_str());
}

// Falls back to a fixed name when the first byte is 0 or 0xFF, so neither the header line nor the
// filename setting is written without a name.
const char* FileNameOrUnnamed() {
  const char* name = APPL_GeneralSettings().fileName;
  if (!name[0] || uint8_t(name[0]) == 0xFF) return "UNNAMED.klv";
  return name;
}

// A name counts when its first byte is 33 to 127. Blank, 0, 0xFF and the other bytes from 128 up
// mark the slot as unused for variables and user fonts.
bool VisibleName(const char* name) {
  uint8_t c = uint8_t(name[0]);
  return c >= 33 && c <= 127;
}

// Runs through a list of fixed lines; entries with comment = true only when flags bit 0 is set.
struct FixedLine {
  const char* text;
  bool comment;
};
// Returns true with one line in the buffer, false when the list is used up. In the false case
// nothing was written and g.element stands at N, so the caller has to set it back to 0 before
// counting its own elements.
template <int N>
bool FixedLines(const FixedLine (&lines)[N], int flags) {
  while (g.element < N) {
    const FixedLine& l = lines[g.element++];
    if (l.comment && !(flags & 1)) continue;
    Emit("%s", l.text);
    return true;
  }
  return false;
}

// The file head. The order of the steps matters: the lines up to and including Encryption= must
// stay readable without the key, and the lines behind them are written under it.
bool SectionHeader() {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  for (;;) {
    // The step is advanced before the case runs, so continue in a case means leaving out this line
    // and trying the next one in the same call.
    switch (g.step++) {
      case 0:
        // The key is cleared before the first line, so a key from an earlier import or export
        // cannot scramble the head.
        APPL_FileKey() = 0;
        Emit("; File:  %s", FileNameOrUnnamed());
        return true;
      case 1: {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        Emit("; Saved: %04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
             tm.tm_min, tm.tm_sec);
        return true;
      }
      case 2: Emit("; Type:  program file for KLV terminal"); return true;
      case 3: Emit("; Producer: Vistrel compiled %s", __DATE__); return true;
      case 4:
        if (g.forPcFile) continue;
        BIOS_ReadRtcDate(1);
        BIOS_ReadRtc(1);
        Emit("DateTime=%04d-%02d-%02d %02d:%02d:%02d", BIOS_Clock.year, BIOS_Clock.month, BIOS_Clock.day,
             BIOS_Clock.hour, BIOS_Clock.minute, BIOS_Clock.second);
        return true;
      case 5: EmitQuoted("Description=", gs.Description, 80); return true;
      // Written while the file key is still 0, so this line is plain text. A value of 0 tells that
      // the lines behind it are not scrambled either.
      case 6: Emit("Encryption=%d", int(PWD_KeyFromPassword(gs.Password1))); return true;
      case 7:
        // From here on the key is in force. GetNextProgramLine looks at it after the line was
        // made, so the PwdHint1 line itself is already the first scrambled one.
        APPL_FileKey() = PWD_KeyFromPassword(gs.Password1);
        EmitQuoted("PwdHint1=", gs.PwdHint1, PWD_MAX_LENGTH);
        return true;
      case 8: EmitQuoted("Password1=", gs.Password1, PWD_MAX_LENGTH); return true;
      case 9: Emit("%s", ""); return true;
      default: return false;
    }
  }
}

struct ConstKey {
  const char* key;
  const int32_t* value;
};

// The names in the table are the keys of the file format; a changed spelling would change the
// files. Step 0 is the banner, 1 to 3 are the two profile names and the firmware date, and from
// step 4 on each step writes one table entry: step 4 gives max_sdo_client_channels, step 5
// max_pdo_channels.
bool SectionConstants() {
  const TerminalConstantsRec& t = TerminalConstants;
  const ConstKey keys[] = {
      {"max_sdo_client_channels", &t.max_sdo_client_channels}, {"max_pdo_channels", &t.max_pdo_channels},
      {"max_nr_of_variables", &t.max_nr_of_variables}, {"max_nr_of_text_lines", &t.max_nr_of_text_lines},
      {"max_format_string_length", &t.max_format_string_length},
      {"max_event_string_length", &t.max_event_string_length},
      {"max_reaction_string_length", &t.max_reaction_string_length}, {"max_global_events", &t.max_global_events},
      {"max_commands_per_page", &t.max_commands_per_page},
      {"max_display_pages_without_specials", &t.max_display_pages_without_specials},
      {"max_page_name_length", &t.max_page_name_length}, {"max_var_name_length", &t.max_var_name_length},
      {"max_icon_name_length", &t.max_icon_name_length}, {"max_icon_count", &t.max_icon_count},
      {"icons_shared", &t.icons_shared}, {"max_free_mem_kbyte", &t.max_free_mem_kbyte},
      {"sizeof_alloc_block", &t.sizeof_alloc_block}, {"sizeof_eep_text_line", &t.sizeof_eep_text_line},
      {"sizeof_eep_command", &t.sizeof_eep_command}, {"sizeof_eep_page", &t.sizeof_eep_page},
      {"sizeof_eep_icon_header", &t.sizeof_eep_icon_header}, {"max_icon_memory_size", &t.max_icon_memory_size},
      {"display_type", &t.display_type}, {"display_width", &t.display_width}, {"display_height", &t.display_height},
      {"fonts_s", &t.fonts_s}, {"text_zoom_s", &t.text_zoom_s}, {"bitmap_zoom_s", &t.bitmap_zoom_s},
      {"clip_window_s", &t.clip_window_s}, {"graph_funcs_s", &t.graph_funcs_s},
      {"trend_diagram_s", &t.trend_diagram_s}, {"alarm_journal_s", &t.alarm_journal_s},
      {"user_funcs_s", &t.user_funcs_s}, {"touch_panel_s", &t.touch_panel_s}, {"ufonts_kbyte", &t.ufonts_kbyte},
      {"steerprg_kbyte", &t.steerprg_kbyte}, {"script_mem_blocks", &t.script_mem_blocks},
      {"n_digital_in", &t.n_digital_in}, {"n_digital_out", &t.n_digital_out}, {"n_analog_in", &t.n_analog_in},
      {"n_analog_out", &t.n_analog_out}, {"supported_keys", &t.supported_keys},
      {"CAN_FD_support", &t.CAN_FD_support},
  };
  // The count follows from the table, so a constant added there is written without touching the
  // steps below; the closing empty line moves back by one step.
  constexpr int n = int(sizeof keys / sizeof keys[0]);
  int s = g.step++;
  if (s == 0) Emit("; ------- Terminal constants ---------------------");
  else if (s == 1) Emit("t hardware_profile=%s", APPL_HardwareProfileName());
  else if (s == 2) Emit("t software_profile=%s", APPL_SoftwareProfileName());
  else if (s == 3) Emit("t firmware_comp_date=%ld", long(t.firmware_comp_date));
  else if (s - 4 < n) Emit("t %s=%ld", keys[s - 4].key, long(*keys[s - 4].value));
  else if (s - 4 == n) Emit("%s", "");
  else return false;
  return true;
}

bool SectionSettings() {
  const GeneralSettingsRec& gs = APPL_GeneralSettings();
  const DisplayLightSettingsRec& ls = APPL_DisplayLightSettings();
  // Bit 3 of options1 tells whether the display light settings belong in the file.
  bool light = gs.options1 & 8;
  for (;;) {
    int s = g.step++;
    switch (s) {
      case 0: Emit("; ------- Terminal settings ----------------------"); return true;
      case 1: Emit("t filename=\"%s\"", FileNameOrUnnamed()); return true;
      case 2: Emit("t nr_display_pages=%d", int(gs.nr_display_pages)); return true;
      case 3: Emit("t nr_text_lines=%d", int(gs.nr_text_lines)); return true;
      case 4: Emit("t options1=%u", unsigned(gs.options1)); return true;
      case 5: Emit("t sk_code=%u", unsigned(gs.sk_code)); return true;
      case 6: Emit("t tx_node_name=\"%s\"", gs.tx_node_name); return true;
      // Without the light settings this step gives an empty line and steps 8 to 12 give none, so
      // the six lcd and light sensor lines shrink to one empty line.
      case 7:
        if (light) Emit("t lcd_bl_day=%d", ls.lcd_bl_day);
        else Emit("%s", "");
        return true;
      case 8: case 9: case 10: case 11: case 12:
        if (!light) continue;
        if (s == 8) Emit("t lcd_bl_night=%d", ls.lcd_bl_night);
        if (s == 9) Emit("t lcd_bl_low_power=%d", ls.lcd_bl_low_power);
        if (s == 10) Emit("t lcd_light_off_time=%d", ls.lcd_light_off_time);
        if (s == 11) Emit("t light_sensor_low=%d", ls.light_sensor_low);
        if (s == 12) Emit("t light_sensor_high=%d", ls.light_sensor_high);
        return true;
      case 13: Emit("t bootup_display=%d", int(TerminalConstants.bootup_display)); return true;
      case 14: Emit("t DAQ_analog_inputs=%ld", long(gs.DAQ_analog_inputs)); return true;
      case 15: Emit("t DAQ_digital_inputs=%ld", long(gs.DAQ_digital_inputs)); return true;
      case 16: Emit("t DAQ_samples_per_second=%d", int(gs.DAQ_samples_per_second)); return true;
      case 17: Emit("%s", ""); return true;
      default: return false;
    }
  }
}

// One banner, then 20 lines for four CAN buses with five settings each, then the nv values and an
// empty line. The step is reduced by the size of each block in turn, so each block counts from 0.
bool SectionUserSettings() {
  const UserSettingsRec& us = APPL_UserSettings();
  int s = g.step++;
  if (s == 0) {
    Emit("; ------- User settings --------------------------");
    return true;
  }
  s -= 1;
  if (s < 20) {
    // The steps run through all settings of one bus before the next bus: s = 7 gives bus 1 and
    // item 2, the line can1_sjw.
    int bus = s / 5, item = s % 5;
    switch (item) {
      case 0:
        // The first two buses go under the key can_bd when the terminal has no CAN FD support;
        // with it, and for buses 2 and 3 in either case, the key is can<n>_baud.
        if (bus < 2 && TerminalConstants.CAN_FD_support == 0) Emit("t can_bd%d=%d", bus, us.canBaud[bus]);
        else Emit("t can%d_baud=%d", bus, us.canBaud[bus]);
        break;
      case 1: Emit("t can%d_fdrate=%d", bus, int(us.canFdRate[bus])); break;
      case 2: Emit("t can%d_sjw=%d", bus, int(us.canSjw[bus])); break;
      case 3: Emit("t can%d_sam=%d", bus, int(us.canSam[bus])); break;
      case 4: Emit("t can%d_flags=%d", bus, int(us.canFlags[bus])); break;
    }
    return true;
  }
  s -= 20;
  if (s < NR_OF_NV_VALUES) {
    // A value that was never set is written with nothing behind the equals sign, which keeps it
    // apart from a stored 0.
    if (us.nv[s] == APPL_NO_VALUE) Emit("t nv_value%d=", s);
    else Emit("t nv_value%d=%ld", s, long(us.nv[s]));
    return true;
  }
  if (s == NR_OF_NV_VALUES) {
    Emit("%s", "");
    return true;
  }
  return false;
}

// The three head lines are written whatever the flags say, so a file with a password has them too.
// Channels are written without a test for being in use, up to the smaller of the table size and
// the terminal's own limit.
bool SectionSdo(int flags) {
  (void)flags;
  static const FixedLine head[] = {{"; ------- SDO client channels --------------------", false},
                                   {";        sc = CAN-identifier server->client", false},
                                   {";        cs = CAN-identifier client->server", false}};
  if (g.step == 0) {
    // When the head is used up no line has been made yet, so the code runs on into step 1 within
    // the same call. The other sections with a head do the same.
    if (FixedLines(head, 1)) return true;
    g.step = 1;
    g.element = 0;
  }
  if (g.step == 1) {
    int n = g.element++;
    if (n < MAX_SDO_CLIENT_CHNLS && n < TerminalConstants.max_sdo_client_channels) {
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "c%d ", n);
      StartRecord(prefix);
      APPL_WriteSdoChannel(APPL_GetSdoChannel(n));
      REC_EndFields();
      return true;
    }
    g.step = 2;
    Emit("%s", "");
    return true;
  }
  return false;
}

// Built like the SDO section and sharing its c prefix; only the number tells the two kinds apart.
bool SectionPdo(int flags) {
  (void)flags;
  static const FixedLine head[] = {{"; ------- PDO channels ---------------------------", false},
                                   {";        pr = CAN-identifier PDO", false},
                                   {";        fl = Flags", false},
                                   {";        tt = Transmission Type", false},
                                   {";        td = Transmission Direction", false},
                                   {";        cy = Cycle Time", false},
                                   {";        ma = MApped objects", false}};
  if (g.step == 0) {
    if (FixedLines(head, 1)) return true;
    g.step = 1;
    g.element = 0;
  }
  if (g.step == 1) {
    int n = g.element++;
    if (n < MAX_PDO_CHANNELS && n < TerminalConstants.max_pdo_channels) {
      char prefix[16];
      // PDO channels are numbered from 10, so PDO channel 0 becomes c10. The ch field of a
      // variable counts channels the same way.
      std::snprintf(prefix, sizeof prefix, "c%d ", n + 10);
      StartRecord(prefix);
      APPL_WritePdoChannel(APPL_GetPdoChannel(n));
      REC_EndFields();
      return true;
    }
    g.step = 2;
    Emit("%s", "");
    return true;
  }
  return false;
}

// Goes through the variable table and writes the used slots. The v prefix carries no number, so a
// free slot leaves no trace in the file.
bool SectionVariables(int flags) {
  static const FixedLine head[] = {
      {"; ------- Variable declarations ------------------", false},
      {";        vn = Variable Name", true},
      {";        ut = Update Timer reload value", true},
      {";        fl = FLags", true},
      {";        dc = DAQ-Channel number", true},
      {";        dt = canopen-Data Type", true},
      {";        ar = canopen-Access Rights", true},
      {";        dv = default value (if not zero)", true},
      {";        mi = minimum value", true},
      {";        ma = maximum value", true},
      {";        sf = scaling factor (if not one)", true},
      {";        sd = scaling divisor(if not zero)", true},
      {";        so = scaling offset (if not zero)", true},
      {";        ch = CHannel (0..9=SDO,10..?=PDO, 30=CDB, 31=LIN, 32=RVZ)", true},
      {";        in = canopen-INdex     (SDO)", true},
      {";        su = canopen-SUbindex  (SDO)", true},
      {";        nb = Number of Bits    (PDO+CDB)", true},
      {";        fb = First Bit number  (PDO+CDB)", true},
      {";        id = CAN-IDentifier    (CDB)", true},
      {";        ty = raw signal TYpe   (CDB)", true}};
  if (g.step == 0) {
    if (FixedLines(head, flags)) return true;
    g.step = 1;
    g.element = 0;
    g.nVars = 0;
  }
  if (g.step == 1) {
    while (g.element < MAX_NR_OF_VARIABLES) {
      const EEP_VarDef* def = VAR_GetDef(g.element++);
      // Free slots are passed over inside the loop, because returning true without a line would
      // put an empty line into the file.
      if (!def || !VisibleName(def->name)) continue;
      StartRecord("v ");
      VAR_WriteRecord(def);
      REC_EndFields();
      ++g.nVars;
      return true;
    }
    g.step = 2;
    Emit("%s", "");
    return true;
  }
  return false;
}

// Writes the used entries of the global event table up to the terminal's limit.
bool SectionGlobalEvents(int flags) {
  static const FixedLine head[] = {{"; ------- Global Event definitions ---------------", false},
                                   {";        ev = event", true},
                                   {";        re = reaction", true}};
  if (g.step == 0) {
    if (FixedLines(head, flags)) return true;
    g.step = 1;
    g.element = 0;
    g.eventsWritten = 0;
  }
  if (g.step == 1) {
    // The limit counts events written, not slots looked at. With a limit of 10, two events in
    // slots 0 and 50 are both written. APPL_SaveLimitLosses counts in the same way and has to stay
    // in step with this.
    while (g.element < MAX_GLOBAL_EVENT_DEFS && g.eventsWritten < TerminalConstants.max_global_events) {
      const EEP_Command* ev = APPL_GetGlobalEvent(g.element++);
      if (!ev || ev->type != LINE_EVENT) continue;
      StartRecord(nullptr);
      APPL_WriteEventDef(ev);
      REC_EndFields();
      ++g.eventsWritten;
      return true;
    }
    g.step = 2;
    Emit("%s", "");
    return true;
  }
  return false;
}

// Keeps the configured number of lines per page between 0 and the size of the page's line array,
// so the loops using it stay inside that array even when the constant is out of range.
int MaxCommands() {
  int n = TerminalConstants.max_commands_per_page;
  return n < 0 ? 0 : n > MAX_COMMANDS_PER_PAGE ? MAX_COMMANDS_PER_PAGE : n;
}

// Tells whether a page is in use by the first byte of its name: blank, control bytes and 0xFF mean
// unused. Unlike VisibleName it accepts 128 to 254, so a page name may begin with a special
// character.
bool PageWritten(int p) {
  const EEP_PageDef* page = APPL_GetPage(p);
  if (!page) return false;
  uint8_t c = uint8_t(page->header.name[0]);
  return c > 32 && c != 0xFF;
}

// Each page gives its header line, then its display and command lines, then its events and an
// empty line. The page's lines are thus read twice, once upwards and once downwards, and the file
// order differs from the slot order when the kinds are mixed.
bool SectionPages(int flags) {
  static const FixedLine head[] = {{"; ------- Display page definitions ---------------", false},
                                   {";  p<n>=page-header:", true},
                                   {";        pn = Page Name, dw=designed width, etc", true},
                                   {";        fl = FLags, fc=foreground colour, etc", true},
                                   {";  d=display line:", true},
                                   {";        xp = x-position (if not zero)", true},
                                   {";        yp = x-position (if not zero)", true},
                                   {";        fn = font-number (if not zero)", true},
                                   {";        dm = draw mode (if not zero)", true},
                                   {";        ba = base (if not 10=decimal)", true},
                                   {";        vn = variable name", true},
                                   {";        ar = access rights (if not zero)", true},
                                   {";        fl = flags     (if not zero)", true},
                                   {";        fs = format string", true},
                                   {";  g=general purpose command:", true},
                                   {";        cm = command string", true},
                                   {";  e=event definition:", true},
                                   {";        ev = event", true},
                                   {";        re = reaction", true}};
  // step: 0 head, 1 find the next page, 2 display and command lines, 3 events, 4 the page's empty line, 5 done
  if (g.step == 0) {
    if (FixedLines(head, flags)) return true;
    g.step = 1;
    g.page = 0;
    g.nPages = 0;
  }
  // Pages beyond the page count are not written, even when they hold data; APPL_SaveLimitLosses
  // names them.
  int pages = APPL_GetPageCount();
  if (pages > MAX_DISPLAY_PAGES_WOS) pages = MAX_DISPLAY_PAGES_WOS;
  for (;;) {
    switch (g.step) {
      // Unused pages are passed over, but the number in the p prefix is the table index, so the
      // pages keep their numbers: with page 1 unused, p0 is followed by p2.
      case 1:
        while (g.page < pages && !PageWritten(g.page)) ++g.page;
        if (g.page >= pages) {
          g.step = 5;
          Emit("%s", "");
          return true;
        }
        {
          char prefix[16];
          std::snprintf(prefix, sizeof prefix, "p%d ", g.page);
          StartRecord(prefix);
          APPL_WritePageHeader(&APPL_GetPage(g.page)->header);
          REC_EndFields();
        }
        ++g.nPages;
        g.step = 2;
        g.element = 0;
        return true;
      case 2:
        while (g.element < MaxCommands()) {
          const EEP_Command* cmd = APPL_GetPageLine(g.page, g.element++);
          if (cmd->type != LINE_DISPLAY && cmd->type != LINE_COMMAND) continue;
          StartRecord(nullptr);
          if (cmd->type == LINE_DISPLAY) APPL_WriteDisplayLine(cmd);
          else APPL_WriteCommandLine(cmd);
          REC_EndFields();
          return true;
        }
        g.step = 3;
        g.element = MaxCommands() - 1;
        continue;
      case 3:
        while (g.element >= 0) {
          const EEP_Command* cmd = APPL_GetPageLine(g.page, g.element--);
          if (cmd->type != LINE_EVENT) continue;
          StartRecord(nullptr);
          APPL_WriteEventDef(cmd);
          REC_EndFields();
          return true;
        }
        // Back to the search for the next page; the empty line made here separates the two pages.
        g.step = 1;
        ++g.page;
        Emit("%s", "");
        return true;
      default: return false;
    }
  }
}

// Text lines carry their index in the s prefix, so the gaps left by skipped lines do no harm. The
// end is the smaller of the table size and the number of text lines in the general settings.
bool SectionTexts(int flags) {
  static const FixedLine head[] = {{"; ------- Message Strings ------------------------", false},
                                   {";        ur = user reference number", true},
                                   {";        ms = message string", true}};
  if (g.step == 0) {
    if (FixedLines(head, flags)) return true;
    g.step = 1;
    g.element = 0;
    g.nTexts = 0;
  }
  if (g.step == 1) {
    int limit = APPL_GeneralSettings().nr_text_lines;
    while (g.element < MAX_TEXT_ARRAY_LINES && g.element < limit) {
      int n = g.element++;
      // Loads the line that APPL_CurrentTextLine refers to below, so this call has to come first.
      // A line that cannot be loaded is left out.
      if (!STOR_LoadTextLine(n)) continue;
      const TextLine& line = APPL_CurrentTextLine();
      uint8_t c = uint8_t(line.text[0]);
      if (n != 0 && (c == 0 || c == 0xFF) && line.ur == -1) continue;
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "s%d ", n);
      StartRecord(prefix);
      APPL_WriteTextLine(&line);
      REC_EndFields();
      ++g.nTexts;
      return true;
    }
    g.step = 2;
    Emit("%s", "");
    return true;
  }
  return false;
}

// Each icon gives a header line, one line per pixel row and an empty line. The storage keeps a
// current icon, which this section sets again on each call instead of relying on where the last
// call left it.
bool SectionIcons(int flags) {
  static const FixedLine head[] = {{"; ------- Icons ----------------------------------", false},
                                   {";        na = NAme of the icon", true},
                                   {";        ty = TYpe, i.e. 0=single monochrome bitmap", true},
                                   {";        wi = WIdth  (number of pixels in x-direction)", true},
                                   {";        he = HEight (number of pixels in y-direction)", true},
                                   {";        $  = hex-coded pixel data line", true}};
  int count = STOR_GetIconCount();
  // Element is still 0 only on the very first call, before the head lines move it on.
  if (g.step == 0 && g.element == 0) g.nIcons = 0;
  if (count <= 0) {
    // Without icons the section is a single empty line, with no banner; the step set here makes
    // the next call end the section.
    if (g.step == 0) {
      g.step = 9;
      Emit("%s", "");
      return true;
    }
    return false;
  }
  // step: 0 head, 1 header of icon g.page, 2 rows (element = row), 3 done
  if (g.step == 0) {
    if (FixedLines(head, flags)) return true;
    g.step = 1;
    g.page = 0;
  }
  for (;;) {
    if (g.step == 1) {
      if (g.page >= count) {
        g.step = 3;
        Emit("%s", "");
        return true;
      }
      if (!FindIconByIndex(g.page)) {
        ++g.page;
        continue;
      }
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "i%d ", g.page);
      StartRecord(prefix);
      APPL_WriteIconHeader(&STOR_CurrentIconHeader());
      REC_EndFields();
      ++g.nIcons;
      g.step = 2;
      g.element = 0;
      return true;
    }
    if (g.step == 2) {
      // If the icon can no longer be found between two rows, the rest of it is given up and the
      // next index is tried.
      if (!FindIconByIndex(g.page)) {
        g.step = 1;
        ++g.page;
        continue;
      }
      const IconHeader* h = STOR_CurrentIconNode();
      if (g.element < h->height) {
        int32_t size = 0;
        const uint8_t* pixels = STOR_IconPixels(h, &size);
        int bpl = GetIconBytesPerLine(h);
        int r = g.element++;
        StartRecord(" ");
        // The row is written only if it lies wholly inside the pixel data. With 2 bytes per row
        // and 32 bytes of data, row 15 ends at byte 32 and is written; row 16 would end at 34 and
        // leaves just the leading blank. The 64-bit product keeps the test from overflowing.
        if (pixels && int64_t(r + 1) * bpl <= size) APPL_WriteIconRow(h, pixels + int64_t(r) * bpl, kLineMax - 3);
        return true;
      }
      g.step = 1;
      ++g.page;
      Emit("%s", "");
      return true;
    }
    return false;
  }
}

// One line per font slot, used or not; an unused slot gets empty quotes, so the slot numbers run
// without gaps.
bool SectionFontRefs() {
  int s = g.step++;
  if (s == 0) {
    Emit("; ------- User Defined Fonts (REFERENCES) -------");
    return true;
  }
  if (s - 1 < MAX_USER_FONTS) {
    const UserFontSlot* slot = STOR_GetUserFontSlot(s - 1);
    // The name is copied by the size of its field into a zeroed buffer, so a name that fills the
    // field still ends in a zero as long as the field is shorter than 10 bytes.
    char name[10] = {};
    if (slot) std::memcpy(name, slot->name, sizeof slot->name);
    Emit("f ufont%d = \"%s\"", s - 1, VisibleName(name) ? name : "");
    return true;
  }
  if (s - 1 == MAX_USER_FONTS) {
    Emit("%s", "");
    return true;
  }
  return false;
}

// The number of bytes worth writing for a font. The size found in the font data is taken when it
// is plausible: with a slot of 5000 bytes, 4200 is used as it is, while 0 or 6000 falls back to
// 5000. The result is 0 for a slot without data.
int32_t FontSize(int n) {
  const UserFontSlot* slot = STOR_GetUserFontSlot(n);
  const uint8_t* data = STOR_GetUserFontData(n);
  if (!slot || !data || slot->size <= 0) return 0;
  uint32_t size = Font_GetDataSize(data);
  return (size == 0 || size > uint32_t(slot->size)) ? slot->size : int32_t(size);
}

// Font slots with their contents: a header line with name and size, then the data in hex. The loop
// lets a state change without making a line, since a call must end with either a line or the end
// of the section.
bool SectionFontData() {
  // step: 0 banner, 1 slot header (element = slot), 2 data lines, 3 done
  for (;;) {
    if (g.step == 0) {
      Emit("; ------- User Defined Fonts (DATA) -------");
      g.step = 1;
      g.element = 0;
      return true;
    }
    if (g.step == 1) {
      if (g.element >= MAX_USER_FONTS) {
        g.step = 3;
        Emit("%s", "");
        return true;
      }
      const UserFontSlot* slot = STOR_GetUserFontSlot(g.element);
      char name[10] = {};
      if (slot) std::memcpy(name, slot->name, sizeof slot->name);
      // An unused slot is still named, with empty quotes and no size, and no data lines follow it.
      if (!VisibleName(name)) {
        Emit("F ufont%d=\"\"", g.element++);
        return true;
      }
      g.fontSize = FontSize(g.element);
      g.fontWritten = 0;
      Emit("F ufont%d=\"%s\" size=%ld", g.element, name, long(g.fontSize));
      g.step = 2;
      return true;
    }
    if (g.step == 2) {
      // A named font without data has size=0 in its header and an empty line in place of the data
      // lines.
      if (g.fontSize == 0) {
        g.step = 1;
        ++g.element;
        Emit("%s", "");
        return true;
      }
      if (g.fontWritten >= g.fontSize) {
        g.step = 1;
        ++g.element;
        continue;
      }
      const uint8_t* data = STOR_GetUserFontData(g.element);
      // A data line takes up to 160 bytes behind a leading blank. A font of 400 bytes gives lines
      // of 160, 160 and 80 bytes.
      int n = g.fontSize - g.fontWritten > 160 ? 160 : int(g.fontSize - g.fontWritten);
      lineBuf[0] = ' ';
      REC_PutHexBytes(data + g.fontWritten, n, lineBuf + 1, kLineMax - 2);
      g.fontWritten += n;
      return true;
    }
    return false;
  }
}

// Writes the valid file references with their table index, so skipped entries do not shift the
// numbers of the others.
bool SectionFileRefs() {
  if (g.step == 0) {
    Emit("; ----- Audio- and other files (REFERENCES) -----");
    g.step = 1;
    g.element = 0;
    return true;
  }
  if (g.step == 1) {
    while (g.element < MAX_FILE_REFS) {
      int n = g.element++;
      if (!IsValidFileRef(n)) continue;
      const FileRefEntry* e = APPL_GetFileRef(n);
      char name[17] = {};
      std::memcpy(name, e->name, sizeof e->name);
      Emit("a file%d=\"%s\" pn=%d li=%d da=%ld", n, name, int(e->page), int(e->line), long(e->date));
      return true;
    }
    g.step = 2;
    Emit("%s", "");
    return true;
  }
  return false;
}

// The import history of the CAN database. Whether there is one is judged by entry 0 alone, and the
// two explaining lines appear only when flags bit 0 is set.
bool SectionHistory(int flags) {
  const ImportHistoryEntry* first = APPL_GetImportHistory(0);
  bool any = first && first->bus >= 1;
  for (;;) {
    int s = g.step++;
    switch (s) {
      case 0: Emit("%s", ""); return true;
      case 1:
        if (!any) {
          g.step = 99;
          Emit("; CAN database import history is empty");
        } else {
          Emit("; CAN database import history");
        }
        return true;
      case 2:
        if (!(flags & 1)) continue;
        Emit(";    mh = Message/signal definition file import history");
        return true;
      case 3:
        if (!(flags & 1)) continue;
        Emit("; You may edit or delete the following 'mh' lines.");
        return true;
      default:
        if (s >= 4 && s < 4 + MAX_IMPORT_HISTORY) {
          const ImportHistoryEntry* e = APPL_GetImportHistory(s - 4);
          if (e && e->bus >= 1) {
            StartRecord(nullptr);
            APPL_WriteImportHistory(e);
            REC_EndFields();
            return true;
          }
          // The first entry with a bus below 1 ends the list, so entries behind a gap are not
          // written. The step jumps to the closing empty line.
          g.step = 4 + MAX_IMPORT_HISTORY;
          continue;
        }
        if (s == 4 + MAX_IMPORT_HISTORY) {
          Emit("%s", "");
          return true;
        }
        return false;
    }
  }
}

// The next script line: CR LF or a lone LF ends it, other bytes 0..13 are dropped, a line is cut
// after 4096 characters and a line that could be taken for a marker gets a leading blank.
void NextScriptLine(const char* text, int32_t length) {
  // Counts the characters put into the line, an added leading blank included, so a line with that
  // blank has room for one script character less.
  int out = 0;
  int32_t& p = g.scriptPos;
  // The section markers begin with a backslash and an underscore. The test is made at the start of
  // each file line, so the continuation of a split line is covered as well.
  if (p + 1 < length && text[p] == '\\' && text[p + 1] == '_') lineBuf[out++] = ' ';
  while (p < length && out < kLineMax) {
    uint8_t c = uint8_t(text[p]);
    if (c == '\r' && p + 1 < length && text[p + 1] == '\n') {
      p += 2;
      break;
    }
    if (c == '\n') {
      ++p;
      break;
    }
    ++p;
    // Removes a lone CR and also tabs, since a tab is byte 9.
    if (c <= 13) continue;
    lineBuf[out++] = char(c);
  }
  // A line that fills the file line exactly ends there, with its own line end, not with an empty
  // line behind it; a longer one goes on in the next file line, and the save says so.
  if (out == kLineMax && p < length) {
    // Taking the line end here keeps a line of exactly 4096 characters from producing an extra
    // empty line. A line of 5000 characters becomes one of 4096 and one of 904, and is counted
    // once as split.
    if (text[p] == '\r' && p + 1 < length && text[p + 1] == '\n') p += 2;
    else if (text[p] == '\n') ++p;
    else ++g.scriptLinesSplit;
  }
  lineBuf[out] = 0;
}

// The script between its begin and end markers, or a single remark when there is none. The source
// is fetched again on each call and only the offset is kept, so the script must not change while
// it is being exported.
bool SectionScript() {
  const char* text = STOR_GetScriptSource("main.bas");
  // The length is limited to the script buffer, so a source without a terminating zero does not
  // lead past it.
  int32_t length = text ? int32_t(strnlen(text, STOR_SCRIPT_BUFFER_SIZE)) : 0;
  switch (g.step) {
    case 0:
      g.step = 1;
      Emit("%s", "");
      return true;
    case 1:
      if (length == 0) {
        g.step = 9;
        Emit("; Script sourcecode : none");
      } else {
        g.step = 2;
        Emit("; ----- Script sourcecode -----");
      }
      return true;
    case 2:
      g.step = 3;
      g.scriptPos = 0;
      Emit("\\___begin_script___");
      return true;
    case 3:
      if (g.scriptPos < length) {
        NextScriptLine(text, length);
        return true;
      }
      // Reached when the last script byte is used up; the empty line made here stands in front of
      // the end marker, whether or not the script ended in a line break.
      g.step = 4;
      Emit("%s", "");
      return true;
    case 4:
      g.step = 5;
      Emit("\\___end_script___");
      return true;
    case 5:
      g.step = 6;
      Emit("%s", "");
      return true;
    default: return false;
  }
}

// The signal definitions of the CAN database, one record per line until the database has no
// definition at the next index.
bool SectionSignals() {
  switch (g.step) {
    case 0: g.step = 1; Emit("%s", ""); return true;
    case 1: g.step = 2; Emit("; CAN/LIN/CAN FD message- and signal definitions."); return true;
    case 2: g.step = 3; Emit("; Do not modify the following line !"); return true;
    case 3:
      g.step = 4;
      g.element = 0;
      // Looks like a comment but is the heading of the records below it, so it is written whatever
      // the flags say.
      Emit(";CAN_DB_SIGNALS:");
      return true;
    case 4: {
      CANdbFileDef def;
      if (GetCANdbFileDef(g.element, &def)) {
        ++g.element;
        StartRecord(nullptr);
        APPL_WriteCanDbSignal(&def);
        REC_EndFields();
        return true;
      }
      g.step = 5;
      Emit("%s", "");
      return true;
    }
    default: return false;
  }
}

// Calls the section that g.section points at. True means one line stands in the buffer, which may
// be empty; false means the section is finished and made no line.
bool ProduceInSection(int flags) {
  lineBuf[0] = 0;
  switch (g.section) {
    case 0: return SectionHeader();
    case 1: return SectionConstants();
    case 2: return SectionSettings();
    case 3: return SectionUserSettings();
    // This number has no lines of its own, so its mask bit changes nothing.
    case 4: return false;
    case 5: return SectionSdo(flags);
    case 6: return SectionPdo(flags);
    case 7: return SectionVariables(flags);
    case 8: return SectionGlobalEvents(flags);
    case 9: return SectionPages(flags);
    case 10: return SectionTexts(flags);
    case 11: return SectionIcons(flags);
    case 12: return SectionFontRefs();
    case 13: return SectionFontData();
    case 14: return SectionFileRefs();
    case 15:
      // The counts come from sections already passed, so this line has to stay behind them. A
      // section left out by the mask is counted as 0.
      if (g.step++ > 0) return false;
      Emit("; end of KLV data: %d variables + %d pages + %d strings + %d icons", g.nVars, g.nPages, g.nTexts,
           g.nIcons);
      return true;
    case 16: return SectionHistory(flags);
    case 17: return SectionScript();
    case 18: return SectionSignals();
    default: return false;
  }
}
}  // namespace

// Drops an export in progress. The mask becomes 0, so further calls for a line return 0 until
// StartProgramExport is called; the file key is left alone.
void ResetProgramExport() {
  g = Generator{};
  lineBuf[0] = 0;
}

// Must be called before the first line is fetched. Bit n of the mask selects section n.
void StartProgramExport(uint32_t mask) {
  g = Generator{};
  g.mask = mask;
  // An export without section 0 never gets a key from the header, so its lines stay plain.
  APPL_FileKey() = 0;
  lineBuf[0] = 0;
}

// Makes the next line unscrambled and returns 1, or 0 with an empty buffer at the end. A finished
// section leads straight on to the next one, so a call never returns 1 without a line. After the
// end, further calls keep returning 0.
int ProduceProgramLine(int flags) {
  while (g.section <= kLastSection) {
    if ((g.mask >> g.section) & 1) {
      if (ProduceInSection(flags)) return 1;
    }
    ++g.section;
    g.step = 0;
    g.element = 0;
  }
  lineBuf[0] = 0;
  return 0;
}

// Tells the end of the export by its result, not by an empty buffer, since empty lines are part of
// the file.
int GetNextProgramLine(int flags) {
  int r = ProduceProgramLine(flags);
  // Scrambles in place. Empty lines are left empty, even in a file with a password.
  if (r && APPL_FileKey() && lineBuf[0]) ScrambleTextLine(lineBuf, lineBuf, kLineMax, APPL_FileKey());
  return r;
}

// The buffer is overwritten by the next call for a line, so a caller who needs the text longer has
// to copy it.
const char* ProgramLineBuffer() { return lineBuf; }

// Reports how far the export has come; pointers that are null are skipped.
void ProgramExportPosition(int* section, int* step, int* element) {
  if (section) *section = g.section;
  // In the page section the page number says more about the progress than the state number, so it
  // is given in place of the step.
  if (step) *step = g.section == 9 ? g.page : g.step;
  if (element) *element = g.element;
}

namespace {
// Both belong to the last SaveProgramFile call and are cleared when the next one begins.
char saveError[300];
std::vector<std::string> saveReport;
}

const char* SaveProgramFile_Error() { return saveError; }
const std::vector<std::string>& APPL_SaveReport() { return saveReport; }

namespace {
// Every line of the application as a save writes it (a PC file: no "DateTime=" line; comment
// blocks only in a file without a password), each handed to put with its CR LF; false when put failed.
template <class Put>
bool WriteProgramLines(uint32_t mask, Put put) {
  StartProgramExport(mask);
  // Has to come after StartProgramExport, which sets the whole state to zero.
  g.forPcFile = 1;
  for (;;) {
    // Worked out again for each line, because the key changes while the header is being written.
    // In a file with a password the comment blocks therefore stop after the header.
    int flags = APPL_FileKey() == 0 ? 1 : 0;
    if (!GetNextProgramLine(flags)) return true;
    if (!put(lineBuf, std::strlen(lineBuf))) return false;
  }
}
}  // namespace

// Tells what an export with this mask would leave out because of the terminal's limits, without
// running one. It uses the same limits and nearly the same tests as the page, event and text
// sections, so a change there has to be followed here.
std::vector<std::string> APPL_SaveLimitLosses(uint32_t mask) {
  std::vector<std::string> losses;
  char text[300];
  if ((mask >> 9) & 1) {
    const int pages = APPL_GetPageCount() < 0 ? 0 : APPL_GetPageCount();
    const int lines = MaxCommands();
    int pagesBeyond = 0;
    std::string beyondNames;
    for (int p = 0; p < MAX_DISPLAY_PAGES_WOS; ++p) {
      if (!PageWritten(p)) continue;
      const EEP_PageDef* page = APPL_GetPage(p);
      // A page beyond the count is lost as a whole, so its lines are not counted as well. The
      // first eight are named; further ones add to the number and to the dots at the end.
      if (p >= pages) {
        if (++pagesBeyond <= 8) beyondNames += std::string(beyondNames.empty() ? "" : ", ") + "\"" + page->header.name + "\"";
        continue;
      }
      int cut = 0;
      for (int i = lines; i < MAX_COMMANDS_PER_PAGE; ++i) {
        uint8_t type = page->lines[i].type;
        // Adds 1 for each line of a kind that the page section would write; unused lines behind
        // the limit are no loss.
        cut += type == LINE_DISPLAY || type == LINE_COMMAND || type == LINE_EVENT;
      }
      if (!cut) continue;
      std::snprintf(text, sizeof text, "Page %d (\"%s\"): %d line%s beyond the %d lines per page the target holds", p,
                    page->header.name, cut, cut == 1 ? "" : "s", lines);
      losses.push_back(text);
    }
    if (pagesBeyond) {
      std::snprintf(text, sizeof text, "%d page%s beyond the number of pages (%d): %s%s", pagesBeyond,
                    pagesBeyond == 1 ? "" : "s", pages, beyondNames.c_str(), pagesBeyond > 8 ? ", ..." : "");
      losses.push_back(text);
    }
  }
  if ((mask >> 8) & 1) {
    int events = 0;
    // Counts all events first, so the loss is the difference: 12 events with a limit of 10 are
    // reported as 2 beyond the 10.
    for (int n = 0; n < MAX_GLOBAL_EVENT_DEFS; ++n) events += APPL_GetGlobalEvent(n)->type == LINE_EVENT;
    const int limit = TerminalConstants.max_global_events < 0 ? 0 : TerminalConstants.max_global_events;
    if (events > limit) {
      std::snprintf(text, sizeof text, "%d global event%s beyond the %d the target holds", events - limit,
                    events - limit == 1 ? "" : "s", limit);
      losses.push_back(text);
    }
  }
  if ((mask >> 10) & 1) {
    const int limit = APPL_GeneralSettings().nr_text_lines < 0 ? 0 : APPL_GeneralSettings().nr_text_lines;
    int cut = 0, first = -1;
    // Begins at the first index the export no longer reaches. Lines without text and without a
    // user reference do not count.
    for (int n = limit; n < MAX_TEXT_ARRAY_LINES; ++n) {
      const TextLine& line = APPL_GetTextArrayEntry(n)->line;
      const uint8_t c = uint8_t(line.text[0]);
      if ((c == 0 || c == 0xFF) && line.ur == -1) continue;
      if (first < 0) first = n;
      ++cut;
    }
    if (cut) {
      std::snprintf(text, sizeof text, "%d text line%s beyond the number of text lines (%d), the first s%d", cut,
                    cut == 1 ? "" : "s", limit, first);
      losses.push_back(text);
    }
  }
  return losses;
}

// Gives the same text that SaveProgramFile writes to a file for the same mask, but leaves the
// modified flag and the save report as they are.
std::string APPL_ProgramText(uint32_t mask) {
  std::string text;
  WriteProgramLines(mask, [&](const char* line, size_t n) {
    text.append(line, n).append("\r\n");
    return true;
  });
  return text;
}

// Returns 1 when the file was written, 0 with the reason in saveError. Lines that were split or
// left out do not make the save fail; they are logged and listed in saveReport.
int SaveProgramFile(const char* path, uint32_t mask) {
  saveError[0] = 0;
  saveReport.clear();
  if (!path || !path[0]) {
    std::snprintf(saveError, sizeof saveError, "no file name was given");
    return 0;
  }
  std::string target = Plat_NativePath(path);
  std::string why;
  bool ok = Plat_ReplaceFile(target, [mask](FILE* f) {
    // A short write makes the inner function return false, which stops the export and hands the
    // failure to Plat_ReplaceFile.
    return WriteProgramLines(mask, [f](const char* line, size_t n) {
      return std::fwrite(line, 1, n, f) == n && std::fwrite("\r\n", 1, 2, f) == 2;
    });
  }, &why);
  if (!ok) {
    LogMessage(63, "SaveProgramFile: cannot save \"%s\": %s", target.c_str(), why.c_str());
    std::snprintf(saveError, sizeof saveError, "%s", why.empty() ? "the file could not be written" : why.c_str());
    return 0;
  }
  // Cleared only after a successful save, so a failed one leaves the application marked as
  // changed.
  APPL_Modified() = 0;
  // The generator still holds the counts of the export just finished; starting another one before
  // this point would lose them.
  if (g.scriptLinesSplit) {
    char line[160];
    std::snprintf(line, sizeof line, "%d script line(s) longer than %d characters were written as more lines",
                  g.scriptLinesSplit, kLineMax);
    LogMessage(LOG_WARNING, "%s", line);
    saveReport.push_back(line);
  }
  // What the file could not take of the CAN database, one line per kind, as a load tells its limits.
  if ((mask >> kLastSection) & 1) {
    for (const std::string& line : CANdb_SaveLosses()) {
      LogMessage(LOG_WARNING, "%s", line.c_str());
      saveReport.push_back(line);
    }
  }
  return 1;
}

// view_menu.cpp — the View menu's listings and the main window's key decisions (see view_menu.h).
#include "shell/view_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "platform/clock.h"
#include "shell/translation.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/events.h"
#include "terminal/display/diagram.h"
#include "terminal/script/display_array.h"

int EventLinesChanged = 0;

// Collects the entries first and formats them afterwards, since the column width depends on the
// longest name. A directory that cannot be opened gives no lines, with nameColumn still set to 13.
std::vector<std::string> ListSimulatedDirectoryLines(const char* pattern, int* nameColumn) {
  std::vector<tDirEntry> entries;
  PFS_FileCtrlBlock* fcb = new PFS_FileCtrlBlock;
  PFS_InitFileCtrlBlock(fcb);
  if (PFS_OpenDir(fcb, pattern ? pattern : "") == 0) {
    tDirEntry e{};
    while (PFS_ReadDir(fcb, &e) == 0 && entries.size() < 100000) entries.push_back(e);
    PFS_CloseDir(fcb);
  }
  delete fcb;
  // A name that fills its whole array has no terminating zero, so the array's size bounds its
  // length.
  auto nameOf = [](const tDirEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); };
  int width = 13;
  // A name of 11 characters still fits the 13 columns with its two blanks; one of 20 widens the
  // column to 22 on every line.
  for (const tDirEntry& e : entries) width = std::max(width, static_cast<int>(nameOf(e).size()) + 2);
  if (nameColumn) *nameColumn = width;
  std::vector<std::string> lines;
  for (const tDirEntry& e : entries) {
    char line[160];
    int n = std::snprintf(line, sizeof line, "%-*s%04d-%02d-%02d %02d:%02d:%02d  ", width, nameOf(e).c_str(), e.year,
                          e.month, e.mday, e.hour, e.min, e.sec);
    // snprintf returns the length the text would have had, so a long name can push n past the
    // buffer. Cut to 159, line + n stays inside and the second snprintf has at least one byte for
    // its zero.
    if (n < 0 || n >= static_cast<int>(sizeof line)) n = static_cast<int>(sizeof line) - 1;
    if (e.attributes == 16) std::snprintf(line + n, sizeof line - n, " <dir>");
    else std::snprintf(line + n, sizeof line - n, "%ld Byte", static_cast<long>(e.size));
    lines.emplace_back(line);
  }
  return lines;
}

std::string Arm7FirmwareQuestion(const char* model) {
  if (!model || !IsArm7Profile(model)) return {};
  const TerminalConstantsRec& t = TerminalConstants;
  // One constant below its mark is enough to ask: 255 pages, icons_shared 2 and 512 kbyte with
  // text lines of 40 bytes still lead to the question.
  if (t.max_display_pages_without_specials >= 255 && t.icons_shared == 2 && t.max_free_mem_kbyte >= 512 &&
      t.sizeof_eep_text_line >= 80)
    return {};
  char text[700];
  // The French text is found by looking up the English literal in the dictionary, so a character
  // changed here but not in its row makes French users see English. The German literal is split
  // after \xB6 because a hex escape would also swallow the c that follows.
  std::snprintf(text, sizeof text,
                EnglishOrGerman(
                    "There is possibly a new firmware available for the ARM-hardware \"%s\",\r\nwhich supports up to "
                    "255 display pages in FLASH,\r\nmore lines per display page, longer text lines, etc.\r\nFor "
                    "details, see the device-specific FEATURE MATRIX .\r\nShall your display application be adapted "
                    "to suit the new firmware ?",
                    "F\xC3\xBCr die Terminal-Hardware \"%s\" mit ARM-CPU existiert mittlerweile\r\neine Firmware, die "
                    "bis zu 255 Anzeigeseiten im FLASH speichern kann,\r\nund mehr Zeilen pro Seite unterst\xC3\xBCtzt. "
                    "Details siehe FEATURE MATRIX.\r\nM\xC3\xB6" "chten Sie nun das Anzeigeprogramm an die neue "
                    "Firmware anpassen ?"),
                model);
  return text;
}

int LcdSettingsConfirmed(const char* model, int (*ask)(const char* text)) {
  // Worked out before anything is applied, since it compares the current constants. Without a
  // question or with a null ask the memory model stays as it is; the program is marked modified on
  // every path.
  std::string question = Arm7FirmwareQuestion(model);
  if (!question.empty() && ask && ask(question.c_str()) == 6) ApplyArm7MemoryModel();
  MarkProgramModified();
  return 1;
}

const char* ChannelWord(int count) {
  return count == 1 ? InUiLanguage("channel", "Kanal", "canal") : InUiLanguage("channels", "Kan\xC3\xA4le", "canaux");
}

ViewMenuCaptions BuildViewMenuCaptions(const std::string& findAllCaption) {
  ViewMenuCaptions c{};
  c.breakpointItems = EventBreakpoint.state != 0;
  c.findAllEnabled = !findAllCaption.empty();
  c.findAll = c.findAllEnabled ? findAllCaption
                               : std::string(InUiLanguage("Global search: has not been invoked yet",
                                                          "Globale Suche: wurde noch nicht aufgerufen",
                                                          "Recherche globale : pas encore lanc\xC3\xA9" "e"));
  int inUse = 0, running = 0;
  // Captions beyond DIA_CHANNELS stay empty from the initializer; 12 is the size of
  // diagramChannel.
  for (int n = 0; n < DIA_CHANNELS && n < 12; ++n) {
    const DiagramChannel& ch = DiaChannels[n];
    const DiagramSampleBuffer& b = DiaBuffers[n];
    // A digit of its own for the first ten; channels 10 and 11 would share the 1 of channel 1.
    std::string t = (n < 10 ? "Ch[&" : "Ch[") + std::to_string(n) + "] : ";
    std::string name(ch.source, strnlen(ch.source, sizeof ch.source));
    if (!name.empty()) t += name + ", ";
    // In use means samples are held, running means recording: a stopped channel with samples
    // counts only in the first, a recording one still without samples only in the second.
    if (b.count > 0) {
      t += std::to_string(b.count) + InUiLanguage(" samples buffered", " Samples im Puffer", " \xC3\xA9" "chantillons en m\xC3\xA9moire");
      ++inUse;
    } else {
      t += InUiLanguage("empty", "leer", "vide");
    }
    if (b.recording) ++running;
    t += b.recording ? InUiLanguage(", running", ", laufend", ", en cours") : InUiLanguage(", stopped", ", gestoppt", ", arr\xC3\xAAt\xC3\xA9");
    if (ch.daqChannel >= 0 && ch.daqChannel < 8)
      t += InUiLanguage(", with DAQ[", ", mit DAQ[", ", avec DAQ[") + std::to_string(ch.daqChannel) + "].";
    else
      t += ".";
    // Channel 3 with source speed, 120 samples, recording and DAQ channel 2 reads "Ch[&3] : speed,
    // 120 samples buffered, running, with DAQ[2]."
    c.diagramChannel[n] = t;
  }
  char text[200];
  // The three formats must take number, word, number, word in this order; a translation that swaps
  // them would make snprintf read a pointer as a number.
  std::snprintf(text, sizeof text,
                InUiLanguage("Diagram channel memories: %d %s in use, %d %s 'running'",
                             "Diagramm-Kanalspeicher: %d %s verwendet, %d %s 'laufend'",
                             "M\xC3\xA9moires des canaux de diagramme : %d %s utilis\xC3\xA9(s), %d %s 'en cours'"),
                inUse, ChannelWord(inUse), running, ChannelWord(running));
  c.diagramMemory = text;
  if (Diagram.paused) c.diagramMemory += InUiLanguage(", Diagram paused", ", Diagramm pausiert", ", diagramme en pause");
  c.diagramMemory += ".";
  std::snprintf(text, sizeof text,
                InUiLanguage("Global Array: Currently %d row(s), %d column(s), %d component(s) ...",
                             "Globales Array: Momentan %d Zeile(n), %d Spalte(n), %d Komponente(n) ...",
                             "Tableau global : actuellement %d ligne(s), %d colonne(s), %d composante(s) ..."),
                DisplayArray.dim[0], DisplayArray.dim[1], DisplayArray.dim[2]);
  c.globalArray = text;
  return c;
}

int MainKey_ShowsEmulator(const MainKeyState& s) { return s.remoteControl ? 0 : 1; }

int MainKey_RequestsEventStep(const MainKeyState& s) {
  // A refused key leaves singleStep as it was, so a step requested earlier stays pending.
  if (s.remoteControl || s.scriptTabActive || s.pageEditorTabActive) return 0;
  EventBreakpoint.singleStep = 1;
  return 1;
}

int MainKey_Modifiers(bool shift, bool ctrl) { return (shift ? 4 : 0) | (ctrl ? 8 : 0); }

int RefreshEventLinesGrid(void (*invalidate)()) {
  // Asked before the null check, so a change reported while there is no grid is kept in
  // EventLinesChanged for a later call.
  if (EVT_TakeFlagsChanged()) EventLinesChanged = 1;
  if (!EventLinesChanged || !invalidate) return 0;
  invalidate();
  Plat_SleepMs(50);
  EventLinesChanged = 0;
  return 1;
}

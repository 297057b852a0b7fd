/*
 * Drives the view menu's logic without a window: each test sets the global state the code reads,
 * calls one function and compares its return value, its effect on that state or the exact caption
 * text. A stub stands in for the question box and a counter for the grid's repaint. Language,
 * clock mode and breakpoint outlive a test, so they are put back at its end. The checks are EXPECT
 * ones, so a failed check still lets that clean-up run.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/translation.h"
#include "shell/view_menu.h"
#include "platform/clock.h"
#include "terminal/core/events.h"
#include "terminal/display/diagram.h"
#include <cstdio>
#include "terminal/core/log_call.h"

namespace {
// Empty means no question was asked, so it has to be cleared before each case.
std::string asked;
// 6 is the Yes of the cases below, 7 the No.
int answer = 6;
int Ask(const char* text) {
  asked = text;
  return answer;
}

// The newer firmware's question: only for a model of the newer processor class whose application
// constants are below that firmware's; Yes applies the shared-flash model, anything else keeps them.
TEST(ViewMenu, DeviceSettingsOfferTheNewerFirmwareOnlyWhenItHelps) {
  Log_Open();
  InitSimulatorHost();
  struct Case { const char* model; int pages, iconsShared, memKb, textLine; int answer; bool asks; bool applied; };
  const Case cases[] = {
      {"KLV-B", 100, 1, 256, 40, 6, true, true},    // Yes
      {"KLV-B", 100, 1, 256, 40, 7, true, false},   // No
      {"KLV-B", 255, 2, 512, 80, 6, false, false},  // already there
      {"KLV-B", 255, 2, 512, 79, 6, true, true},    // one short is enough
      {"TM-RG", 100, 1, 256, 40, 6, false, false},  // older processor class
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.textLine) + " " + std::to_string(c.answer));
    TerminalConstants.max_display_pages_without_specials = c.pages;
    TerminalConstants.icons_shared = c.iconsShared;
    TerminalConstants.max_free_mem_kbyte = c.memKb;
    TerminalConstants.sizeof_eep_text_line = c.textLine;
    asked.clear();
    answer = c.answer;
    // The result is 1 in every row, also after No: refusing only keeps the constants as they are.
    EXPECT_EQ(LcdSettingsConfirmed(c.model, Ask), 1);
    EXPECT_EQ(!asked.empty(), c.asks);
    if (c.asks) {
      EXPECT_NE(asked.find("ARM-hardware \"" + std::string(c.model) + "\",\r\nwhich supports up to 255"), std::string::npos);
    }
    // The third row starts at 2 and 255 and is never asked, so the left side is true although
    // nothing was applied; the second operand allows for that.
    EXPECT_EQ(TerminalConstants.icons_shared == 2 && TerminalConstants.max_display_pages_without_specials == 255,
              c.applied || (c.iconsShared == 2 && c.pages == 255));
  }
  SetLanguage(49);
  TerminalConstants.icons_shared = 1;
  // rfind with position 0 tries only the start of the text, so this is a prefix check.
  EXPECT_EQ(Arm7FirmwareQuestion("KLV-B").rfind("F\xC3\xBCr die Terminal-Hardware \"KLV-B\" mit ARM-CPU", 0), 0u);
  SetLanguage(1);
  Log_Close();
}
}  // namespace

namespace {
int invalidated = 0;
}

// A changed event state repaints the event-lines grid once and holds the pass 50 ms so it is seen.
TEST(ViewMenu, EventLinesGridRefreshWaitsOncePerChange) {
  // With virtual time the 50 ms hold can be compared exactly, in nanoseconds.
  Plat_UseVirtualClock(true);
  EVT_TakeFlagsChanged();
  invalidated = 0;
  EventLinesChanged = 1;
  EXPECT_EQ(RefreshEventLinesGrid(nullptr), 0);   // nothing to repaint: the change waits
  int64_t t0 = Plat_NowNs();
  EXPECT_EQ(RefreshEventLinesGrid([] { ++invalidated; }), 1);
  EXPECT_EQ(Plat_NowNs() - t0, 50'000'000);
  // The call before used up the change, so this one neither repaints nor reports, and the counter
  // stays at 1.
  EXPECT_EQ(RefreshEventLinesGrid([] { ++invalidated; }), 0);
  EXPECT_EQ(invalidated, 1);
  Plat_UseVirtualClock(false);
}

TEST(ViewMenu, CaptionsCountTheDiagramChannelsAndTheBreakpoint) {
  InitSimulatorHost();
  // Both tables are emptied first, since the captions count over all channels and leftovers would
  // change the totals.
  for (auto& b : DiaBuffers) {
    b.count = 0;
    b.recording = 0;
  }
  for (auto& ch : DiaChannels) {
    ch.source[0] = 0;
    ch.daqChannel = -1;
  }
  Diagram.paused = 0;
  ViewMenuCaptions c = BuildViewMenuCaptions("");
  EXPECT_FALSE(c.breakpointItems);
  EXPECT_FALSE(c.findAllEnabled);
  EXPECT_EQ(c.findAll, "Global search: has not been invoked yet");
  EXPECT_EQ(c.diagramChannel[0], "Ch[&0] : empty, stopped.");
  EXPECT_EQ(c.diagramMemory, "Diagram channel memories: 0 channels in use, 0 channels 'running'.");

  std::snprintf(DiaChannels[3].source, sizeof DiaChannels[3].source, "%s", "Speed");
  DiaChannels[3].daqChannel = 2;
  DiaBuffers[3].count = 17;
  DiaBuffers[3].recording = 1;
  SetEventBreakpoint(0, 4);
  // A search result that isn't empty becomes the caption unchanged; an empty one gives the "not
  // invoked yet" text in the current language.
  c = BuildViewMenuCaptions("Found 3");
  EXPECT_TRUE(c.breakpointItems);
  EXPECT_EQ(c.findAll, "Found 3");
  EXPECT_EQ(c.diagramChannel[3], "Ch[&3] : Speed, 17 samples buffered, running, with DAQ[2].");
  EXPECT_EQ(c.diagramMemory, "Diagram channel memories: 1 channel in use, 1 channel 'running'.");
  // Channel 5 records but has no source and no samples: it raises the running count to 2 while the
  // count in use stays at 1.
  DiaBuffers[5].recording = 1;
  Diagram.paused = 1;
  SetLanguage(49);
  c = BuildViewMenuCaptions("");
  EXPECT_EQ(c.diagramMemory, "Diagramm-Kanalspeicher: 1 Kanal verwendet, 2 Kan\xC3\xA4le 'laufend', Diagramm pausiert.");
  SetLanguage(33);
  c = BuildViewMenuCaptions("");
  EXPECT_EQ(c.findAll, "Recherche globale : pas encore lancée");
  EXPECT_EQ(c.diagramChannel[3], "Ch[&3] : Speed, 17 échantillons en mémoire, en cours, avec DAQ[2].");
  EXPECT_EQ(c.diagramMemory, "Mémoires des canaux de diagramme : 1 canal utilisé(s), 2 canaux 'en cours', diagramme en pause.");
  EXPECT_EQ(c.globalArray.rfind("Tableau global : actuellement ", 0), 0u) << c.globalArray;
  SetLanguage(1);
  ClearEventBreakpoint();
  DiaBuffers[3] = DiagramSampleBuffer{};
  DiaBuffers[5].recording = 0;
  Diagram.paused = 0;
  DiaChannels[3].source[0] = 0;
  DiaChannels[3].daqChannel = -1;
}

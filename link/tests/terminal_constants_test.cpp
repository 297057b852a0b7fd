/*
 * Checks the terminal's built-in tables and records against fixed expected values: hardware
 * profiles, per-model constants, the software identification record and the defaults of the signal
 * database. The model tests work on one global, TerminalConstants, and on the current profile
 * name, so within a test each call starts from what the previous one left. Several checks pack two
 * or more numbers into one decimal value, so a single comparison covers them all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "terminal/can/cdb_records.h"
#include "terminal/core/sw_id_record.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_file_reader.h"

namespace {
// Walks a list ended by a null pointer and copies its strings, so that whole lists can be
// compared; a null list gives an empty vector.
std::vector<std::string> Names(const char* const* list) {
  std::vector<std::string> out;
  for (; list && *list; ++list) out.emplace_back(*list);
  return out;
}

TEST(TerminalModels, LookupIsCaseSensitiveByNameThenPrefix) {
  struct Case { const char* name; const char* row; } cases[] = {
      {"LUMORA_4", "LUMORA_4_Landscape"}, {"LUMORA_4_Portrait", "LUMORA_4_Portrait"},
      {"lumora_4_landscape", nullptr},    {"TM-C3", "TM-C3"},   // exact name before the TM-C3b prefix
      {"TM-X", nullptr},                  {"", "LUMORA_5_Landscape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HardwareProfile* p = FindHardwareProfile(c.name);
    // EXPECT_STREQ takes two null pointers as equal, so a nullptr row means that the lookup must
    // find nothing.
    EXPECT_STREQ(p ? p->name : nullptr, c.row);
  }
  EXPECT_EQ(GetHardwareProfile(HW_PROFILE_COUNT), nullptr);
  EXPECT_STREQ(GetHardwareProfileNameAt(28), "TM-H");
  // An index past the last name gives an empty string, whereas GetHardwareProfile above gives
  // null.
  EXPECT_STREQ(GetHardwareProfileNameAt(29), "");
  EXPECT_EQ(IsArm7Profile("KLV-W"), 1);
  EXPECT_EQ(MaxCanRxMsgsOfModel("KLV-W"), 127);
  EXPECT_EQ(MaxCanRxMsgsOfModel("TM-D"), 13);
  int w = 0, h = 0, d = 0;
  EXPECT_EQ(GetHardwareProfileSize("LUMORA_5_Portrait", &w, &h, &d), 1);
  // Width, height and depth in one number: 4800000 + 6400 + 1 = 4806401. The integer division lets
  // a depth from 16 to 31 count as 1.
  EXPECT_EQ(w * 10000 + h * 10 + d / 16, 480 * 10000 + 640 * 10 + 1);
  EXPECT_EQ(HardwareProfile_KeyboardType(), 4);
  EXPECT_EQ(GetHardwareProfileSize("nope", &w, nullptr, nullptr), 0);
}

TEST(TerminalModels, ModelClassesFillTheConstants) {
  SetDefaultTerminalConstants();
  EXPECT_EQ(SetTerminalConstantsForModel("LUMORA_5_Portrait", nullptr), 1);
  const TerminalConstantsRec& t = TerminalConstants;
  // The constants hold 640 x 480 for this portrait model, while its profile gives 480 x 640 in the
  // lookup test.
  EXPECT_EQ(t.display_width, 640);
  EXPECT_EQ(t.display_height, 480);
  EXPECT_EQ(t.script_mem_blocks, 16384);
  EXPECT_EQ(t.CAN_FD_support, 15);
  EXPECT_STREQ(APPL_HardwareProfileName(), "LUMORA_5_Portrait");

  SetDefaultTerminalConstants();
  // A result of 0 does not mean that nothing was set: the values below and the profile name KLV-W
  // are still expected after it.
  EXPECT_EQ(SetTerminalConstantsForModel("KLV-W", nullptr), 0);
  EXPECT_EQ(t.display_width * 1000 + t.display_height, 800480);
  EXPECT_EQ(t.display_type, 16);
  EXPECT_EQ(t.firmware_comp_date, 20111121);
  EXPECT_EQ(t.icons_shared, 2);
  EXPECT_EQ(t.max_icon_memory_size, 0);
  EXPECT_EQ(t.sizeof_eep_text_line, 85);
  EXPECT_EQ(t.max_display_pages_without_specials, 255);

  EXPECT_EQ(SetTerminalConstantsForModel("tm-a", "X"), 1) << "classes ignore case";
  EXPECT_EQ(t.firmware_comp_date, 20060529);
  EXPECT_STREQ(SoftwareProfileName, "KLVV2");
  EXPECT_EQ(t.display_width * 1000 + t.display_height, 128064);
  EXPECT_STREQ(APPL_HardwareProfileName(), "KLV-W") << "the lower-case name finds no row";

  // The defaults take the current model's row.
  SetTerminalConstantsForModel("LUMORA_2_Landscape", nullptr);
  SetDefaultTerminalConstants();
  EXPECT_EQ(t.display_width * 1000 + t.display_height, 480272);
  EXPECT_EQ(t.display_type, 8);
  EXPECT_EQ(t.max_free_mem_kbyte, 1280);
  EXPECT_EQ(t.supported_keys, 211);
  // Empties the current name in place through the returned pointer, so the defaults have no model
  // to follow and must settle on TM-D. The second call then starts from the name the first one
  // left and must give the same values.
  APPL_HardwareProfileName()[0] = 0;
  SetDefaultTerminalConstants();
  SetDefaultTerminalConstants();
  EXPECT_STREQ(APPL_HardwareProfileName(), "TM-D");
  EXPECT_EQ(t.display_width * 1000 + t.display_height, 320240);
  EXPECT_EQ(t.display_type, 1);
  EXPECT_EQ(t.fonts_s, 63);
}

TEST(TerminalModels, CapabilityQuestions) {
  // Writes straight into the global and does not restore it, so each check first sets the fields
  // it depends on.
  TerminalConstantsRec& t = TerminalConstants;
  t.supported_keys = 728;
  EXPECT_EQ(Names(GetTerminalKeyNames()),
            (std::vector<std::string>{"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "ENTER", "UP", "DOWN", "LEFT",
                                      "RIGHT", "A", "B", "C"}));
  t.display_type = 16;
  t.firmware_comp_date = 20150601;
  EXPECT_EQ(TerminalSupportsFeature(4), 0);
  EXPECT_EQ(TerminalSupportsFeature(2), 1);
  t.display_type = 1;
  t.firmware_comp_date = 20091126;
  EXPECT_EQ(TerminalSupportsFeature(2), 0);
  // 1279 and 1791 differ only in bit 9 (512): font 19 is refused without that bit unless ignore is
  // 1. Font 12 is refused even with all bits set and ignore 1. A refused font still yields a cell
  // of 8 x 8.
  struct Case { int font, ignore, fonts, ok, w, h; } cases[] = {
      {19, 0, 1279, 0, 8, 8}, {19, 1, 1279, 1, 12, 16}, {19, 0, 1791, 1, 12, 16},
      {9, 0, 256, 1, 12, 24}, {1, 0, 0, 0, 8, 8},       {12, 1, -1, 0, 8, 8},
  };
  for (const auto& c : cases) {
    t.fonts_s = c.fonts;
    int w = 0, h = 0;
    EXPECT_EQ(GetFontCellSize(c.font, c.ignore, &w, &h), c.ok) << c.font;
    EXPECT_EQ(w * 100 + h, c.w * 100 + c.h) << c.font;
  }
}

TEST(SoftwareId, RecordLayoutAndMarkers) {
  const auto* b = reinterpret_cast<const uint8_t*>(&SwId);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{0xFE, 0xFE, 0xFE, 0x01, 'S', 'w', 'I', 'd'}));
  // The end marker fills the last 8 bytes of the 256-byte record and differs from the start marker
  // in its first four bytes.
  EXPECT_EQ(std::vector<uint8_t>(b + 0xF8, b + 0x100), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0x02, 'S', 'w', 'I', 'd'}));
  EXPECT_EQ(b[0x0C] | b[0x0D] << 8, 11222);
  // Stored low byte first: 0x30 and 0x8B make 0x8B30 = 35632, the number SwId_StepDate returns.
  EXPECT_EQ(b[0x10], 0x30);
  EXPECT_EQ(b[0x11], 0x8B);
  EXPECT_EQ(SwId_StepDate(), 35632);
  EXPECT_EQ(b[0x18] | b[0x19] << 8, 167);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 0x2C), "TM-D");
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 0x4C), "CANdb Vistrel");
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(b + 0x1C)), 11u);
  EXPECT_EQ(SwId_VersionNumber(0) * 1000 + SwId_VersionNumber(1) * 100 + SwId_VersionNumber(2) * 10 + SwId_VersionNumber(3), 1243);
  EXPECT_EQ(b[0xA4] | b[0xA5] << 8 | b[0xA6] << 16 | b[0xA7] << 24, 20220720);
  // Found by its marker in an image that holds it anywhere.
  std::vector<uint8_t> image(4096, 0xAB);
  // The filler 0xAB does not occur in the marker, so the search can only hit inside this copy.
  std::memcpy(image.data() + 1234, b, 256);
  const uint8_t marker[8] = {0xFE, 0xFE, 0xFE, 0x01, 'S', 'w', 'I', 'd'};
  auto it = std::search(image.begin(), image.end(), marker, marker + 8);
  ASSERT_NE(it, image.end());
  EXPECT_EQ(it - image.begin(), 1234);
  EXPECT_EQ(std::memcmp(&*it + 0xF8, b + 0xF8, 8), 0);
  // And the program's own image carries the whole record.
  // Read in one piece and searched with memmem: the sanitizer build's image is large.
  std::ifstream exe("/proc/self/exe", std::ios::binary | std::ios::ate);
  // The file was opened at its end, so tellg gives its size; the seek back to 0 must come before
  // the read.
  std::vector<char> self(size_t(exe.tellg()));
  exe.seekg(0);
  ASSERT_TRUE(exe.read(self.data(), std::streamsize(self.size())));
  bool found = false;
  const char* end = self.data() + self.size();
  for (const char* at = self.data(); !found && at < end;) {
    at = static_cast<const char*>(memmem(at, size_t(end - at), marker, 8));
    if (!at) break;
    // The marker bytes alone may occur elsewhere in the image, so a hit counts only if all 256
    // bytes match, and the length test keeps the comparison inside the buffer. A miss resumes one
    // byte further on.
    found = end - at >= 256 && std::memcmp(at, b, 256) == 0;
    ++at;
  }
  EXPECT_TRUE(found);
}

TEST(SignalDatabase, DefaultsAndLookups) {
  static CDB_Database db;
  static CDB_Signal sigs[CDB_SIGNALS];
  // The caller owns the signal array; the call fills in the defaults of both the database and
  // these signals.
  CDB_InitDatabase(&db, sigs, 7);
  EXPECT_EQ(db.deviceFamily, 7);
  EXPECT_DOUBLE_EQ(db.timestampFreq, 39065.5);
  EXPECT_EQ(db.messages[255].id, -1);
  EXPECT_EQ(sigs[3].type, 'S');
  EXPECT_EQ(sigs[3].byteOrder, 'M');
  EXPECT_DOUBLE_EQ(sigs[3].factor, 1.0);
  EXPECT_EQ(db.pretrig10ms, 100);
  EXPECT_EQ(db.compOp[0], 1);
  EXPECT_EQ(db.compOp[19], 3);
  EXPECT_EQ(db.actionOrCombi[9], 2);
  EXPECT_STREQ(CDB_NodeNameOfSignal(&db, &sigs[0]), "<UnknownNodeName>") << "a signal of no message";
  db.messages[4].id = 0x100;
  // Bus 255 in a message matches a signal of another bus, here 2.
  db.messages[4].bus = 255;
  std::strcpy(db.messages[4].name, "Engine");
  std::strcpy(db.messages[4].senderNode, "ECU");
  sigs[0].messageId = 0x100;
  sigs[0].bus = 2;
  EXPECT_STREQ(CDB_MessageNameOfSignal(&db, &sigs[0]), "Engine");
  EXPECT_STREQ(CDB_NodeNameOfSignal(&db, &sigs[0]), "ECU");
  // With a definite bus the identifier alone is not enough: 0x100 on bus 1 no longer matches the
  // signal on bus 2, and the lookup returns a placeholder text instead of null.
  db.messages[4].bus = 1;
  EXPECT_STREQ(CDB_MessageNameOfSignal(&db, &sigs[0]), "<UnknownMessageName>");
}
}  // namespace

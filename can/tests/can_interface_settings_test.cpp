/*
 * Tests how the CanInterface section is read into a settings record, cut to its fields, and
 * written back. Some tests fill an IniFile in memory and read it into a local record; others go
 * through a temporary file and the global CanIntfSettings, which they reset before loading and
 * when done. The last test walks the table from CanInterfaceKeys, so a key added there is covered
 * without a new case.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <string>
#include <unistd.h>

#include "can/can_interface_settings.h"
#include "platform/ini_file.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

namespace {
// The log lines written while fn ran.
std::vector<std::string> LoggedWhile(const std::function<void()>& fn) {
  Log_Open();
  TraceHist_Init();
  fn();
  std::vector<std::string> lines;
  // The history is a ring of 256 slots and the end index is exclusive; after slot 255 the index
  // returns to 0.
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) & 255) {
    char buf[400];
    TraceHist_FormatEntry(i, buf, sizeof buf);
    lines.push_back(buf);
  }
  Log_Close();
  return lines;
}
}  // namespace

TEST(CanInterfaceSettings, MissingSectionGivesTheDefaults) {
  IniFile ini;
  ini.LoadFromText("[ToolSettings]\nLanguage=49\n");
  CanInterfaceSettings s;
  // Values that differ from the defaults show which fields a read resets and which it keeps: the
  // type goes from 5 to 0, the flags stay 2.
  s.interfaceType = 5;
  s.cvudpFlags = 2;
  std::strcpy(s.remoteIp, "10.0.0.7");
  ReadCanInterfaceSection(ini, s);
  EXPECT_EQ(s.interfaceType, 0);
  EXPECT_EQ(s.dongleBaseAddr, 888);
  EXPECT_EQ(s.pcanIoPort, 888);
  EXPECT_EQ(s.pcanInterrupt, 7);
  EXPECT_STREQ(s.pcanNetNames, "OrvNet");
  EXPECT_STREQ(s.vectorChannelName, "Virtual Channel 1");
  EXPECT_EQ(s.vectorAccessMask, 1);
  EXPECT_EQ(s.cvudpFlags, 2);                 // kept: its default is what the record held
  EXPECT_STREQ(s.remoteIp, "10.0.0.7");
  EXPECT_STREQ(s.localIp, "0.0.0.0");
  EXPECT_EQ(s.remoteServerPort, 55556);
  EXPECT_EQ(s.localServerPort, 55556);       // 0 before, the read default afterwards
  EXPECT_EQ(s.cvudpGatewayForwarding, 0);
  EXPECT_STREQ(CanInterfaceSettings{}.remoteIp, "127.0.0.1");
}

TEST(CanInterfaceSettings, ValuesAreCutToTheirFields) {
  IniFile ini;
  std::string longName(300, 'N'), longIp(60, '1');
  ini.WriteString("CanInterface", "PCAN_NetName", longName);
  ini.WriteString("CanInterface", "VectorChannelName", longName);
  ini.WriteString("CanInterface", "CvUDP_RemoteIP", longIp);
  ini.WriteInteger("CanInterface", "PCAN_Interrupt", 65543);
  // 65616 cut to 16 bits would be 80, so finding 55556 below shows that the default was taken.
  ini.WriteInteger("CanInterface", "CvUDP_local_server_port", 65536 + 80);
  CanInterfaceSettings s;
  ReadCanInterfaceSection(ini, s);
  EXPECT_EQ(std::strlen(s.pcanNetNames), 254u);
  EXPECT_EQ(std::strlen(s.vectorChannelName), 254u);
  EXPECT_EQ(std::strlen(s.remoteIp), 39u);
  EXPECT_EQ(s.pcanInterrupt, 7);          // out of range: the default, not the low bits
  EXPECT_EQ(s.localServerPort, 55556);
}

TEST(CanInterfaceSettings, SaveAndLoadRoundTrip) {
  // The process id in the name keeps test runs that go on at the same time from sharing a file.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("vistrel_canintf_test_" + std::to_string(getpid()) + ".ini")).string();
  std::remove(path.c_str());
  {
    // The file starts with a foreign section, so that the save has something it must leave in
    // place.
    IniFile other;
    other.WriteString("ToolSettings", "Language", "33");
    ASSERT_TRUE(other.Save(path));
  }
  CanIntfSettings = CanInterfaceSettings{};
  CanIntfSettings.interfaceType = 1;
  CanIntfSettings.cvudpFlags = 3;
  CanIntfSettings.localServerPort = 40001;
  std::strcpy(CanIntfSettings.pcanNetNames, "NetA, NetB");
  std::strcpy(CanIntfSettings.cvudpAllowedPeers, "127.0.0.1,10.1.1.1");
  CanIntfSettings.cvudpGatewayForwarding = 1;
  ASSERT_EQ(SaveCanInterfaceSettings(path), 1);
  // The record is reset between save and load, so the values checked next can only have come from
  // the file.
  CanIntfSettings = CanInterfaceSettings{};
  ASSERT_EQ(LoadCanInterfaceSettings(path), 1);
  EXPECT_EQ(CanIntfSettings.interfaceType, 1);
  EXPECT_EQ(CanIntfSettings.cvudpFlags, 3);
  EXPECT_EQ(CanIntfSettings.localServerPort, 40001);
  EXPECT_STREQ(CanIntfSettings.pcanNetNames, "NetA, NetB");
  EXPECT_STREQ(CanIntfSettings.cvudpAllowedPeers, "127.0.0.1,10.1.1.1");
  EXPECT_EQ(CanIntfSettings.cvudpGatewayForwarding, 1);
  IniFile back(path);
  EXPECT_EQ(back.ReadString("ToolSettings", "Language", ""), "33");   // other sections stay
  std::remove(path.c_str());
  CanIntfSettings = CanInterfaceSettings{};
}

TEST(CanInterfaceSettings, IntegerTextsAndHexDollar) {
  // Parsing stops at the first character that does not fit: $37G gives 0x37, which is 55, and 12ab
  // gives 12. With no digit to start from, as in X378 or an empty text, the result is 0.
  struct Case { const char* text; int value; } cases[] = {
      {"888", 888}, {"$378", 888}, {"0x378", 888}, {"0x0378", 888}, {"X378", 0}, {"$37G", 0x37}, {"", 0}, {"12ab", 12}};
  for (const auto& c : cases) EXPECT_EQ(ParseIntText(c.text), c.value) << c.text;
  char buf[12];
  FormatHexDollar(888, 4, buf);
  EXPECT_STREQ(buf, "$0378");
  // A number too wide for the digits asked for loses its high digits: 0x12345 in four digits is
  // $2345.
  FormatHexDollar(0x12345, 4, buf);
  EXPECT_STREQ(buf, "$2345");
}

// The CAN interface settings file on its own, every key of its table: a last line without its line
// end gives the value at the end of the key's range (or its longest text), which is taken, and the
// next save keeps it; a value past the range or not a number is not taken and the log names it.
TEST(CanInterfaceSettings, EveryKeyFromAnUnendedLastLineIsKeptAndABadOneIsTold) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("vistrel_canintf_keys_" + std::to_string(getpid()) + ".ini")).string();
  CanInterfaceSettings bound;
  for (const SettingsKey& key : CanInterfaceKeys(bound)) {
    std::vector<std::pair<std::string, bool>> cases;   // value, refused
    if (key.IsNumber()) {
      cases.push_back({std::to_string(key.max), false});
      // The sum is made in 64 bits so that it cannot overflow; a key whose range ends at INT32_MAX
      // gets no such case.
      if (key.max < INT32_MAX) cases.push_back({std::to_string(int64_t(key.max) + 1), true});
      cases.push_back({"7x", true});
    } else {
      // A text of exactly the key's capacity must come back whole, which checks the longest value
      // the field can take.
      cases.push_back({std::string(key.capacity, 'n'), false});
    }
    for (const auto& [value, refused] : cases) {
      SCOPED_TRACE(key.name + "=" + value);
      // No line end follows the value. The stream is a temporary, closed at the end of this
      // statement, so the load sees the whole file.
      std::ofstream(path, std::ios::trunc) << "[ToolSettings]\nLanguage=49\n[CanInterface]\n" << key.name << "=" << value;
      CanIntfSettings = CanInterfaceSettings{};
      // A failed ASSERT inside the lambda leaves only the lambda, so the log is still closed and
      // the test goes on.
      auto log = LoggedWhile([&] { ASSERT_EQ(LoadCanInterfaceSettings(path), 1); });
      bool told = false;
      for (const std::string& l : log) told |= l.find(key.name + "=" + value) != std::string::npos;
      // The log must name the key with its value exactly when the value was refused; an accepted
      // one must stay unmentioned.
      EXPECT_EQ(told, refused);
      if (refused) continue;
      ASSERT_EQ(SaveCanInterfaceSettings(path), 1);
      CanIntfSettings = CanInterfaceSettings{};
      ASSERT_EQ(LoadCanInterfaceSettings(path), 1);
      CanInterfaceSettings held = CanIntfSettings;
      const SettingsKey* again = nullptr;
      // The vector needs a name of its own, because again points into it and is used after the
      // loop.
      std::vector<SettingsKey> keys = CanInterfaceKeys(held);
      for (const SettingsKey& k : keys)
        if (k.name == key.name) again = &k;
      ASSERT_NE(again, nullptr);
      // Numbers are compared as text, so one check serves both kinds of key.
      EXPECT_EQ(again->IsNumber() ? std::to_string(again->Number()) : again->Text(), value) << "kept over a save";
      EXPECT_EQ(IniFile(path).ReadString("ToolSettings", "Language", ""), "49");
    }
  }
  std::remove(path.c_str());
  CanIntfSettings = CanInterfaceSettings{};
}

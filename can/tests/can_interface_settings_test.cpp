#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "can/can_interface_settings.h"
#include "platform/ini_file.h"

TEST(CanInterfaceSettings, MissingSectionGivesTheDefaults) {
  IniFile ini;
  ini.LoadFromText("[ToolSettings]\nLanguage=49\n");
  CanInterfaceSettings s;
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
  ini.WriteInteger("CanInterface", "CvUDP_local_server_port", 65536 + 80);
  CanInterfaceSettings s;
  ReadCanInterfaceSection(ini, s);
  EXPECT_EQ(std::strlen(s.pcanNetNames), 254u);
  EXPECT_EQ(std::strlen(s.vectorChannelName), 254u);
  EXPECT_EQ(std::strlen(s.remoteIp), 39u);
  EXPECT_EQ(s.pcanInterrupt, 7);
  EXPECT_EQ(s.localServerPort, 80);
}

TEST(CanInterfaceSettings, SaveAndLoadRoundTrip) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("vistrel_canintf_test_" + std::to_string(getpid()) + ".ini")).string();
  std::remove(path.c_str());
  {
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
  struct Case { const char* text; int value; } cases[] = {
      {"888", 888}, {"$378", 888}, {"0x378", 888}, {"0x0378", 888}, {"X378", 0}, {"$37G", 0x37}, {"", 0}, {"12ab", 12}};
  for (const auto& c : cases) EXPECT_EQ(ParseIntText(c.text), c.value) << c.text;
  char buf[12];
  FormatHexDollar(888, 4, buf);
  EXPECT_STREQ(buf, "$0378");
  FormatHexDollar(0x12345, 4, buf);
  EXPECT_STREQ(buf, "$2345");
}

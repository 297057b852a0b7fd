// The simulated memory card as the tool has it: in the folder of the "Simulated MC" directory
// setting, in or out by the Options switch, its folder made when first used; reached by a script,
// the CAN logger and the terminal's web pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/tests/fake_socket_layer.h"
#include "shell/sim_host_services.h"
#include "shell/sim_inputs.h"
#include "shell/tool_settings.h"
#include "terminal/host/sim_host.h"
#include "terminal/net/http_pages.h"
#include "terminal/net/web_server.h"
#include "terminal/system/can_log_config.h"
#include "tests/support/terminal_harness.h"

namespace {
namespace fs = std::filesystem;

uint32_t webTicks;
uint32_t WebClock() { return webTicks; }

std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ToolMemoryCard : public ::testing::Test {
 protected:
  fs::path root, card;
  std::string app;
  FakeSocketLayer net;
  std::vector<uint8_t> pool = std::vector<uint8_t>(3145728);
  // The web server's switch and port as the test found them: later tests of the process must not
  // find a server switched on that then listens on a real socket.
  int webWasEnabled = HttpSrv_IsEnabled();
  uint16_t webPortBefore = HttpSrv_GetPort();

  void SetUp() override {
    char tmpl[] = "/tmp/vistrel_toolcardXXXXXX";
    root = mkdtemp(tmpl);
    card = root / "fresh" / "sim_mc";   // nothing made yet, as in a new user's data folder
    std::string demo = ReadFile(VISTREL_SOURCE_DIR "/examples/demo.rxb");
    std::ofstream(root / "app.rxb", std::ios::binary)
        << demo.substr(0, demo.find("\\___begin_script___"))
        << "\\___begin_script___\n"
           "var\n  int h;\nendvar\n"
           "h = file.create(\"memory_card/script.txt\", 1000, 0);\n"
           "if h < 0 then\n  trace.print(\"card refused: \", h);\n"
           "else\n  file.write(h, \"from the script\");\n  file.close(h);\n  trace.print(\"card took the file\");\nendif\n"
           "\\___end_script___\n";
    app = (root / "app.rxb").string();
  }
  void TearDown() override {
    HttpSrv_ResetServer();
    HttpSrv_SetSocketLayer(nullptr);
    HttpSrv_SetClock(nullptr);
    HttpSrv_SetEnabled(webWasEnabled);
    HttpSrv_SetPort(webPortBefore);
    Harness_Shutdown();
    SimHostService.driveFolder = nullptr;
    SimHostService.memoryCardInserted = nullptr;
    ToolSettings = ToolSettingsRec{};
    fs::remove_all(root);
  }
  // The tool's start: the terminal with the tool's drives, the folder setting pointing at the card.
  void StartTool() {
    ASSERT_EQ(Harness_Boot({app.c_str()}), 1);
    InstallToolDriveServices();
    ToolSettings.SimulatedMC = card.string();
    ToolSettings.CanLoggerDirectory.clear();   // the logger writes onto the card
  }
  std::string Log() {
    std::string text;
    for (const std::string& line : Harness_LogLines()) text += line + "\n";
    return text;
  }
  std::string GetPage(const std::string& path) {
    webTicks = 1000;
    HttpSrv_SetSocketLayer(&net);
    HttpSrv_SetClock(WebClock);
    HttpSrv_SetEnabled(1);
    HttpSrv_SetPort(8080);
    HttpSrv_Init(HttpSrv_ResetServer(), pool.data(), uint32_t(pool.size()));
    int h = net.Connect();
    HttpSrv_Poll();
    net.Client(h).incoming.push_back("GET " + path + " HTTP/1.1\r\n\r\n");
    for (int i = 0; i < 200 && !net.Client(h).closed; ++i) {
      HttpSrv_Poll();
      webTicks += 4000;
    }
    return net.Client(h).sent;
  }
};

TEST_F(ToolMemoryCard, TheOptionsSwitchTakesTheCardOutAndNothingIsMade) {
  StartTool();
  ASSERT_EQ(ToggleSimMemoryCard(), 0) << "Options: the card is removed";
  Harness_Tick(40);
  EXPECT_NE(Log().find("card refused: -18"), std::string::npos) << Log();
  EXPECT_NE(GetPage("/files/memory_card").find("ERROR: medium not inserted"), std::string::npos);
  EXPECT_FALSE(fs::exists(card));
}

TEST_F(ToolMemoryCard, AnInsertedCardServesTheScriptTheLoggerAndTheWebPagesFromTheSettingsFolder) {
  StartTool();
  ASSERT_EQ(ToggleSimMemoryCard(), 0);
  ASSERT_EQ(ToggleSimMemoryCard(), 1) << "Options: the card is inserted again";
  Harness_Tick(40);
  EXPECT_NE(Log().find("card took the file"), std::string::npos) << Log();
  EXPECT_EQ(ReadFile(card / "script.txt"), "from the script") << "made in the folder of the setting";

  const std::string listing = GetPage("/files/memory_card");
  EXPECT_NE(listing.find("<a href=\"/files/memory_card/script.txt\">script.txt</a>"), std::string::npos) << listing;
  EXPECT_NE(GetPage("/files/memory_card/script.txt").find("from the script"), std::string::npos);

  // A new folder setting is the card from then on; the logger's configuration makes it.
  const fs::path other = root / "other" / "card";
  ToolSettings.SimulatedMC = other.string();
  ASSERT_EQ(CanLogSaveConfig("logger.clc"), 1) << Log();
  EXPECT_TRUE(fs::is_regular_file(other / "logger.clc"));
  const std::string moved = GetPage("/files/memory_card");
  EXPECT_NE(moved.find("logger.clc"), std::string::npos) << moved;
  EXPECT_EQ(moved.find("script.txt"), std::string::npos) << moved;
}

}  // namespace

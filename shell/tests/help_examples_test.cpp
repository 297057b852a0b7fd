// The help's script examples on events and CAN frames, in every language, as a newcomer uses them:
// each example is a whole script that is loaded into the simulated terminal, runs, and does what the
// help says when its event comes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/core/key_names.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_space.h"
#include "tests/support/terminal_harness.h"

namespace {
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The example blocks (lines that start with two blanks, without them) of one section of a help text.
std::vector<std::string> Examples(const std::string& text, const std::string& section) {
  std::vector<std::string> examples;
  std::istringstream lines(text);
  std::string line, block;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.rfind("== ", 0) == 0) {
      inside = line.rfind("== " + section + " |", 0) == 0;
      continue;
    }
    const bool example = inside && line.rfind("  ", 0) == 0;
    if (example) block += line.substr(2) + "\n";
    if (!example && !block.empty()) examples.push_back(block), block.clear();
  }
  if (!block.empty()) examples.push_back(block);
  return examples;
}

int Global(const char* name) {
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i)
    if (std::strcmp(Script_GlobalSlot(i)->name, name) == 0) return int(Script_GlobalSlot(i)->value.payload);
  ADD_FAILURE() << "no script variable " << name;
  return -1;
}

bool Logged(const char* text) {
  for (const std::string& l : Harness_LogLines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// What an example is given and what it must have done, by the handler or call it shows.
struct Expectation {
  const char* marker;
  std::function<void()> stimulus;   // before the first tick
  std::function<void()> check;      // after 40 ticks (2 s)
};

const Expectation kExpectations[] = {
    {"OnKeyDown",
     [] { Harness_ScheduleKey(KeyNameToCode("F1"), 5); },
     [] {
       EXPECT_EQ(Global("Presses"), 1);
       EXPECT_FALSE(Logged("reason: GOTO in global event")) << "F1 was taken, the page stays";
     }},
    {"setTimer", [] {}, [] { EXPECT_GE(Global("Blinks"), 3) << "every 500 ms for 2 s"; }},
    {"OnSpeedFrame",
     [] { Harness_ScheduleCanFrame("321#3412", 5); },
     [] {
       EXPECT_EQ(Global("Frames"), 1);
       EXPECT_EQ(Global("Speed"), 0x1234);
     }},
    {"can_receive", [] { Harness_ScheduleCanFrame("322#07", 5); }, [] { EXPECT_EQ(Global("Last"), 7); }},
    {"can_transmit", [] {},
     [] {
       bool sent = false;
       for (const std::string& f : Harness_SentFrames()) sent |= f.find("123#1122") != std::string::npos;
       EXPECT_TRUE(sent);
     }},
};

TEST(HelpExamples, EveryEventAndCanExampleRunsAndDoesWhatTheHelpSays) {
  const std::string demo = ReadFile(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  const std::string header = demo.substr(0, demo.find("\\___begin_script___"));
  const std::string app = std::string(VISTREL_BINARY_DIR) + "/help_example.rxb";
  for (const char* language : {"en", "de", "fr"}) {
    const std::string text = ReadFile(std::string(VISTREL_SOURCE_DIR) + "/help/texts_" + language + ".txt");
    std::vector<std::string> examples;
    for (const char* section : {"scripting_NN.htm#event_handling", "scripting_NN.htm#can_in_script"})
      for (const std::string& e : Examples(text, section)) examples.push_back(e);
    ASSERT_EQ(examples.size(), 5u) << language;
    for (const std::string& script : examples) {
      SCOPED_TRACE(std::string(language) + ":\n" + script);
      const Expectation* expected = nullptr;
      for (const Expectation& e : kExpectations)
        if (!expected && script.find(e.marker) != std::string::npos) expected = &e;
      ASSERT_NE(expected, nullptr) << "an example the test does not know";
      std::ofstream(app, std::ios::binary) << header << "\\___begin_script___\n" << script << "\\___end_script___\n";
      HarnessBootOptions options;
      options.appFile = app.c_str();
      ASSERT_EQ(Harness_Boot(options), 1);
      Harness_RecordSentFrames(true);
      expected->stimulus();
      Harness_Tick(40);
      for (const std::string& l : Harness_LogLines())
        EXPECT_TRUE(l.find("E: ") == std::string::npos && l.find("W: ") == std::string::npos) << l;
      EXPECT_TRUE(GetScriptContext()->running);
      expected->check();
      Harness_RecordSentFrames(false);
      Harness_Shutdown();
    }
  }
  std::remove(app.c_str());
}
}  // namespace

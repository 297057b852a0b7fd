/*
 * Checks what the tool leaves on a computer and reads back from it: the number behind the
 * first-run reminder, the file type registration and the table of access levels. The tests that
 * write files work in a temporary folder of their own and remove it at the end. For the reminder
 * they write a settings file, load it, run the check and load the file again, so the results show
 * what reached the disk. The registration is steered into the temporary folder by an environment
 * variable, which has to be set before the call and is removed afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ini_file.h"
#include "shell/access_table.h"
#include "shell/file_types.h"
#include "shell/first_run.h"

namespace {
// The process number keeps runs at the same time apart, and clearing the folder first removes what
// an earlier run with the same number left. Two tests of one run need different names, or one
// would delete the other's files.
std::string TempFolder(const char* name) {
  std::string p = std::filesystem::temp_directory_path().string() + "/vistrel-install-" + name + "-" +
                  std::to_string(getpid());
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(FirstRun, ReminderOnceWhenTheVersionCanBeWritten) {
  std::string folder = TempFolder("firstrun");
  std::string path = folder + "/ORV_CANdbVistrel.ini";
  // Loads the file anew on each call, so a second call that gives false proves that the number was
  // saved and not just kept in memory.
  auto check = [&](bool mayWrite) {   // as a start does: the settings read whole, then checked
    IniFile settings(path);
    return FirstRun_Check(settings, path, mayWrite);
  };
  // 60202 is the number the check compares with, so this file means the reminder was already
  // shown. The stream closes at the end of the statement, before the file is read.
  std::ofstream(path) << "[SetupInfo]\nFirstRunOfVersion=60202\n";
  EXPECT_FALSE(check(true));
  // An older number brings the reminder once; the section Zeta is there to show that saving the
  // number keeps foreign entries.
  std::ofstream(path) << "[Zeta]\nKeep=1\n[SetupInfo]\nFirstRunOfVersion=60105\n";
  EXPECT_TRUE(FirstRun_SettingsWritable(path));
  EXPECT_TRUE(check(true));
  EXPECT_FALSE(check(true));
  IniFile written(path);
  EXPECT_EQ(written.ReadInteger("SetupInfo", "FirstRunOfVersion", 0), 60202);
  EXPECT_EQ(written.ReadInteger("Zeta", "Keep", 0), 1);
  // Without rights, or with a location that cannot be written, the reminder comes every time.
  std::ofstream(path) << "[SetupInfo]\nFirstRunOfVersion=1\n";
  // Without the right to write, the old number stays in the file, so the second call answers the
  // same.
  EXPECT_TRUE(check(false));
  EXPECT_TRUE(check(false));
  // The folder "missing" is not created, so a save to this path fails.
  std::string gone = folder + "/missing/ORV_CANdbVistrel.ini";
  EXPECT_FALSE(FirstRun_SettingsWritable(gone));
  IniFile unwritable;
  EXPECT_TRUE(FirstRun_Check(unwritable, gone, true));
  EXPECT_FALSE(unwritable.ValueExists("SetupInfo", "FirstRunOfVersion")) << "a failed write takes the number back";
  // Works on the same copy as before: had the number stayed in it, this call would give false.
  EXPECT_TRUE(FirstRun_Check(unwritable, gone, true));
  std::filesystem::remove_all(folder);
}

// The number goes into the tool's one copy of the settings: a later save of the whole file (the
// save at exit) keeps it, and what other parts of the tool wrote into the copy stays too.
TEST(FirstRun, LaterSaveOfTheSharedSettingsKeepsTheNumber) {
  std::string folder = TempFolder("firstrun-shared");
  std::string path = folder + "/ORV_CANdbVistrel.ini";
  std::ofstream(path) << "[ToolSettings]\nLanguage=49\n";
  IniFile shared(path);
  // The file has no FirstRunOfVersion, which counts as not yet reminded.
  EXPECT_TRUE(FirstRun_Check(shared, path, true));
  shared.WriteInteger("ToolSettings", "Language", 33);   // the exit save rewrites the file from the copy
  ASSERT_TRUE(shared.Save(path));
  IniFile again(path);
  EXPECT_EQ(again.ReadInteger("SetupInfo", "FirstRunOfVersion", 0), 60202);
  EXPECT_EQ(again.ReadInteger("ToolSettings", "Language", 0), 33);
  EXPECT_FALSE(FirstRun_Check(again, path, true));
  std::filesystem::remove_all(folder);
}

TEST(FirstRun, InformationTextsAndUpdateAddress) {
  // 58 characters are the first line of the text, 57 of them, and the carriage return after it.
  EXPECT_EQ(CompatInfoText(1, "https://w.example/").substr(0, 58),
            "Please make sure your device uses an up-to-date firmware,\r");
  EXPECT_NE(CompatInfoText(49, "https://w.example/").find("Die aktuelle Programmversion finden Sie bei https://w.example/ ."),
            std::string::npos);
  EXPECT_EQ(CompatInfoCaption("CAN Vistrel"), "CAN Vistrel - Info");
  // The date has the form of the compiler's __DATE__, which pads a one-digit day with a blank; the
  // address needs 06 there.
  EXPECT_EQ(UpdateCheckAddress("https://w.example/check/", "Nov  6 2025"),
            "https://w.example/check/vistrel1.htm?CompDate=2025-11-06");
  EXPECT_EQ(UpdateCheckAddress("https://w.example/", "Jan 31 2026"), "https://w.example/vistrel1.htm?CompDate=2026-01-31");
  // An address without https and a date that cannot be read both give an empty result.
  EXPECT_EQ(UpdateCheckAddress("http://w.example/", "Nov  6 2025"), "");
  EXPECT_EQ(UpdateCheckAddress("https://w.example/", "someday"), "");
}

TEST(FileTypes, RegistrationWritesTheDesktopEntryAndMimeType) {
  std::string folder = TempFolder("filetypes");
  // Sends the desktop entry and the MIME package below the test folder instead of the user's own
  // data folder.
  setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
  // The blank and the quote need different treatment in the two lines checked below. Exec is a
  // quoted command, so the quote is escaped and that backslash is doubled for the entry file; Icon
  // takes the path as it is.
  const char* exe = "/opt/my tools/vis\"trel";
  ASSERT_EQ(RegisterFileType(".rxb", "RxbTerminal", "Application for CANdb-Vistrel", 0, exe), 1);
  std::string entry = ReadFile(FileTypes_DesktopEntryPath("RxbTerminal"));
  std::string mime = ReadFile(FileTypes_MimePackagePath("RxbTerminal"));
  // The type name appears in lower case in the file name.
  EXPECT_EQ(FileTypes_DesktopEntryPath("RxbTerminal"), folder + "/data/applications/vistrel-rxbterminal.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/my tools/vis\\\\\"trel\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Icon=/opt/my tools/vis\"trel\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=application/x-rxbterminal;\n"), std::string::npos);
  EXPECT_NE(mime.find("<glob pattern=\"*.rxb\"/>"), std::string::npos);
  EXPECT_NE(mime.find("<comment>Application for CANdb-Vistrel</comment>"), std::string::npos);
  // Twice leaves the same files; an icon index above 0 is appended.
  ASSERT_EQ(RegisterFileType(".rxb", "RxbTerminal", "Application for CANdb-Vistrel", 0, exe), 1);
  EXPECT_EQ(ReadFile(FileTypes_DesktopEntryPath("RxbTerminal")), entry);
  EXPECT_EQ(ReadFile(FileTypes_MimePackagePath("RxbTerminal")), mime);
  ASSERT_EQ(RegisterFileType(".rxb", "RxbTerminal", "x", 2, "/v"), 1);
  EXPECT_NE(ReadFile(FileTypes_DesktopEntryPath("RxbTerminal")).find("Icon=/v,2\n"), std::string::npos);
  // A folder that cannot be made, and names that would leave it, give 0.
  std::ofstream(folder + "/file") << "x";
  // "file" is a regular file, so no folder can be made below it.
  setenv("XDG_DATA_HOME", (folder + "/file/data").c_str(), 1);
  EXPECT_EQ(RegisterFileType(".rxb", "RxbTerminal", "x", 0, "/v"), 0);
  // Back to a usable folder, so the two refusals that follow come from the name with "../" and
  // from the extension without a dot.
  setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
  EXPECT_EQ(RegisterFileType(".rxb", "../RxbTerminal", "x", 0, "/v"), 0);
  EXPECT_EQ(RegisterFileType("rxb", "RxbTerminal", "x", 0, "/v"), 0);
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(folder);
}

TEST(AccessTable, EntriesInOrderAndBadLinesSkipped) {
  // Both are hexadecimal: 32 digits of salt become 16 bytes, and 64 digits of hash become 32 bytes
  // of 0xAA.
  const std::string hash(64, 'a'), salt = "00112233445566778899aabbccddeeff";
  std::string text = "# level iterations salt hash\n"
                     "8 200000 " + salt + " " + hash + "  # service\n"
                     "9 100000 " + salt + " " + hash + "\n"
                     "9 99999 " + salt + " " + hash + "\n"          // too few rounds
                     "7 200000 " + salt + " " + hash + " extra\n"   // extra word
                     "7 200000 00 " + hash + "\n"                   // salt too short
                     "-1 200000 " + salt + " " + hash + "\n"
                     "6 200000 " + salt + " " + hash.substr(2) + "\n";
  int skipped = 0;
  std::vector<AccessEntry> table = AccessTable_Parse(text, &skipped);
  // Only the first two entries hold. A comment behind an entry does no harm, and 100000 iterations
  // are accepted while 99999 are not.
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].level, 8);
  EXPECT_EQ(table[0].iterations, 200000);
  EXPECT_EQ(table[0].salt.size(), 16u);
  EXPECT_EQ(table[0].hash, std::string(32, '\xaa'));
  EXPECT_EQ(table[1].level, 9);
  // Too few iterations, an extra word, the short salt, the negative level and a hash of 62 digits
  // make five; the comment line at the top is not counted.
  EXPECT_EQ(skipped, 5);
  std::string many;
  // Twelve well-formed lines with the levels 0 to 11, of which ten end up in the table. The count
  // of skipped lines may be left out of the call.
  for (int i = 0; i < 12; ++i) many += std::to_string(i) + " 100000 " + salt + " " + hash + "\n";
  EXPECT_EQ(AccessTable_Parse(many).size(), 10u);
}

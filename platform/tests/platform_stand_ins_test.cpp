/*
 * Runs the named mutexes and the key store against a throwaway folder. The fixture points the
 * runtime and config variables at it before each test, so the user's own locks and keys stay out
 * of play, and removes both variables and folder afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/key_store.h"
#include "platform/named_mutex.h"

namespace {
class UserFolders : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time apart.
    folder = std::filesystem::temp_directory_path().string() + "/vistrel-plat-" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder);
  }
  std::string folder;
};
}  // namespace

TEST_F(UserFolders, NamedMutexIsHeldUntilClosed) {
  int first = Plat_CreateNamedMutex("ORVVistrel");
  ASSERT_GE(first, 0);
  // flock ties the lock to each separate open, so a second open conflicts even within one process.
  EXPECT_EQ(Plat_CreateNamedMutex("ORVVistrel"), PLAT_MUTEX_EXISTS);
  int other = Plat_CreateNamedMutex("KlvTool");
  EXPECT_GE(other, 0);
  // Another process sees it held too.
  pid_t child = fork();
  // _exit leaves at once, so the child never runs the fixture's TearDown on the shared folder.
  if (child == 0) _exit(Plat_CreateNamedMutex("ORVVistrel") == PLAT_MUTEX_EXISTS ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The forked child inherited this descriptor and with it the lock; closing it here frees the
  // lock only because waitpid has seen the child end.
  Plat_CloseNamedMutex(first);
  int again = Plat_CreateNamedMutex("ORVVistrel");
  EXPECT_GE(again, 0);
  Plat_CloseNamedMutex(again);
  Plat_CloseNamedMutex(other);
}

TEST_F(UserFolders, MutexNamesCannotLeaveTheRuntimeFolder) {
  int h = Plat_CreateNamedMutex("../../escape/x");
  ASSERT_GE(h, 0);
  // Dots and slashes both become '_', so the file is "vistrel-______escape_x.lock" inside the
  // folder.
  EXPECT_FALSE(std::filesystem::exists(folder + "/../../escape"));
  Plat_CloseNamedMutex(h);
}

TEST_F(UserFolders, KeyStoreReadsWritesAndRefusesBrokenNames) {
  std::string v;
  EXPECT_FALSE(Plat_KeyRead("Software\\ORV Systems\\CANdb Vistrel 1", "Path", &v));
  ASSERT_TRUE(Plat_KeyWrite("Software\\ORV Systems\\CANdb Vistrel 1", "Path", "/opt/v/vistrel"));
  ASSERT_TRUE(Plat_KeyWrite("Software\\ORV Systems\\CANdb Vistrel 1\\ShowDisclaimer", "", "Nov  6 2025"));
  EXPECT_TRUE(Plat_KeyRead("software\\orv systems\\candb vistrel 1", "path", &v));
  EXPECT_EQ(v, "/opt/v/vistrel");
  EXPECT_TRUE(Plat_KeyRead("Software\\ORV Systems\\CANdb Vistrel 1\\ShowDisclaimer", "", &v));
  EXPECT_EQ(v, "Nov  6 2025");
  EXPECT_FALSE(Plat_KeyWrite("Bad]Key", "x", "1"));
  EXPECT_FALSE(Plat_KeyWrite("Key", "x", "two\nlines"));
  EXPECT_TRUE(Plat_KeyDelete("Software\\ORV Systems\\CANdb Vistrel 1", "Path"));
  EXPECT_FALSE(Plat_KeyRead("Software\\ORV Systems\\CANdb Vistrel 1", "Path", &v));
}

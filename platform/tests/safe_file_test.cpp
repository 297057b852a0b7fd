/*
 * Exercises the file reads and saves on real files in a fresh folder per test. Most cases plant
 * something awkward, such as a FIFO, a link, a read-only file or a full file system, then check
 * the result, the reason text and what is left in the folder. Cases that need a killed process or
 * private mounts fork a child, which reports through a pipe. Settings files and the fallback
 * config folder are checked at the end.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/ini_file.h"
#include "platform/safe_file.h"
#include "platform/user_folders.h"

namespace {
class SafeFile : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/safe_file_testXXXXXX";
    // mkdtemp writes the final name into its argument, so this must be an array of its own and not
    // a string literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string Path(const char* name) const { return dir + "/" + name; }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static int Mode(const std::string& path) {
    struct stat st {};
    // stat follows links, so this is the mode of the file a link leads to; -1 means there is none.
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  }
  // A short write returns false, which Plat_ReplaceFile treats as a failed save. Small texts may
  // still sit in the stream's buffer when this returns true.
  static bool Text(const std::string& text, FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); }
  std::string dir;
};

TEST_F(SafeFile, OnlyRegularFilesUpToTheCapAreRead) {
  std::string fifo = Path("fifo"), sock = Path("sock"), small = Path("small");
  // Nobody ever writes to this FIFO, so a blocking open would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  // bind creates the socket's file. Opening it already fails, so its reason is "cannot open" and
  // not the regular-file check.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  Write(small, "0123456789");
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {fifo, "is not a regular file"},      {"/dev/zero", "is not a regular file"},
      {dir, "is not a regular file"},       {sock, "cannot open"},
      {Path("missing"), "cannot open"},
  };
  for (const Case& c : cases) {
    // The old content shows that a failed read empties the string.
    std::string data = "old", why;
    EXPECT_FALSE(Plat_ReadRegularFile(c.path.c_str(), 1 << 20, &data, &why)) << c.path;
    EXPECT_TRUE(data.empty());
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
    EXPECT_EQ(Plat_FileOpenRegular(c.path.c_str(), 1 << 20), nullptr) << c.path;
  }
  close(s);
  std::string data, why;
  // The cap itself is allowed: ten bytes fail with a cap of 9 and pass with 10.
  EXPECT_FALSE(Plat_ReadRegularFile(small.c_str(), 9, &data, &why));
  EXPECT_NE(why.find("larger than 9 bytes"), std::string::npos) << why;
  ASSERT_TRUE(Plat_ReadRegularFile(small.c_str(), 10, &data, &why)) << why;
  EXPECT_EQ(data, "0123456789");
}

TEST_F(SafeFile, AFileCutWhileItIsReadIsAnError) {
  std::string path = Path("big");
  Write(path, std::string(300000, 'x'));
  // The hook is a plain function pointer, so its lambda cannot capture; the path reaches it
  // through a static.
  static std::string cut;
  cut = path;
  Plat_SetReadHook([](int, int64_t done) {
    // The first block is 65536 bytes. Cut to 70000, the file yields 4464 more and then ends, short
    // of the 300000 it had when opened.
    if (done == 65536) truncate(cut.c_str(), 70000);
  });
  std::string data, why;
  EXPECT_FALSE(Plat_ReadRegularFile(path.c_str(), 1 << 20, &data, &why));
  // The hook is global and would otherwise act on later reads.
  Plat_SetReadHook(nullptr);
  EXPECT_NE(why.find("changed while it was read (70000 of 300000 bytes)"), std::string::npos) << why;
  EXPECT_TRUE(data.empty());
}

TEST_F(SafeFile, SaveLeavesPlantedTemporaryNamesAlone) {
  std::string target = Path("app.rxb"), victim = Path("victim");
  Write(victim, "precious");
  Write(target, "old");
  // The names earlier versions used for their temporary files, and a guess at ours.
  for (const char* planted : {"app.rxb.tmp~", "app.rxb.tmp", ".app.rxb.XXXXXX"})
    ASSERT_EQ(symlink(victim.c_str(), Path(planted).c_str()), 0);
  std::string why;
  ASSERT_TRUE(Plat_ReplaceFile(target, [](FILE* f) { return Text("new", f); }, &why)) << why;
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Read(victim), "precious");
  struct stat st {};
  // lstat looks at the name itself, so a target turned into a link would be noticed.
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Nothing is left behind beside the three planted links, the target and the victim.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 5").c_str()), 0);
}

TEST_F(SafeFile, SaveKeepsModeLinkAndRefusesReadOnly) {
  std::string secret = Path("secret.rxb"), locked = Path("locked.rxb"), real = Path("real.rxb"), link = Path("link.rxb");
  Write(secret, "old");
  chmod(secret.c_str(), 0600);
  ASSERT_TRUE(Plat_ReplaceFile(secret, [](FILE* f) { return Text("new", f); }));
  EXPECT_EQ(Mode(secret), 0600);
  EXPECT_EQ(Read(secret), "new");

  Write(locked, "old");
  // Without any write bit the save is refused even for root, whom access() alone would let
  // through.
  chmod(locked.c_str(), 0444);
  std::string why;
  EXPECT_FALSE(Plat_ReplaceFile(locked, [](FILE* f) { return Text("new", f); }, &why));
  EXPECT_NE(why.find("is read-only"), std::string::npos) << why;
  EXPECT_EQ(Read(locked), "old");
  EXPECT_EQ(Mode(locked), 0444);

  Write(real, "old");
  chmod(real.c_str(), 0640);
  ASSERT_EQ(symlink("real.rxb", link.c_str()), 0);   // relative, as users make them
  ASSERT_TRUE(Plat_ReplaceFile(link, [](FILE* f) { return Text("new", f); }, &why)) << why;
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(Read(real), "new");
  EXPECT_EQ(Mode(real), 0640);

  // A failing writer leaves the old content and no temporary file.
  EXPECT_FALSE(Plat_ReplaceFile(real, [](FILE*) { return false; }));
  EXPECT_EQ(Read(real), "new");
  // The folder exists but is no regular file, so the save stops before making a temporary file.
  EXPECT_FALSE(Plat_ReplaceFile(dir, [](FILE* f) { return Text("x", f); }, &why)) << "a folder is no file";

  // A new file gets the usual mode of new files.
  mode_t mask = umask(022);
  ASSERT_TRUE(Plat_ReplaceFile(Path("fresh"), [](FILE* f) { return Text("x", f); }));
  umask(mask);
  // 0666 less the mask 022; mkstemp's own 0600 must not remain.
  EXPECT_EQ(Mode(Path("fresh")), 0644);
}

namespace {
// The set is sorted, so lists built from it can be compared as text. A folder that cannot be
// opened gives an empty set.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Moves access and modification time into the past. A link is aged itself, not the file it points
// to.
void Age(const std::string& path, int seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A child process and a pipe from it: the child writes link[1], the parent reads link[0]; each
// side's other end is closed. The child's id, 0 in the child, -1 on failure.
pid_t ForkWithPipe(int link[2]) {
  if (pipe(link) != 0) return -1;
  pid_t child = fork();
  // The parent must drop its writing end, or its read would never see the end of the pipe.
  if (child >= 0) close(link[child == 0 ? 0 : 1]);
  return child;
}

// A mount namespace of this process's own, where it may mount: as root directly, otherwise as root
// of a user namespace. False when the system allows neither.
bool OwnMountNamespace() {
  // Taken before unshare: in a new user namespace the ids are unmapped until the maps below are
  // written.
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      int fd = open(file, O_WRONLY);
      bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    // The order matters: without privileges, the kernel accepts a gid_map only after setgroups has
    // been denied.
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;   // nothing leaks out
}
}  // namespace

// Saves that fail on a full or read-only folder name the file the user chose and the reason, keep
// the old file and leave no temporary file. Each case runs in a child with a small file system of
// its own mounted over a folder of the test.
TEST_F(SafeFile, FailedSavesNameTheChosenFileAndTheReason) {
  struct Case {
    const char* name;
    bool full, readOnly, exists;
    const char* reason;
  } cases[] = {
      {"full folder, file there", true, false, true, ": No space left on device"},
      {"full folder, new file", true, false, false, ": No space left on device"},
      {"read-only folder, file there", false, true, true, " is read-only"},
      {"read-only folder, new file", false, true, false, ": Read-only file system"},
  };
  for (const Case& c : cases) {
    std::string mnt = Path("mnt"), target = mnt + "/app.rxb";
    mkdir(mnt.c_str(), 0755);
    int link[2];
    pid_t child = ForkWithPipe(link);
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string report = "skip";
      // The mount lives in the child's namespace and disappears with it, so the parent has nothing
      // to unmount.
      if (OwnMountNamespace() && mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") == 0) {
        if (c.exists) Write(target, "old");
        if (c.full) {
          int fd = open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
          char block[4096] = {};
          // Writes until the file system takes no more.
          while (write(fd, block, sizeof block) > 0) {}
          close(fd);
        }
        // Remounted only now, since the old file had to be written first.
        if (c.readOnly) mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        std::string why;
        // One megabyte cannot fit into 64k, so on the full file system the writer itself fails.
        bool ok = Plat_ReplaceFile(target, [](FILE* f) { return Text(std::string(1 << 20, 'x'), f); }, &why);
        std::string names;
        for (const std::string& n : Names(mnt)) names += n + " ";
        // Four parts, one to a line: outcome, reason, the target's content, and the names in the
        // folder.
        report = std::string(ok ? "saved" : "refused") + "\n" + why + "\n" + Read(target) + "\n" + names;
      }
      (void)!write(link[1], report.data(), report.size());
      // Leaves without the test framework's cleanup, which belongs to the parent.
      _exit(0);
    }
    std::string report;
    char buf[512];
    // Ends when the child exits and the last writing end closes.
    for (ssize_t n; (n = read(link[0], buf, sizeof buf)) > 0;) report.append(buf, size_t(n));
    close(link[0]);
    waitpid(child, nullptr, 0);
    if (report == "skip") GTEST_SKIP() << "no mount namespace here";
    // An existing file is refused by the access check, before any temporary file is tried; a new
    // one fails when that file is created, hence the two wordings.
    std::string why = c.readOnly && c.exists ? "\"" + target + "\"" + c.reason : "cannot write \"" + target + "\"" + c.reason;
    std::string names = std::string(c.exists ? "app.rxb " : "") + (c.full ? "filler " : "");
    EXPECT_EQ(report, "refused\n" + why + "\n" + (c.exists ? "old" : "") + "\n" + names) << c.name;
  }
}

// A save killed while it writes leaves its temporary file; the next save of the same file removes
// it, but only once the killed save no longer holds it, and nothing else of a similar name.
TEST_F(SafeFile, NextSaveRemovesWhatAKilledSaveLeft) {
  std::string target = Path("app.rxb"), victim = Path("victim");
  Write(target, "old");
  Write(victim, "precious");
  int link[2];
  pid_t child = ForkWithPipe(link);
  ASSERT_GE(child, 0);
  if (child == 0) {
    static int ready;
    ready = link[1];
    Plat_ReplaceFile(target, [](FILE* f) {
      Text("partial", f);
      // Flushed before the signal, so the partial content is in the file when the parent looks.
      std::fflush(f);
      (void)!write(ready, "w", 1);
      // Keeps the save unfinished and its lock held until the parent kills the child.
      for (;;) pause();
      return true;
    });
    _exit(0);
  }
  char byte = 0;
  // Waits for the child's byte; by then its temporary file exists and is locked.
  ASSERT_EQ(read(link[0], &byte, 1), 1);
  close(link[0]);
  std::string left;
  for (const std::string& n : Names(dir))
    if (n.rfind(".app.rxb.", 0) == 0) left = n;
  // Nine characters of ".app.rxb." and six random ones.
  ASSERT_EQ(left.size(), 15u);
  // Well past the ten seconds a save waits before it counts a file as stale, so only the lock
  // protects it now.
  Age(Path(left.c_str()), 60);

  // Planted beside it: names of other patterns or files, a link, a folder, a fresh file, one a live
  // save holds; all old but the fresh one.
  const char* kept[] = {".app.rxb.Ab12C", ".app.rxb.Ab12Cd9", ".app.rxb.Ab-2Cd", "app.rxb.Ab12Cd", ".other.rxb.Ab12Cd",
                        ".app.rxb.Fresh1", ".app.rxb.Held22"};
  // The first five miss the pattern: five characters, seven, a hyphen, no leading dot, another
  // file's name. The last two match it and stay for their age and their lock.
  for (const char* n : kept) Write(Path(n), "x");
  ASSERT_EQ(symlink(victim.c_str(), Path(".app.rxb.Link33").c_str()), 0);
  ASSERT_EQ(mkdir(Path(".app.rxb.Fold44").c_str(), 0755), 0);
  std::string stale = Path(".app.rxb.Stale5");
  Write(stale, "x");
  for (const std::string& n : Names(dir))
    if (n != ".app.rxb.Fresh1") Age(Path(n.c_str()), 60);
  int held = open(Path(".app.rxb.Held22").c_str(), O_RDONLY);
  // The save opens the file anew, so this lock stops it although both are in one process.
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  std::string why;
  ASSERT_TRUE(Plat_ReplaceFile(target, [](FILE* f) { return Text("second", f); }, &why)) << why;
  EXPECT_EQ(Names(dir).count(left), 1u) << "the killed save still runs and holds its file";
  EXPECT_EQ(Names(dir).count(".app.rxb.Stale5"), 0u);
  kill(child, SIGKILL);
  // Once the child is reaped its descriptors are closed and the lock is gone, so the next save may
  // remove the file.
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(Plat_ReplaceFile(target, [](FILE* f) { return Text("third", f); }, &why)) << why;
  EXPECT_EQ(Read(target), "third");
  EXPECT_EQ(Read(victim), "precious");
  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert({"app.rxb", "victim", ".app.rxb.Link33", ".app.rxb.Fold44"});
  // Comparing the whole set shows that both stale files went, the planted ones stayed and the
  // saves left nothing new.
  EXPECT_EQ(Names(dir), expected);
  close(held);
}

TEST_F(SafeFile, SettingsFileLoadsAndSavesTheSameWay) {
  std::string ini = Path("vistrel.ini"), victim = Path("victim"), real = Path("real.ini");
  Write(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), Path("vistrel.ini.tmp").c_str()), 0);
  IniFile f;
  f.WriteString("S", "k", "v");
  ASSERT_TRUE(f.Save(ini));
  EXPECT_EQ(Read(victim), "precious");
  Write(real, "[S]\r\nk=old\r\n");
  chmod(real.c_str(), 0600);
  // This link is absolute, the other way a link can be followed besides the relative one tested
  // above.
  ASSERT_EQ(symlink(real.c_str(), Path("linked.ini").c_str()), 0);
  ASSERT_TRUE(f.Save(Path("linked.ini")));
  EXPECT_EQ(IniFile(real).ReadString("S", "k", ""), "v");
  EXPECT_EQ(Mode(real), 0600);

  std::string fifo = Path("fifo.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Reading /dev/zero would never end and the FIFO would wait for a writer, so a plain return
  // already proves part of the rule.
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir}) {
    IniFile g;
    EXPECT_FALSE(g.Load(path)) << path;
    EXPECT_TRUE(g.Sections().empty());
  }
}

TEST(PrivateFolders, WithoutAHomeTheConfigFolderIsPrivate) {
  // Copied before unsetenv, which may invalidate the pointers getenv returned.
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  std::string folder = Plat_UserConfigDir();
  // Restored before the checks, so that a failing one cannot leave later tests without a home.
  if (!home.empty()) setenv("HOME", home.c_str(), 1);
  if (!xdg.empty()) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  std::string own = "/tmp/vistrel-" + std::to_string(getuid());
  EXPECT_EQ(folder, own + "/config/vistrel");
  struct stat st {};
  // lstat makes a link to a folder fail the check; it has to be a real folder of this user, closed
  // to others.
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
}
}  // namespace

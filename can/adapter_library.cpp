/*
 * Finds and loads shared libraries by bare name, and finds and starts helper programs. Both
 * searches try the configured folder first and pass over empty or relative folders, so the working
 * directory does not decide what is picked up. The folder is process-wide state without a lock, so
 * set it before searching. A handle from the open call serves symbol lookups until it is closed.
 */
#include "can/adapter_library.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "can/ucan_layer.h"
#include "platform/file_path.h"

extern char** environ;

namespace {
std::string folder;

// stat follows symbolic links, so a link to a regular file counts, while a directory does not.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Empty entries are kept because callers must see them: "/a::/b" gives "/a", "" and "/b", an empty
// string gives one empty entry, and null gives none.
std::vector<std::string> SplitPath(const char* list) {
  std::vector<std::string> out;
  if (!list) return out;
  std::string cur;
  for (const char* p = list;; ++p) {
    if (*p == ':' || *p == 0) {
      out.push_back(cur);
      cur.clear();
      if (*p == 0) break;
    } else {
      cur += *p;
    }
  }
  return out;
}

// The loader's own search (LD_LIBRARY_PATH, its cache, the default folders) reaches the working
// directory only through an empty or relative entry of LD_LIBRARY_PATH.
bool LoaderSearchIsSafe() {
  const char* env = std::getenv("LD_LIBRARY_PATH");
  if (!env) return true;
  for (const std::string& entry : SplitPath(env))
    if (entry.empty() || entry[0] != '/') return false;
  return true;
}

// A missing file is passed over silently; one that exists but does not load is logged. Either way
// null lets the caller try its next folder.
void* OpenPath(const std::string& path) {
  if (!IsFile(path)) return nullptr;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) UCAN_DebugPrintf("dlopen(%s): %s\n", path.c_str(), dlerror());
  return h;
}
}  // namespace

void AdapterLib_SetFolder(const char* f) { folder = f ? f : ""; }
const std::string& AdapterLib_Folder() { return folder; }

void* AdapterLib_Open(const char* name) {
  // A name with a slash is refused, since it could lead out of the folder it is joined to.
  if (!name || !*name || std::strchr(name, '/')) return nullptr;
  std::string file = std::string("lib") + name + ".so";
  if (!folder.empty() && folder[0] == '/')
    if (void* h = OpenPath(folder + "/" + file)) return h;
  std::string exeDir = Plat_ExecutableDir();
  if (!exeDir.empty() && exeDir[0] == '/')
    if (void* h = OpenPath(exeDir + "/adapters/" + file)) return h;
  for (const std::string& entry : SplitPath(std::getenv("LD_LIBRARY_PATH")))
    if (!entry.empty() && entry[0] == '/')
      if (void* h = OpenPath(entry + "/" + file)) return h;
  // Without a slash in the name, dlopen runs the loader's own search. Its result is final: the
  // fixed folders below are not tried after a failure here.
  if (LoaderSearchIsSafe()) return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The loader's search could reach the working directory: only the usual system folders.
  for (const char* dir : {"/usr/local/lib", "/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib", "/lib"})
    if (void* h = OpenPath(std::string(dir) + "/" + file)) return h;
  return nullptr;
}

void AdapterLib_Close(void* handle) {
  if (handle) dlclose(handle);
}

void* AdapterLib_Symbol(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

std::string AdapterLib_FindProgram(const char* name) {
  if (!name || !*name || std::strchr(name, '/')) return {};
  if (!folder.empty() && folder[0] == '/' && IsFile(folder + "/" + name) && access((folder + "/" + name).c_str(), X_OK) == 0)
    return folder + "/" + name;
  for (const std::string& entry : SplitPath(std::getenv("PATH"))) {
    if (entry.empty() || entry[0] != '/') continue;
    std::string path = entry + "/" + name;
    if (IsFile(path) && access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// args excludes the program name and ends with a null pointer; a null args means no arguments.
// Returns 1 once the program is started, without waiting for it to finish.
int AdapterLib_StartProgram(const std::string& path, const char* const* args) {
  if (path.empty() || path[0] != '/') return 0;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const char* const* a = args; a && *a; ++a) argv.push_back(const_cast<char*>(*a));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 0;
  // The program runs on; its exit status is collected so that it leaves no zombie behind.
  std::thread([pid] {
    int status;
    // Blocks only this detached thread until the program ends.
    waitpid(pid, &status, 0);
  }).detach();
  return 1;
}

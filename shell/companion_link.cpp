// companion_link.cpp — the companion-tool link over a private Unix socket (see companion_link.h).
#include "shell/companion_link.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "can/ucan_layer.h"
#include "candb/candb_commands.h"
#include "terminal/display/user_fonts.h"
#include "platform/file_path.h"
#include "platform/key_store.h"
#include "platform/user_folders.h"
#include "shell/main_timer.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"

extern char** environ;

CompanionState Companion;

namespace {
constexpr int TEXT_MAX = COMPANION_TEXT - 2;   // 254 characters and the terminator

// Both callers pass a 256-byte field of CompanionLink. src needs no terminator since length
// decides; a length of 300 is cut to 254 and the zero lands at index 254, still inside the field.
void CopyText(char* dest, const char* src, long length) {
  if (length < 0) length = 0;
  if (length > TEXT_MAX) length = TEXT_MAX;
  std::memcpy(dest, src, static_cast<size_t>(length));
  dest[length] = 0;
}

// ---- the socket side -------------------------------------------------------------------------
enum Role { ROLE_NEW = 0, ROLE_SEND = 1, ROLE_RECEIVE = 2 };
// One accepted socket. role moves once from ROLE_NEW to its final value, and input keeps bytes
// that do not yet form a frame or that wait for a pending command. A closed one has fd -1 until
// ServeSocket or CloseConnections drops it.
struct Connection {
  int fd = -1;
  int role = ROLE_NEW;
  std::string input;
};
struct Server {
  int listenFd = -1;
  std::string path, token;
  std::vector<Connection> conns;
  pid_t child = -1;                 // the tool of the current launch
  std::vector<pid_t> earlier;       // tools of earlier launches, reaped when they end
  bool refusalLogged = false;
};
Server server;

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Refuse(const char* why) {
  if (server.refusalLogged) return;
  server.refusalLogged = true;
  LogMessage(LOG_WARNING, "Companion link: refused %s", why);
}

// Leaves the entry in server.conns with fd -1, because callers may be looping over the vector;
// closing twice does nothing.
void CloseConnection(Connection& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
}

// Waits until the absolute deadline, recomputing the remaining time after a signal interrupts
// poll. A hang-up or error also counts as ready, so the caller's next send or recv reports the
// failure. With less than a millisecond left, left is 0 and poll only looks once.
bool WaitFd(int fd, short events, int64_t deadlineNs) {
  for (;;) {
    int64_t left = (deadlineNs - MonotonicNs()) / 1'000'000;
    if (left < 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (r < 0 && errno != EINTR) return false;
    if (r == 0) return false;
  }
}

// Sends everything or fails. The socket is non-blocking, so a full send buffer leads to WaitFd;
// the deadline is consulted only then. After false a part may already be out, which is why the
// connection is closed.
bool WriteAll(int fd, const void* data, size_t size, int64_t deadlineNs) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    // Without MSG_NOSIGNAL a peer that has gone would raise SIGPIPE, whose default action ends the
    // program.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!WaitFd(fd, POLLOUT, deadlineNs)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The result goes out as four bytes in host byte order, as both ends run on the same machine. A
// full send buffer can hold up the GUI thread here for about one second.
bool Answer(Connection& c, uint32_t value) {
  return WriteAll(c.fd, &value, 4, MonotonicNs() + 1'000'000'000);
}

// A private folder of ours for the socket: made when missing, refused when it is not a real folder
// of this user with mode 0700.
std::string SocketFolder() {
  std::string base = Plat_UserRuntimeDir();
  if (base.empty()) return {};
  std::string dir = base + "/companion";
  ::mkdir(dir.c_str(), 0700);
  struct stat st{};
  // lstat does not follow a symbolic link, so a link in place of the folder fails S_ISDIR. The
  // mkdir result is not looked at because an existing folder is normal; this check decides.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0777) != 0700)
    return {};
  return dir;
}

bool OpenServer() {
  if (server.listenFd >= 0) return true;
  std::string dir = SocketFolder();
  if (dir.empty()) return false;
  std::string path = dir + "/link-" + std::to_string(::getpid()) + ".sock";
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  // bind fails on an existing name, hence the unlink just before. listen comes last, so nobody can
  // connect until the file mode is 0600.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return false;
  }
  server.listenFd = fd;
  server.path = path;
  return true;
}

// Sixteen random bytes become 32 hex digits, so 0xA7 gives "a7". An interrupted getrandom is
// repeated; another error returns an empty token, on which the launch gives up.
std::string NewToken() {
  unsigned char raw[16];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno != EINTR) return {};
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char b : raw) {
    t += hex[b >> 4];
    t += hex[b & 15];
  }
  return t;
}

// An empty server token matches nothing, which covers the time before a launch and after shutdown.
// The differences are collected over all characters instead of stopping at the first, so the time
// taken does not tell how many matched.
bool TokenMatches(const std::string& given) {
  const std::string& t = server.token;
  if (t.empty() || given.size() != t.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < t.size(); ++i) diff |= static_cast<unsigned>(given[i] ^ t[i]);
  return diff == 0;
}

bool RoleTaken(int role) {
  for (const Connection& c : server.conns)
    if (c.fd >= 0 && c.role == role) return true;
  return false;
}

// Takes waiting connections until accept4 returns none; the listening socket is non-blocking, so
// this does not stall the tick. The kernel supplies the peer's user id, and a foreign one gets
// answer 0 before any frame is read. Accepted ones start as ROLE_NEW.
void AcceptNew() {
  for (;;) {
    int fd = ::accept4(server.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      uint32_t zero = 0;
      (void)::send(fd, &zero, 4, MSG_NOSIGNAL);
      ::close(fd);
      Refuse("a process of another user");
      continue;
    }
    Connection c;
    c.fd = fd;
    server.conns.push_back(std::move(c));
  }
}

// Takes the complete frames of a connection; false when it must be closed.
bool ServeFrames(CompanionLink* link, Connection& c) {
  for (;;) {
    // Eight header bytes come first, number then length. "/close" has length 6, so its frame is
    // complete at 14 bytes; until then the bytes stay in input.
    if (c.input.size() < 8) return true;
    uint32_t number, length;
    std::memcpy(&number, c.input.data(), 4);
    std::memcpy(&length, c.input.data() + 4, 4);
    if (length > COMPANION_MAX_FRAME) {
      Refuse("an over-long frame");
      return false;
    }
    if (c.input.size() < 8 + static_cast<size_t>(length)) return true;
    if (c.role == ROLE_SEND && link->command != 0) return true;   // one command per tick, the rest waits
    std::string bytes = c.input.substr(8, length);
    c.input.erase(0, 8 + static_cast<size_t>(length));
    if (c.role == ROLE_NEW) {
      // 0 equals ROLE_NEW and stands here for a number that is no hello. The token must match
      // exactly, and a role can be held by only one open connection.
      int role = number == COMPANION_HELLO_SEND ? ROLE_SEND : number == COMPANION_HELLO_RECEIVE ? ROLE_RECEIVE : 0;
      if (!role || RoleTaken(role) || !TokenMatches(bytes)) {
        Answer(c, 0);
        Refuse(role ? "a connection without the launched tool's token" : "a connection that did not say hello");
        return false;
      }
      c.role = role;
      if (!Answer(c, 1)) return false;
    } else if (c.role == ROLE_SEND) {
      int r = CompanionLink_OnCopyData(link, static_cast<uint32_t>(c.fd), number, static_cast<int32_t>(length),
                                       bytes.data());
      if (!Answer(c, static_cast<uint32_t>(r))) return false;
    } else {
      return false;   // the receive connection only answers
    }
  }
}

void ServeSocket(CompanionLink* link) {
  if (server.listenFd < 0) return;
  AcceptNew();
  for (Connection& c : server.conns) {
    // Bytes on the receive connection are answers, and CompanionLink_Send reads them itself;
    // reading them here would take them away.
    if (c.fd < 0 || c.role == ROLE_RECEIVE) continue;
    // Frames held back while a command was pending are taken first, since recv may have nothing
    // new to trigger them.
    if (!ServeFrames(link, c)) {
      CloseConnection(c);
      continue;
    }
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        c.input.append(buffer, static_cast<size_t>(n));
        if (!ServeFrames(link, c)) {
          CloseConnection(c);
          break;
        }
        continue;
      }
      // Zero means the peer closed its end. No data yet or a signal leaves the connection open for
      // the next tick.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) CloseConnection(c);
      break;
    }
  }
  std::erase_if(server.conns, [](const Connection& c) { return c.fd < 0; });
}

void CloseConnections() {
  for (Connection& c : server.conns) CloseConnection(c);
  server.conns.clear();
}
}  // namespace

// Wipes the whole link, so a pending command and old texts are lost. announceState 1 makes
// CompanionLink_Poll send the own window until the peer answers 1.
int CompanionLink_Init(CompanionLink* link, uint32_t ownWindow, uint32_t peerWindow, uint32_t kind) {
  if (!link) return 0;
  std::memset(link, 0, sizeof *link);
  link->ownWindow = ownWindow;
  link->peerWindow = peerWindow;
  link->kind = kind;
  link->announceState = 1;
  return 1;
}

int CompanionLink_OnCopyData(CompanionLink* link, uint32_t /*sender*/, uint32_t number, int32_t length,
                             const void* data) {
  if (!link) return 0;
  if (length < 0 || !data) length = 0;
  const char* text = static_cast<const char*>(data);
  // Only number 0 with a leading slash is a command; other non-empty input becomes receivedText,
  // and empty input is answered 1 without effect.
  if (number != 0 || length < 1 || text[0] != '/') {
    if (length > 0) {
      CopyText(link->receivedText, text, length);
      link->textReceived = 1;
    }
    return 1;
  }
  // A command: the keywords in the order that keeps the longer ones before their prefixes.
  std::string msg(text, static_cast<size_t>(length));
  const char* body = msg.c_str() + 1;
  const long bodyLength = length - 1;
  struct Keyword { const char* word; uint32_t code; };
  // Matching is by prefix: with "load" first, "loaded" would be taken for it. Code 0 marks the
  // window announcement, which sets no command.
  static const Keyword keywords[] = {{"mywnd=", 0},        {"loaded", CCMD_LOADED}, {"load", CCMD_LOAD},
                                     {"saved", CCMD_SAVED}, {"save", CCMD_SAVE},     {"closed", CCMD_CLOSED},
                                     {"close", CCMD_CLOSE}, {"can_msg ", CCMD_CAN_MSG}};
  long after = -1;
  for (const Keyword& k : keywords) {
    long n = static_cast<long>(std::strlen(k.word));
    if (bodyLength < n || std::memcmp(body, k.word, static_cast<size_t>(n)) != 0) continue;
    after = n;
    if (k.code == 0) {
      unsigned long v = 0;
      const char* p = body + n;
      while (*p >= '0' && *p <= '9' && v <= 0xFFFFFFFFul) v = v * 10 + static_cast<unsigned long>(*p++ - '0');
      if (v > 0xFFFFFFFFul) v = 0;
      if (v != 0) {
        if (link->peerWindow != 0 && link->peerWindow != v) {
          Refuse("a second peer announcement");
          return 0;
        }
        link->peerWindow = static_cast<uint32_t>(v);
      }
    } else {
      link->command = k.code;
      if (k.code == CCMD_CAN_MSG) {
        UCAN_InjectTextFrame(body + n);
        link->textReceived = 0;
      }
    }
    break;
  }
  if (after < 0) {   // an unknown keyword ends at the first blank
    after = 0;
    while (after < bodyLength && body[after] != ' ' && body[after] != 0) ++after;
  }
  // "/saved /tmp/a.fnt" has after 5, the blank, so argument becomes "/tmp/a.fnt". "can_msg "
  // already includes its blank, so for "/can_msg 123 11 22" position 8 holds '1' and argument is
  // emptied.
  if (after < bodyLength && body[after] == ' ')
    CopyText(link->argument, body + after + 1, bodyLength - after - 1);
  else
    link->argument[0] = 0;
  return 1;
}

// Blocks the caller until the peer answers, at most about one second for header, text and answer
// together. An answer of 0 looks the same as no receive connection, an oversized text or a
// failure.
int CompanionLink_Send(CompanionLink* link, uint32_t number, const char* text, int32_t length) {
  if (!link || !text) return 0;
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  if (static_cast<uint32_t>(length) > COMPANION_MAX_FRAME) return 0;
  for (Connection& c : server.conns) {
    if (c.fd < 0 || c.role != ROLE_RECEIVE) continue;
    int64_t deadline = MonotonicNs() + 1'000'000'000;
    uint32_t head[2] = {number, static_cast<uint32_t>(length)};
    uint32_t answer = 0;
    size_t got = 0;
    bool ok = WriteAll(c.fd, head, sizeof head, deadline) && WriteAll(c.fd, text, static_cast<size_t>(length), deadline);
    while (ok && got < 4) {
      ssize_t n = ::recv(c.fd, reinterpret_cast<char*>(&answer) + got, 4 - got, 0);
      if (n > 0) got += static_cast<size_t>(n);
      else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) ok = WaitFd(c.fd, POLLIN, deadline);
      else ok = false;
    }
    // After a timeout or error the stream is out of step: a late answer would be read as that of
    // the next frame. So the connection is dropped.
    if (!ok) {
      CloseConnection(c);
      return 0;
    }
    return static_cast<int>(answer);
  }
  return 0;
}

int CompanionLink_Poll(CompanionLink* link) {
  if (!link) return 0;
  ServeSocket(link);
  std::erase_if(server.earlier, [](pid_t p) { return ::waitpid(p, nullptr, WNOHANG) != 0; });
  if (server.child > 0 && ::waitpid(server.child, nullptr, WNOHANG) == server.child) {
    server.child = -1;
    // Its frames still in the socket come first; then the end counts as its "closed".
    ServeSocket(link);
    if (link == &Companion.link && Companion.active() && link->command == 0) link->command = CCMD_CLOSED;
  }
  if (link->ownWindow && link->announceState == 1) {
    char text[32];
    std::snprintf(text, sizeof text, "/mywnd=%lu", static_cast<unsigned long>(link->ownWindow));
    if (CompanionLink_Send(link, 0, text, -1) == 1) link->announceState = 2;
  }
  return link->command != 0;
}

// Quotes only switch splitting off and stay in the word: cw=5 "a b",1 gives cw=5 and "a b",1 with
// its quotes. Runs of blanks make no empty words, and an unclosed quote reaches to the end.
std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false, any = false;
  for (const char* p = commandLine ? commandLine : ""; *p; ++p) {
    if (*p == '"') quoted = !quoted;
    if (*p == ' ' && !quoted) {
      if (any) out.push_back(word);
      word.clear();
      any = false;
      continue;
    }
    word += *p;
    any = true;
  }
  if (any) out.push_back(word);
  return out;
}

int LaunchCompanionTool(const char* executable, const char* arguments, uint32_t ownWindow) {
  char head[32];
  std::snprintf(head, sizeof head, "cw=%lu ", static_cast<unsigned long>(ownWindow));
  return LaunchCompanionToolArgv(executable, SplitCommandLine((std::string(head) + (arguments ? arguments : "")).c_str()));
}

int LaunchCompanionToolArgv(const char* executable, const std::vector<std::string>& arguments) {
  // Checked before anything is touched, so a wrong path leaves a running tool's connections and
  // token alone.
  if (!executable || !*executable || ::access(executable, X_OK) != 0) return 0;
  if (!OpenServer()) {
    LogMessage(LOG_WARNING, "Companion link: no private folder for the socket");
    return 0;
  }
  CloseConnections();   // a new launch starts afresh: only the new process may connect
  server.token = NewToken();
  server.refusalLogged = false;
  if (server.token.empty()) return 0;
  // argv and envp hold pointers into these strings, so args and envText must be complete before
  // their data() is taken and live until posix_spawn returns.
  std::vector<std::string> args = arguments;
  std::vector<char*> argv;
  std::string program = executable;
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  // Inherited variables of this prefix (18 characters) are left out; otherwise the tool could find
  // an older socket or token first.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "VISTREL_COMPANION_", 18) != 0) envText.emplace_back(*e);
  envText.push_back("VISTREL_COMPANION_SOCKET=" + server.path);
  envText.push_back("VISTREL_COMPANION_TOKEN=" + server.token);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, executable, nullptr, nullptr, argv.data(), envp.data()) != 0) return 0;
  // The previous tool is not ended, only moved to earlier so that CompanionLink_Poll can still
  // reap it.
  if (server.child > 0) server.earlier.push_back(server.child);
  server.child = pid;
  return 1;
}

std::string CompanionSocketPath() { return server.path; }
std::string CompanionToken() { return server.token; }

void CompanionLink_Shutdown() {
  CloseConnections();
  if (server.listenFd >= 0) {
    ::close(server.listenFd);
    ::unlink(server.path.c_str());
  }
  server.listenFd = -1;
  server.token.clear();
}

// The font editor's owner comes first, then the font slot, then the logger tool; one command
// reaches only one of them.
void CompanionLink_HandleCommand(void (*showStatus)(const char* text)) {
  CompanionLink& link = Companion.link;
  switch (link.command) {
    case 0: return;
    case CCMD_CLOSED:
      if (Companion.fontEditorSlot && Companion.fontEditorSlot() >= 0) {
        if (Companion.fontEditorClosed) Companion.fontEditorClosed();
      } else if (Companion.fontSlotEditing >= 0) {
        LoadUserFont(Companion.fontSlotEditing, Companion.savedFontFile.c_str());
        Companion.fontSlotEditing = -1;
        if (showStatus) showStatus(TranslateString("Finished waiting for the FONT EDITOR"));
      } else if (Companion.loggerToolState >= 1) {
        Companion.loggerToolState = -1;
        if (showStatus) showStatus(TranslateString("Finished waiting for the LOGGER-UTILITY"));
      }
      break;
    case CCMD_SAVED:
      if (Companion.fontEditorSlot && Companion.fontEditorSlot() >= 0) {
        if (Companion.fontEditorSaved) Companion.fontEditorSaved(link.argument);
      } else if (Companion.fontSlotEditing >= 0) {
        std::string name = link.argument;
        if (!name.empty() && name.front() == '"') name.erase(0, 1);
        if (!name.empty() && name.back() == '"') name.pop_back();
        Companion.savedFontFile = name.substr(0, 255);
      }
      break;
    case CCMD_CLOSE: case CCMD_LOAD: case CCMD_LOADED: case CCMD_SAVE: case CCMD_CAN_MSG: break;
    default:
      LogMessage(LOG_WARNING, TranslateString("Cannot handle Message, Cmd=%d, params=%s"),
                 static_cast<int>(link.command), link.argument);
      break;
  }
  // Needed for progress: ServeFrames holds back further frames of the send connection while
  // command is set.
  link.command = 0;
}

int StartLoggerUtility(uint32_t ownWindow, std::string* error, std::string* errorCaption) {
  CompanionLink_Init(&Companion.link, ownWindow, 0, 1);
  char part[600];
  std::snprintf(part, sizeof part, "/cw%lu ", static_cast<unsigned long>(ownWindow));
  std::string args = part;
  for (int bus = 1; bus <= 2; ++bus) {
    std::string path = ImportHistoryFilePath(bus);
    if (path.empty()) continue;
    if (::access(path.c_str(), F_OK) == 0) {
      std::snprintf(part, sizeof part, "\"%s\",%d ", path.c_str(), bus);
      args += part;
    } else {
      LogMessage(LOG_WARNING, "Error: Can't pass \"%s\" to LOGGER UTILITY (file not found).", path.c_str());
    }
  }
  std::string exe = ToolSettings.LoggerUtil;
  // The configured path wins if the file exists; otherwise a stored one is tried, and without that
  // the configured text goes on, so the error box can show it.
  if (exe.empty() || ::access(exe.c_str(), F_OK) != 0) {
    std::string stored;
    if (Plat_KeyRead("Software\\ORV Systems\\Tracelet 1\\Executable", "", &stored))
      exe = stored.substr(0, 255);
  }
  // Set before launching and set back to -1 when that fails; active() depends on it, and with it
  // the handling of the tool's end.
  Companion.loggerToolState = 1;
  if (LaunchCompanionTool(exe.c_str(), args.c_str(), ownWindow)) {
    if (MainTimerHook.showStatusText) MainTimerHook.showStatusText(TranslateString("Waiting for LOGGER UTILITY"));
    MainTimer.statusMessageKind = 8;
    return 1;
  }
  Companion.loggerToolState = -1;
  char text[1400];
  if (LanguageCode == 49)
    std::snprintf(text, sizeof text,
                  "Konnte das CAN-LOGGER-KONFIGURATIONS-Utility nicht starten :\r\n \"%s\"\r\n\xC3\x9C" "berpr\xC3\xBC" "fen Sie "
                  "Pfad und Namen der ausf\xC3\xBChrbaren Datei\r\n in der Gruppe \"Directories\" des Vistrel-Werkzeugs .\r\n"
                  "Die aktuellste Programmversion finden Sie bei\r\n    %s .",
                  exe.c_str(), ToolSettings.OurWebSite.c_str());
  else
    std::snprintf(text, sizeof text,
                  "Could not launch the CAN-LOGGER-CONFIGURATION-Utility :\r\n \"%s\"\r\nCheck path and name of the "
                  "executable file in the \"Directories\" group .\r\nAn updated program version is available at\r\n    %s .",
                  exe.c_str(), ToolSettings.OurWebSite.c_str());
  if (error) *error = text;
  if (errorCaption) *errorCaption = LanguageCode == 49 ? "Vistrel-Werkzeug - Fehler" : "Vistrel Error";
  return 0;
}

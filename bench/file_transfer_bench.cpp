// File transfer rates: 1 MiB each way over FILE_TR between two CAN-via-UDP instances on 127.0.0.1;
// 1 MiB with lrzsz sb into the simulated terminal's memory card over a pty pair (serial protocol
// XMODEM), beside sb -> rb on the same kind of pair (lrzsz's own rate). Bytes per second are the
// "bytes_per_second" counter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "link/cvudp.h"
#include "link/xmodem_pc_files.h"
#include "tests/support/loopback_udp.h"

namespace fs = std::filesystem;

namespace {
constexpr size_t kSize = 1 << 20;

fs::path Root() {
  static fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("file_transfer_bench_" + std::to_string(::getpid()));
    fs::remove_all(r);
    fs::create_directories(r / "a");
    fs::create_directories(r / "b");
    std::mt19937 rng(1);
    std::string data(kSize, '\0');
    for (auto& c : data) c = char(rng());
    std::ofstream(r / "a" / "big.bin", std::ios::binary) << data;
    return r;
  }();
  return root;
}

// A folder holding "big.bin" of the first `size` bytes of the big file, for the lrzsz benchmarks
// (their argument is the size in KiB).
fs::path SourceOfSize(size_t size) {
  fs::path dir = Root() / ("src" + std::to_string(size));
  if (!fs::exists(dir / "big.bin")) {
    fs::create_directories(dir);
    fs::copy_file(Root() / "a" / "big.bin", dir / "big.bin");
    fs::resize_file(dir / "big.bin", size);
  }
  return dir;
}

CvUDP_Instance server, client;
XMODEM_PcFiles serverFiles, clientFiles;

bool LinkPair() {
  static bool linked = false;
  if (linked) return true;
  serverFiles.folder = (Root() / "b").string();
  clientFiles.folder = (Root() / "a").string();
  const uint8_t loop[4] = {127, 0, 0, 1};
  uint16_t sp = FreeUdpPort(), cp = FreeUdpPort();
  CvUDP_Init(&server);
  CvUDP_Init(&client);
  CvUDP_TftpSetFileCallback(&server, XMODEM_PcFileAccess, &serverFiles, 1);
  CvUDP_TftpSetFileCallback(&client, XMODEM_PcFileAccess, &clientFiles, 0);
  CvUDP_Open(&server, CVUDP_SERVER, loop, 0, loop, sp);
  CvUDP_Open(&client, CVUDP_CLIENT, loop, sp, loop, cp);
  for (int i = 0; i < 300 && client.linkState != CVUDP_CONNECTED; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  linked = client.linkState == CVUDP_CONNECTED;
  return linked;
}

// Until the last block is acknowledged (the one-second close that follows is not transfer time).
void WaitWhole(CvUDP_Instance& receiver) {
  while (!(receiver.tftp.transferred == int32_t(kSize) && receiver.tftp.lastBlock) && !receiver.tftp.aborted)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_FileTrSendToPeer(benchmark::State& state) {
  if (!LinkPair()) {
    state.SkipWithError("no loopback link");
    return;
  }
  for (auto _ : state) {
    CvUDP_TftpStartSend(&client, XMODEM_PcFileAccess, &clientFiles, "big.bin", "big.bin");
    std::this_thread::sleep_for(std::chrono::microseconds(1));
    while (server.tftp.state != CVUDP_TS_RECEIVING && server.tftp.state != CVUDP_TS_CLOSING) std::this_thread::sleep_for(std::chrono::microseconds(100));
    WaitWhole(server);
    state.PauseTiming();
    while (!client.tftp.done && !client.tftp.aborted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (server.tftp.state != CVUDP_TS_IDLE) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (fs::file_size(Root() / "b" / "big.bin") != kSize) state.SkipWithError("file incomplete");
    fs::remove(Root() / "b" / "big.bin");
    state.ResumeTiming();
  }
  state.counters["bytes_per_second"] = benchmark::Counter(double(kSize) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileTrSendToPeer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FileTrFetchFromPeer(benchmark::State& state) {
  if (!LinkPair()) {
    state.SkipWithError("no loopback link");
    return;
  }
  fs::copy_file(Root() / "a" / "big.bin", Root() / "b" / "src.bin", fs::copy_options::overwrite_existing);
  for (auto _ : state) {
    fs::remove(Root() / "a" / "got.bin");
    CvUDP_TftpStartFetch(&client, XMODEM_PcFileAccess, &clientFiles, "src.bin", "got.bin");
    while (client.tftp.state == CVUDP_TS_FETCH) std::this_thread::sleep_for(std::chrono::microseconds(100));
    WaitWhole(client);
    state.PauseTiming();
    while (!client.tftp.done && !client.tftp.aborted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (server.tftp.state != CVUDP_TS_IDLE) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (fs::file_size(Root() / "a" / "got.bin") != kSize) state.SkipWithError("file incomplete");
    state.ResumeTiming();
  }
  state.counters["bytes_per_second"] = benchmark::Counter(double(kSize) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileTrFetchFromPeer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// socat pty pair a <-> b in its own process group; returns its pid.
pid_t PtyPair(const fs::path& a, const fs::path& b) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    std::string la = "pty,raw,echo=0,link=" + a.string(), lb = "pty,raw,echo=0,link=" + b.string();
    execlp("socat", "socat", la.c_str(), lb.c_str(), (char*)nullptr);
    _exit(127);
  }
  for (int i = 0; i < 300 && !(fs::exists(a) && fs::exists(b)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return pid;
}
void EndPair(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Runs a shell command line in a process of its own; returns its pid.
pid_t Start(const std::string& command) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
    _exit(127);
  }
  return pid;
}
int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True once `file` holds `size` bytes, false when it does not within `seconds`.
bool WaitForWholeFile(const fs::path& file, size_t size, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::error_code ec;
  while (!(fs::exists(file, ec) && fs::file_size(file, ec) == size)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The lrzsz programs against each other on a pty pair: sb waits for the receiver's first request,
// so rb may start before or after it; the file counts once rb has ended.
void BM_LrzszSbToRbOnPty(benchmark::State& state) {
  size_t size = size_t(state.range(0)) << 10;
  fs::path source = SourceOfSize(size), dir = Root() / "pty_rb";
  fs::create_directories(dir);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(dir / "big.bin");
    pid_t pair = PtyPair(Root() / "p1", Root() / "p2");
    pid_t rb = Start("cd '" + dir.string() + "' && exec timeout 120 rb <'" + (Root() / "p2").string() + "' >'" + (Root() / "p2").string() + "' 2>/dev/null");
    state.ResumeTiming();
    pid_t sb = Start("cd '" + source.string() + "' && exec timeout 120 sb -k big.bin <'" + (Root() / "p1").string() + "' >'" +
                     (Root() / "p1").string() + "' 2>/dev/null");
    // The transfer is over when rb ends: sb may still wait for rb's last acknowledge, which the pair
    // can lose when rb's end closes its side.
    int rbRc = ExitCode(rb);
    state.PauseTiming();
    kill(sb, SIGTERM);
    ExitCode(sb);
    EndPair(pair);
    bool whole = rbRc == 0 && WaitForWholeFile(dir / "big.bin", size, 0);
    state.ResumeTiming();
    if (!whole) {
      std::error_code ec;
      std::string got = std::to_string(fs::exists(dir / "big.bin", ec) ? fs::file_size(dir / "big.bin", ec) : 0);
      state.SkipWithError(("sb -> rb failed (rb exit " + std::to_string(rbRc) +
                           ", " + got + " bytes received)").c_str());
      break;
    }
  }
  state.counters["bytes_per_second"] = benchmark::Counter(double(size) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LrzszSbToRbOnPty)->Arg(64)->Arg(1024)->ArgName("KiB")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// sb into the terminal's "ymodem rx" on its serial port; the harness says "harness: running" once
// its serial port is open, and the received file is whole once the terminal has written it.
void BM_LrzszSbIntoTerminal(benchmark::State& state) {
  std::string harness = std::string(VISTREL_BINARY_DIR) + "/tests/support/terminal_harness";
  if (!fs::exists(harness)) {
    state.SkipWithError("terminal_harness not built");
    return;
  }
  size_t size = size_t(state.range(0)) << 10;
  fs::path card = Root() / "card";
  fs::create_directories(card);
  fs::create_directories(Root() / "peer" / "memory_card");
  fs::copy_file(SourceOfSize(size) / "big.bin", Root() / "peer" / "memory_card" / "big.bin", fs::copy_options::overwrite_existing);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(card / "big.bin");
    pid_t pair = PtyPair(Root() / "t1", Root() / "t2");
    std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    std::string serial = (Root() / "t1").string(), drive = "memory_card=" + card.string();
    fs::path out = Root() / "harness.out";
    fs::remove(out);
    pid_t terminal = fork();
    if (terminal == 0) {
      int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = open("/dev/null", O_WRONLY);
      dup2(file, 1);
      dup2(null, 2);
      execl(harness.c_str(), harness.c_str(), app.c_str(), "--serial", serial.c_str(), "--serial-prot", "5", "--drive",
            drive.c_str(), "--serve", "200", (char*)nullptr);
      _exit(127);
    }
    bool running = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !running && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      std::ifstream in(out);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      running = text.find("harness: running") != std::string::npos;
    }
    int fd = open((Root() / "t2").c_str(), O_RDWR | O_NOCTTY);
    bool asked = running && fd >= 0 && write(fd, "ymodem rx\r", 10) == 10;
    state.ResumeTiming();
    int rc = -1;
    if (asked) {
      std::string sb = "cd '" + (Root() / "peer").string() + "' && timeout 190 sb -k -f memory_card/big.bin <'" +
                       (Root() / "t2").string() + "' >'" + (Root() / "t2").string() + "' 2>/dev/null";
      rc = std::system(sb.c_str());
    }
    state.PauseTiming();
    bool whole = rc == 0 && WaitForWholeFile(card / "big.bin", size, 10);
    if (fd >= 0) close(fd);
    EndPair(terminal);
    EndPair(pair);
    state.ResumeTiming();
    if (!whole) {
      state.SkipWithError(!running ? "the terminal did not start"
                          : !asked ? "pty write failed"
                                   : ("sb into the terminal failed (sb exit " + std::to_string(rc) + ")").c_str());
      break;
    }
  }
  state.counters["bytes_per_second"] = benchmark::Counter(double(size) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LrzszSbIntoTerminal)->Arg(64)->Arg(1024)->ArgName("KiB")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

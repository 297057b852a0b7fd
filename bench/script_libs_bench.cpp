// The script libraries' heavy paths: real and complex FFTs at 1024 and 4096 floats, DAQ samples
// written per second (value-and-hold and microphone blocks), and loopback throughput of the
// script's send and recv between two of its own stream sockets.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "terminal/core/terminal_start.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_daq.h"
#include "terminal/script/script_fft.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_inet.h"
#include "terminal/script/script_vm.h"
#include "tests/support/loopback_udp.h"

namespace {

std::vector<float> Noise(int n) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(static_cast<size_t>(n));
  for (float& x : v) x = d(gen);
  return v;
}

void BM_Rfft(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<float> in = Noise(n), work(in.size());
  for (auto _ : state) {
    work = in;
    FFT_RealTransform(n, 1, work.data());
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_Rfft)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_Cfft(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<float> in = Noise(n), work(in.size());
  for (auto _ : state) {
    work = in;
    FFT_ComplexTransform(n, 1, work.data());
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_Cfft)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_DaqAddSample(benchmark::State& state) {
  DAQ_SetInterval(0, 0.001f);
  DAQ_ClearBuffers();
  uint32_t t = 1000;
  for (auto _ : state) {
    t += 40;
    DAQ_AddSample(0, t, 0, t);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DaqAddSample);

void BM_DaqFeedAudio(benchmark::State& state) {
  DAQ_SetInterval(1, 0.001f);
  DAQ_ClearBuffers();
  std::vector<int16_t> block(4096, 123);
  uint32_t t = 1000;
  for (auto _ : state) {
    DAQ_FeedAudio(1, block.data(), 4096, 1.0f / 8000, 0, t);
    t += 4096 * 5;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_DaqFeedAudio);

// One script: a listener and a client on loopback; the client sends 200 lines of 250 bytes (a
// received line is found within its first 255 bytes) that the accepted side receives as strings. Bytes per second through send and recv, connection set-up
// included.
void BM_InetLoopback(benchmark::State& state) {
  ScriptExecState* st = nullptr;
  int64_t moved = 0;
  for (auto _ : state) {
    std::string port = std::to_string(FreePort(SOCK_STREAM));
    std::string source =
        "var\n int l;\n int c;\n int a;\n int r;\n string s;\n string t;\n int n;\n int i;\nendvar\n"
        "t = \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\";\n"
        "t = t + t + \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\";\n"
        "t = t + \"\\r\";\n"
        "l = inet.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);\ninet.bind(l, " + port + ");\ninet.listen(l, 1);\n"
        "c = inet.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);\n"
        "r = inet.connect(c, 1000, \"127.0.0.1:" + port + "\");\n"
        "while a <= 0\n a = inet.accept(l);\nendwhile\n"
        "for i = 1 to 200\n r = inet.send(c, 1000, t);\n n = n + inet.recv(a, 1000, &s);\nnext i\n";
    ScriptResetRuntime();
    st = Script_ExecState();
    st->resultCode = 0;
    if (CompileScript(source.c_str(), int(source.size()), nullptr, 2) != 0) {
      state.SkipWithError("compile");
      return;
    }
    RunMode = 1;
    GetScriptContext()->running = 1;
    GetScriptContext()->call.mainEnded = 0;
    while (!GetScriptContext()->call.mainEnded && GetScriptContext()->running) ScriptRunSlice(st, 500, 1);
    int32_t received = 0;
    for (int g = 0; g < int(SCRIPT_GLOBAL_SLOTS); ++g)
      if (std::string(Script_GlobalSlot(g)->name) == "n") received = int32_t(Script_GlobalSlot(g)->value.payload);
    if (received != 200 * 250) {
      state.SkipWithError("not every line arrived");
      return;
    }
    moved += received;
    Inet_CloseAllSockets();
  }
  state.SetBytesProcessed(moved);
}
BENCHMARK(BM_InetLoopback)->Unit(benchmark::kMillisecond);

}  // namespace

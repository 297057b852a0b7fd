// Reading a 4 MB Intel HEX firmware image (32 data bytes per record, internal and external region)
// and cutting the image into transfer blocks of at most 252 bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "link/firmware_image.h"

namespace {
// Adds up the bytes written as pairs of hex digits; the unsigned total is cut to its low 8 bits on
// return. An odd last digit would be left out.
uint8_t Sum(const std::string& hexBytes) {
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < hexBytes.size(); i += 2) sum += std::stoul(hexBytes.substr(i, 2), nullptr, 16);
  return uint8_t(sum);
}

std::string Record(int type, uint16_t address, const std::string& data) {
  char head[16];
  std::snprintf(head, sizeof head, "%02X%04X%02X", unsigned(data.size() / 2), unsigned(address), unsigned(type));
  std::string body = std::string(head) + data;
  char sum[4];
  // The checksum is the negated sum, so all bytes of a record add up to 0 modulo 256. An end
  // record has the body "00000001": its sum is 1, and -1 as a byte is FF.
  std::snprintf(sum, sizeof sum, "%02X", unsigned(uint8_t(-Sum(body))));
  return ":" + body + sum + "\r\n";
}

// About 4 MB of text: 1 MB of data in the internal region and 0.3 MB in the external one.
const std::string& ImageFile() {
  static std::string path;
  // A path that is set means the file was already written in this process, so both benchmarks
  // share one image.
  if (!path.empty()) return path;
  path = "/tmp/vistrel_bench_image.hex";
  FILE* f = std::fopen(path.c_str(), "wb");
  uint32_t seed = 1;
  auto write = [&](uint32_t base, uint32_t bytes) {
    for (uint32_t a = 0; a < bytes; a += 32) {
      uint32_t addr = base + a;
      // A data record holds only the low 16 address bits, so a type 4 record with the upper half
      // must precede each 64 KiB stretch: 0x80010000 gives "8001". Both bases start on such a
      // boundary, so the first data record of a region has one too.
      if ((addr & 0xFFFF) == 0) {
        char ext[8];
        std::snprintf(ext, sizeof ext, "%04X", unsigned(addr >> 16));
        std::fputs(Record(4, 0, ext).c_str(), f);
      }
      std::string data;
      for (int i = 0; i < 32; ++i) {
        // The fixed start seed makes the data the same in every run.
        seed = seed * 1103515245u + 12345u;
        char b[3];
        std::snprintf(b, sizeof b, "%02X", unsigned(seed >> 24));
        data += b;
      }
      std::fputs(Record(0, uint16_t(addr), data).c_str(), f);
    }
  };
  write(0, 0x100000 - 0x100);
  write(0x80000000, 0x50000);
  std::fputs(":00000001FF\r\n", f);
  std::fclose(f);
  return path;
}

void BM_ReadHexImage(benchmark::State& state) {
  const std::string& path = ImageFile();
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  char error[200];
  for (auto _ : state) benchmark::DoNotOptimize(ReadFirmwareImage(path.c_str(), error, sizeof error));
  // The rate counts the characters of the HEX text, not the data bytes decoded from it.
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_ReadHexImage)->Unit(benchmark::kMillisecond);

void BM_CutIntoBlocks(benchmark::State& state) {
  char error[200];
  ReadFirmwareImage(ImageFile().c_str(), error, sizeof error);
  int64_t bytes = 0;
  for (auto _ : state) {
    // Each pass has to start over at address 0, because the inner loop runs until no block is
    // left.
    FirmwareImage.sendAddress = 0;
    uint8_t block[252];
    int n;
    while ((n = NextFirmwareBlock(block, sizeof block)) > 0) bytes += n - 8;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CutIntoBlocks)->Unit(benchmark::kMillisecond);
}  // namespace

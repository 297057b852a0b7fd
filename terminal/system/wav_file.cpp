/*
 * Reads and builds WAV headers. The reader takes its bytes through a callback, so a file and a
 * memory buffer go through the same checks; the memory variant only supplies a callback that stops
 * at the end of the buffer. The format fields come from the fixed first 36 bytes, and the data
 * chunk is then searched for.
 */
#include "terminal/system/wav_file.h"

#include <cstring>

namespace {
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; i++) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

int WAV_ReadHeader(WavReadAt read, void* context, int32_t fileSize, WavInfo* out) {
  *out = WavInfo{};
  uint8_t head[36];
  if (fileSize < 36 || read(context, 0, head, 36) != 36) return 2103;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return 2102;
  if (std::memcmp(head + 12, "fmt ", 4) != 0) return 2103;
  uint32_t fmtSize = Le32(head + 16);
  if (fmtSize < 16 || fmtSize > uint32_t(fileSize)) return 2103;
  out->channels = Le16(head + 22);
  // Clearing the top bit keeps the rate from turning negative in the signed field.
  out->sampleRate = int32_t(Le32(head + 24) & 0x7FFFFFFF);
  out->bitsPerSample = Le16(head + 34);
  // Walk the chunks behind fmt up to the data; sizes are even-padded as RIFF requires.
  int64_t pos = 20 + int64_t(fmtSize) + (fmtSize & 1);
  // Positions are 64-bit, so adding a chunk size of up to 4 GB cannot overflow. A fmt size of 16
  // starts the search at 36, one of 18 at 38.
  while (pos + 8 <= fileSize) {
    uint8_t chunk[8];
    if (read(context, int32_t(pos), chunk, 8) != 8) return 2103;
    uint32_t size = Le32(chunk + 4);
    int64_t body = pos + 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      int64_t avail = fileSize - body;
      int64_t bytes = size > avail ? avail : size;   // a size beyond the file is cut to it
      if (bytes <= 0) return 2104;
      // Fewer than 8 bits per sample or no channels give a frame of 0 bytes, and the sample count
      // then stays 0 instead of dividing by zero.
      int frame = out->bitsPerSample / 8 * out->channels;
      out->dataOffset = int32_t(body);
      out->dataSize = int32_t(bytes);
      out->sampleCount = frame > 0 ? int32_t(bytes / frame) : 0;
      return 0;
    }
    if (int64_t(size) > fileSize - body) return 2103;   // a chunk running past the end ends the search
    pos = body + size + (size & 1);
  }
  return 2104;
}

namespace {
struct Memory {
  const uint8_t* data;
  int32_t size;
};
int ReadMemory(void* context, int32_t offset, void* buffer, int n) {
  auto* m = static_cast<Memory*>(context);
  if (offset < 0 || offset > m->size) return 0;
  int left = m->size - offset;
  if (n > left) n = left;
  std::memcpy(buffer, m->data + offset, size_t(n));
  return n;
}
}  // namespace

int WAV_ReadHeaderFromMemory(const uint8_t* data, int32_t size, WavInfo* out) {
  Memory m{data, size};
  return WAV_ReadHeader(ReadMemory, &m, size, out);
}

void WAV_BuildHeader(uint8_t out[44], int32_t rate, int32_t bits, int32_t channels, int32_t samples) {
  int32_t align = bits * channels / 8;
  if (align < 1) align = 1;
  // For 1000 frames of 16-bit stereo, align is 4, the data size 4000 and the RIFF size 4036, which
  // leaves out the first 8 bytes of the file.
  uint32_t data = uint32_t(samples) * uint32_t(align);
  std::memcpy(out, "RIFF", 4);
  Put(out + 4, 36 + data, 4);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  Put(out + 16, 16, 4);
  Put(out + 20, 1, 2);
  Put(out + 22, uint32_t(channels), 2);
  Put(out + 24, uint32_t(rate), 4);
  Put(out + 28, uint32_t(rate * align), 4);
  Put(out + 32, uint32_t(align), 2);
  Put(out + 34, uint32_t(bits), 2);
  std::memcpy(out + 36, "data", 4);
  Put(out + 40, data, 4);
}

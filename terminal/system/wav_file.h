// wav_file.h — reading and writing the headers of the terminal's WAV files. The files come from the
// drives, so every size in them is checked against the file before it is believed.
#pragma once
#include <cstdint>

struct WavInfo {
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t bitsPerSample = 0;
  int32_t dataOffset = 0;   // where the samples start
  int32_t dataSize = 0;     // bytes of samples, cut to what the file holds
  int32_t sampleCount = 0;  // sample frames
};

// Reads n bytes at offset; returns the count read (less at the end of the file).
using WavReadAt = int (*)(void* context, int32_t offset, void* buffer, int n);

// 0 when the header is good, else the audio module's error code: 2102 not RIFF/WAVE, 2103 invalid
// (no or a broken fmt chunk, a chunk running past the end before the data), 2104 no data.
int WAV_ReadHeader(WavReadAt read, void* context, int32_t fileSize, WavInfo* out);
// Same on a buffer holding the whole file.
int WAV_ReadHeaderFromMemory(const uint8_t* data, int32_t size, WavInfo* out);

// The 44-byte PCM header for samples sample frames.
void WAV_BuildHeader(uint8_t out[44], int32_t rate, int32_t bits, int32_t channels, int32_t samples);

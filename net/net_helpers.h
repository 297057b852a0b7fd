// net_helpers.h — small byte and text helpers of the network services: the fixed-point text of a
// float, the MurmurHash2 change hashes, and IPv4 addresses as dotted text.
// Every writer takes the buffer's size and always terminates within it; readers never read past the
// terminating zero.
#pragma once
#include <cstdint>

int BufferHasContent(const void* data, int length);   // 1 when neither all 0xFF nor all 0

// value with `after` decimals (0..7, rounded half away from zero) and at least `before` integer digits
// (leading zeros, at most 15); the text's length, or -1 (empty buffer) when it does not fit or the
// value is not a finite number.
int FloatToFixedText(char* buffer, int size, int before, int after, double value);

uint32_t MurmurHash2(const void* data, int length, uint32_t seed);
// MurmurHash2 of the first n bytes of a text, seeded with n.
uint32_t MurmurHashString(const char* text, int n);

// Dotted decimal text of four address bytes; 127.0.0.1 is written "localhost". Returns the buffer.
char* NET_IPv4ToText(const uint8_t address[4], char* buffer, int size);
// Reads "localhost" as 127.0.0.1, else up to four decimal numbers separated by "." (each kept as its
// low byte, bytes not read left as they were); moves the cursor past what it read and returns the
// number of bytes read.
int NET_ParseIPv4(const char** cursor, uint8_t address[4]);

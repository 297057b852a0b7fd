// sha256.h — SHA-256 of a byte block, for the web server's salted password hashes.
#pragma once
#include <cstdint>

void Sha256(const void* data, int length, uint8_t digest[32]);

// access_table.h — the installation's table of access levels, as read from its text: one entry a
// line, "level iterations salt hash" (salt and hash in hexadecimal; the hash is 32 bytes of
// PBKDF2-HMAC-SHA-256 of the password), '#' starts a comment, at most ten entries, order kept.
// Lines that are no valid entry are skipped and counted.
#pragma once
#include <string>
#include <vector>

constexpr int ACCESS_MIN_ITERATIONS = 100000, ACCESS_MAX_ITERATIONS = 100000000, ACCESS_MAX_ENTRIES = 10;

struct AccessEntry {
  int level = 0;
  int iterations = 0;
  std::string salt, hash;   // raw bytes
};

std::vector<AccessEntry> AccessTable_Parse(const std::string& text, int* skippedLines = nullptr);

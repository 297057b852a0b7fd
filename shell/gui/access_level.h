// access_level.h — the access authorisation level: 0 at every start, raised by a password of the
// installation's table. The table sits beside the program in "vistrel_access.conf", which the tool
// only reads: one entry a line, "level iterations salt hash" (salt and hash in hexadecimal), the
// hash being PBKDF2 with HMAC-SHA-256 of the password, 32 bytes; '#' starts a comment; at most ten
// entries. tools/make_access_entry.py writes such a line. No password is kept anywhere.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/access_table.h"

extern int32_t AccessLevel;

// Reads the table (shell/access_table.h); lines that are not a valid entry are skipped with a log line.
std::vector<AccessEntry> AccessTable_Read(const std::string& path);
void AccessTable_SetPath(const std::string& path);   // "" : beside the program
std::string AccessTable_Path();

// The level of the first entry whose hash matches (compared in constant time); 0 without a match.
int AccessLevelOfPassword(const std::vector<AccessEntry>& table, const QString& password);

// Sets AccessLevel from the table and tells the result in a message box; returns the box's result.
int CheckAccessPassword(const QString& password);
// Asks for a password; the new AccessLevel, or -1 when the dialog was cancelled (level unchanged).
int AskForAccessAuthorisation(const char* caption);

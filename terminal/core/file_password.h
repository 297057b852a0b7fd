// file_password.h — password protection of application files: the 15-bit file key derived from the
// password and the line scrambler shared by the file's reader and writer. The scrambling hides the
// text from a casual look; it is not encryption (the key stands in clear in the file header).
// Lines hold bytes 32..255 once read (the reader drops smaller ones), and exactly those survive a
// scramble/unscramble round trip; a scrambled line has the same length and no byte below 32.
#pragma once
#include <cstdint>

constexpr int PWD_MAX_LENGTH = 40;

uint16_t PWD_KeyFromPassword(const char* text);              // 0 for an empty text, else 1..32767
void PWD_CopyText(const char* src, char* dst, int n);
void ScrambleTextLine(const char* src, char* dst, int maxlen, uint16_t key);
void UnscrambleTextLine(const char* src, char* dst, int maxlen, uint16_t key);
// Compares two passwords (each at most PWD_MAX_LENGTH characters) in a time that does not depend on
// where they differ. 1 when equal.
int  PWD_Equal(const char* a, const char* b);

// The password dialog's rules: both entries must match; a hint keeps at most 40 characters and its
// double quotes become single quotes (the file writes the hint between double quotes).
int  PWD_EntriesMatch(const char* password, const char* repeat);
void PWD_CleanHint(const char* src, char* dst);   // dst holds PWD_MAX_LENGTH + 1 bytes
const char* PWD_TypoCaption(int german);

// The tool's way of asking the user; set by the tool's password dialog. Both return 1 on OK.
// remember and hint may be null (no check box, hint not returned).
using PWD_AskFunction = int (*)(const char* caption, int* remember, char* password, char* hint);
void PWD_SetAskFunctions(PWD_AskFunction askNew, PWD_AskFunction ask);
int  AskNewPassword(const char* caption, int* remember, char* password, char* hint);
int  AskPassword(const char* caption, int* remember, char* password, char* hint);

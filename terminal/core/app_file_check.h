// app_file_check.h — how the lines of an application file read, and a look at the text of an
// application before the loaded application is given up for it: every way an application arrives
// (the File menu, the start-up, the harness, a file written to the data_flash drive, the lines of a
// program transfer) refuses plainly wrong text the same way, with the reason. The look and the reader
// see each line alike: the line reader below serves both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/core/app_data.h"

constexpr int APPL_LINE_MAX = 4096;   // characters a line of an application file keeps

// Makes the lines of an application file from its bytes: a line ends at LF; CR and the other bytes
// below 32 are dropped, except a TAB inside the script or inside a quoted text of a line that is not
// scrambled, which is a blank there (dropping it would join two words); a line keeps APPL_LINE_MAX
// characters and drops the rest.
class ProgramLineReader {
public:
  // The next byte, with the reader's state for its line. true when the byte ended a line: Line()
  // holds it (terminated) until the next byte.
  bool Take(uint8_t b, bool inScript, bool scrambled);
  // Ends a last line that has no LF: true when there was one (Line() holds it).
  bool Finish();
  char* Line() { return line_; }
  bool Cut() const { return cut_; }   // the line had more than APPL_LINE_MAX characters
  bool QuoteOpen() const { return quoted_; }   // the line ends inside a double-quoted text

private:
  char line_[APPL_LINE_MAX + 1] = {};
  int length_ = 0;
  bool ended_ = false, cut_ = false;
  bool quoted_ = false, escaped_ = false;   // the bytes so far end inside a double-quoted text
};

// The control bytes of a text (below 32, other than TAB, LF, VT, FF, CR and 26), which the line
// reader drops. A few are stray bytes in a text; many, or text of two bytes a character, are no
// application text at all.
class ControlBytes {
public:
  void Take(uint8_t b);   // the next byte of the text
  static bool IsControl(uint8_t b) { return b < 9 || (b > 13 && b < 32 && b != 26); }
  long Count() const { return count_; }
  long FirstAt() const { return firstAt_; }   // offset of the first one (-1: none)
  int FirstValue() const { return firstValue_; }
  // "" when the text may be read (its control bytes dropped); else why it is no text to read.
  std::string Verdict() const;

private:
  long size_ = 0, count_ = 0, firstAt_ = -1;
  int firstValue_ = 0;
  uint8_t head_[4] = {};
};

// The file key an "Encryption=" header gives, from the text behind the '=' (0: lines not scrambled).
uint16_t APPL_FileKeyOfHeader(const char* value);

// Whether a text can hold an application, looked at line by line as the reader reads it (scrambled
// lines unscrambled with the file's key): binary data, no record of an application at all, a
// script section cut off before its end line, or an icon the terminal cannot take (no size it can
// hold, before the icon memory is set up, beyond that memory) refuse it.
class ProgramTextCheck {
public:
  void TakeBytes(const char* data, size_t size);   // bytes of a file, in any pieces
  void TakeLine(const char* line);                 // a line as the importer gets it (a transfer's)
  // "" when the text can be an application; else why not. wholeFile: the text is the whole file,
  // not its first part (only then is a script section without its end line cut off).
  std::string Verdict(bool wholeFile);

private:
  void Line(const char* text);
  void Icon(const char* line);
  ProgramLineReader reader_;
  char line_[APPL_LINE_MAX + 1] = {};
  ControlBytes controls_;
  bool inScript_ = false, anyRecord_ = false;
  uint16_t key_ = 0;
  char kind_ = 0;               // kind letter of the record the last line began
  bool iconMemory_ = false;     // the terminal settings that set up the icon memory have been read
  IconHeader iconHeader_{};     // the loader's header buffer: keys stay from icon to icon
  int64_t iconRoom_ = -1, iconsUsed_ = 0;
  std::string iconWhy_;
};

// The check of a whole text at once.
std::string APPL_CheckProgramText(const char* data, size_t size, bool wholeFile = true);

// app_file_writer.h — the application as the text of a terminal application file, produced one line
// at a time by a generator over 19 sections chosen by a portion mask (bit n = section n). Consumers
// take lines through GetNextProgramLine, which scrambles them when the application has a password.
// One export at a time: the generator and the file key are module state shared with the reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SAVE_ALL_BUT_FONT_DATA = 0x7FFFDFFF;
constexpr uint32_t SAVE_FONT_DATA_ONLY = 0x2000;

void StartProgramExport(uint32_t mask);
void ResetProgramExport();               // the generator back to its zero state (application reset)
int  ProduceProgramLine(int flags);     // 1 a line stands in the buffer; flags bit 0: comment blocks
int  GetNextProgramLine(int flags);
const char* ProgramLineBuffer();        // the current line, without a line end
// Where the generator stands: section, step (or the page of section 9) and element.
void ProgramExportPosition(int* section, int* step, int* element);
// Writes the application into path (CR LF line ends) through a temporary file in the same folder
// that replaces the old file only when every write and the close succeeded. 1 written, 0 failed
// (the reason is logged, the old file stays as it was).
int  SaveProgramFile(const char* path, uint32_t mask);
const char* SaveProgramFile_Error();
// What the last successful SaveProgramFile could not write as the tables hold it, one line per
// kind with the count (also logged as warnings); empty when the file holds everything.
const std::vector<std::string>& APPL_SaveReport();
// What a save with mask would leave out because the target's limits do not hold it: lines of a page
// beyond its lines per page, pages beyond the number of pages, global events beyond their number
// and text lines beyond the number of text lines, one line per page or kind with the count; empty
// when the file takes everything. For the user to be told before the file is written.
std::vector<std::string> APPL_SaveLimitLosses(uint32_t mask);
// The application as SaveProgramFile writes it, in memory: a load of the text gives it back (also
// when it has a password: its lines are scrambled as in the file).
std::string APPL_ProgramText(uint32_t mask);   // why the last SaveProgramFile failed ("" after a success)

// target_dialogs.h — what the dialogs for the target's settings do, without the windows: the CAN
// bus parameters of the terminal application (bit rate, sample point, jump width, CAN FD data rate,
// flag bits), the split of the terminal's memory between pages, text lines and icons, the target
// profiles and the CAN command port asked for before a transfer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ---- CAN bus parameters ----
extern const char* const CanBaudRateItems[11];
extern const char* const CanSamplePointItems[6];
extern const char* const CanSjwItems[4];
extern const char* const CanFdRateItems[5];
extern const char* const CanAssignItems[4];

enum CanAssignment { CAN_ASSIGN_UDP = 0, CAN_ASSIGN_LIN_SERIAL1, CAN_ASSIGN_LIN_SERIAL2, CAN_ASSIGN_LOCAL_PORT };

int FdRateToIndex(int rate);    // 1000 -> 1 ... 8000 -> 4, anything else 0
int FdIndexToRate(int index);   // the reverse, 0 for anything else
// Whether bus 0..3 of the current target can run CAN FD: the hardware profile's port bits or'ed with
// the terminal constant CAN_FD_support.
bool CanBusCanDoFd(int bus);
int  CanAssignmentFromFlags(uint32_t flags, bool fdCapable);
uint32_t CanFlagsOfBus12(bool activate, bool transmit, bool terminator);
uint32_t CanFlagsOfBus34(bool transmit, int assignment);
// What OK stores from the flags a bus had and the dialog's choices for it: only the bits the dialog
// sets change, the others stay; a bus 3 or 4 whose choices are those its flags showed keeps its
// flags as they were (the dialog shows them by transmit bit and attachment alone).
uint32_t CanFlagsOfBus12Kept(uint32_t old, bool activate, bool transmit, bool terminator);
uint32_t CanFlagsOfBus34Kept(uint32_t old, bool fdCapable, bool transmit, int assignment);
// OK's check of the sample point typed for bus 0..3: "" with the number in *value when the text is
// the kept value as shown or a whole number in 50..90; else why it is refused, quoting it, naming the
// range and the value that stays.
std::string CanSamplePointRefusal(int bus, const std::string& text, int32_t kept, int32_t* value);

// The integer value of a whole text (blanks around allowed); false for anything else.
bool ParseIntegerText(const std::string& text, int32_t* value);
// Index of the item whose integer value is value, or -1.
int FindItemByValue(const char* const* items, int count, int value);

// ---- memory distribution ----
// The bytes left for icons with the two fields' texts; a text that is not an integer counts as the
// current setting.
int32_t ComputeFreeMemory(const std::string& pagesText, const std::string& linesText);
extern const char* const MemoryDistributionHint[3];
// Why the two fields' texts cannot be taken: a number of pages outside 1..max_display_pages_without_specials
// or of text lines outside 0..max_nr_of_text_lines, or a text that is no number, with the range;
// "" when both can.
std::string MemoryDistributionRefusal(const std::string& pagesText, const std::string& linesText);
// What the application has in use beyond pages display pages and lines text lines (which a save
// would then leave out), for the question before they are given up; "" when nothing is.
std::string MemoryDistributionDrops(int32_t pages, int32_t lines);

// ---- target profiles ----
extern const char* const SoftwareProfileNames[4];
int FindNameIgnoringCase(const std::vector<std::string>& names, const char* name);   // -1 none
std::vector<std::string> HardwareProfileNames();

// ---- CAN command port ----
extern const char* const CommandPortBaudItems[9];
int CommandPortBaudIndex(int bitRate);   // 667 counts as 666; -1 none
// Skips blanks, an optional "0x" or "$", reads hexadecimal digits; found is 1 when a digit was read.
uint32_t ParseHexNumber(const char** cursor, int* found);
std::string FormatCanId(int32_t id);     // "0x%03lX"

struct CommandPortValues {
  int32_t* bitRate = nullptr;
  int32_t* rxId = nullptr;
  int32_t* txId = nullptr;
  int32_t* serialNumber = nullptr;
};
// Reads the dialog's texts back after OK: 1 and the values stored, or 0 (an identifier without a hex
// digit, two equal identifiers) with nothing stored.
int AcceptCommandPort(const CommandPortValues& values, const std::string& baudText, const std::string& rxText,
                      const std::string& txText, const std::string& serialText);

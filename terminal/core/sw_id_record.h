// sw_id_record.h — the simulated firmware's 256-byte software identification record: name, article
// number, version and build date between two markers, so that a reader can find it in a firmware
// image by its start marker. Numbers are little-endian byte pairs and quadruples, whatever the host.
#pragma once
#include <cstddef>
#include <cstdint>

struct SwIdRecord {
  uint8_t startMarker[8];      // FE FE FE 01 "SwId"
  uint8_t byteOrder;           // 0 = little-endian numbers
  uint8_t zero09;
  uint8_t field0A[2];
  uint8_t articleNr[2];        // 11222
  uint8_t softwareStep[2];     // 15
  uint8_t stepDate[2];         // 35632
  uint8_t fill12[6];           // FF
  uint8_t processor[2];        // 167
  uint8_t beta;
  uint8_t zero1B;
  char buildDate[16];          // "Mmm dd yyyy" of this module's build
  char hardwareName[16];
  char softwareName[16];
  char longSoftwareName[40];
  char helpPath[40];
  uint8_t version[8];          // major, minor, revision, build
  uint8_t dateNumber[4];       // yyyymmdd
  char tag[4];
  uint8_t valueAC[4];
  uint8_t zeroB0[72];
  uint8_t endMarker[8];        // EE EE EE 02 "SwId"
};
static_assert(sizeof(SwIdRecord) == 256);
static_assert(offsetof(SwIdRecord, buildDate) == 0x1C && offsetof(SwIdRecord, hardwareName) == 0x2C);
static_assert(offsetof(SwIdRecord, longSoftwareName) == 0x4C && offsetof(SwIdRecord, helpPath) == 0x74);
static_assert(offsetof(SwIdRecord, version) == 0x9C && offsetof(SwIdRecord, tag) == 0xA8);
static_assert(offsetof(SwIdRecord, zeroB0) == 0xB0 && offsetof(SwIdRecord, endMarker) == 0xF8);

extern const SwIdRecord SwId;

// Readers of the record's numbers (little-endian as stored).
int SwId_ArticleNumber();
int SwId_SoftwareStep();
int SwId_StepDate();
int SwId_VersionNumber(int index);   // 0 major .. 3 build; 0 outside

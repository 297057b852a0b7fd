/*
 * Lays out one constant record byte by byte at compile time, splitting most of its numbers into
 * low and high bytes so that the stored order doesn't depend on the host; the readers below join
 * such pairs again.
 */
#include "terminal/core/sw_id_record.h"

namespace {
constexpr uint8_t Lo(int v) { return uint8_t(v & 0xFF); }
constexpr uint8_t Hi(int v) { return uint8_t((v >> 8) & 0xFF); }
constexpr int Word(const uint8_t* p) { return p[0] | (p[1] << 8); }
}  // namespace

// Kept in the image even though nothing may reference it directly: firmware-image readers look for
// its marker.
__attribute__((used)) const SwIdRecord SwId = {
    {0xFE, 0xFE, 0xFE, 0x01, 'S', 'w', 'I', 'd'},
    0,
    0,
    {0x00, 0x01},
    {Lo(11222), Hi(11222)},
    {Lo(15), Hi(15)},
    {0x30, 0x8B},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {Lo(167), Hi(167)},
    0,
    0,
    __DATE__,
    "TM-D",
    "LUMORA",
    "CANdb Vistrel",
    "?/CANdbVistrel/help/index.htm",
    {1, 0, 2, 0, 4, 0, 3, 0},
    {Lo(20220720 & 0xFFFF), Hi(20220720 & 0xFFFF), Lo(20220720 >> 16), Hi(20220720 >> 16)},
    {'P', 'C', 'S', 'M'},
    {Lo(11000), Hi(11000), 0, 0},
    {},
    {0xEE, 0xEE, 0xEE, 0x02, 'S', 'w', 'I', 'd'},
};

int SwId_ArticleNumber() { return Word(SwId.articleNr); }
int SwId_SoftwareStep() { return Word(SwId.softwareStep); }
int SwId_StepDate() { return Word(SwId.stepDate); }
// Each part takes two bytes, so index 2 reads bytes 4 and 5, which hold 4 and 0, and gives 4.
int SwId_VersionNumber(int index) { return index >= 0 && index < 4 ? Word(SwId.version + 2 * index) : 0; }

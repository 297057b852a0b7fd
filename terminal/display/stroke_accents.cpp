/*
 * Builds accented letters by joining the strokes of a plain letter with a small drawn accent, and
 * keeps each result. A code is looked up in a fixed table, the base glyph is split into polylines,
 * the accent is placed from their extent, and everything is packed back into one glyph record. A
 * record is a point count, a second byte taken over from the base, then signed x, y pairs in which
 * (-1, -1) lifts the pen.
 */
#include "terminal/display/stroke_accents.h"

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace {
enum Accent : char { kAcute = 'a', kGrave = 'g', kCircumflex = 'c', kDiaeresis = 'd', kRing = 'r', kTilde = 't', kCedilla = 'z' };

struct AccentedLetter {
  uint8_t code;
  char base;
  Accent accent;
};

// The accented letters of the terminal's code page.
const AccentedLetter kLetters[] = {
    {128, 'C', kCedilla},    {129, 'u', kDiaeresis},  {130, 'e', kAcute},      {131, 'a', kCircumflex},
    {132, 'a', kDiaeresis},  {133, 'a', kGrave},      {134, 'a', kRing},       {135, 'c', kCedilla},
    {136, 'e', kCircumflex}, {137, 'e', kDiaeresis},  {138, 'e', kGrave},      {139, 'i', kDiaeresis},
    {140, 'i', kCircumflex}, {141, 'i', kGrave},      {142, 'A', kDiaeresis},  {143, 'A', kRing},
    {144, 'E', kAcute},      {147, 'o', kCircumflex}, {148, 'o', kDiaeresis},  {149, 'o', kGrave},
    {150, 'u', kCircumflex}, {151, 'u', kGrave},      {152, 'y', kDiaeresis},  {153, 'O', kDiaeresis},
    {154, 'U', kDiaeresis},  {160, 'a', kAcute},      {161, 'i', kAcute},      {162, 'o', kAcute},
    {163, 'u', kAcute},      {164, 'n', kTilde},      {165, 'N', kTilde},      {181, 'A', kAcute},
    {182, 'A', kCircumflex}, {183, 'A', kGrave},      {198, 'a', kTilde},      {199, 'A', kTilde},
    {210, 'E', kCircumflex}, {211, 'E', kDiaeresis},  {212, 'E', kGrave},      {214, 'I', kAcute},
    {215, 'I', kCircumflex}, {216, 'I', kDiaeresis},  {222, 'I', kGrave},      {224, 'O', kAcute},
    {226, 'O', kCircumflex}, {227, 'O', kGrave},      {228, 'o', kTilde},      {229, 'O', kTilde},
    {233, 'U', kAcute},      {234, 'U', kCircumflex}, {235, 'U', kGrave},      {236, 'y', kAcute},
    {237, 'Y', kAcute},
};

const AccentedLetter* Find(uint32_t code) {
  for (const AccentedLetter& l : kLetters)
    if (l.code == code) return &l;
  return nullptr;
}

using Point = std::pair<int, int>;
constexpr Point kPenUp{-1, -1};

// The base letter's polylines; the dot of an i goes, the accent takes its place.
std::vector<std::vector<Point>> Polylines(const uint8_t* glyph, bool dropDots) {
  std::vector<std::vector<Point>> lines(1);
  for (int i = 0; i < glyph[0]; ++i) {
    Point p{int8_t(glyph[2 + 2 * i]), int8_t(glyph[3 + 2 * i])};
    if (p == kPenUp) {
      lines.emplace_back();
      continue;
    }
    lines.back().push_back(p);
  }
  std::vector<std::vector<Point>> kept;
  for (auto& l : lines) {
    // Pen-up marks in a row or at either end leave empty lines, which are dropped here.
    if (l.empty()) continue;
    bool dot = true;
    // A line counts as the dot when all its points lie above y 16; one point at 16 or below keeps
    // it.
    for (const Point& p : l) dot = dot && p.second > 16;
    if (dropDots && dot) continue;
    kept.push_back(std::move(l));
  }
  return kept;
}

// y grows upwards. A capital with top 21 gets an acute from y 22 to 25, a small letter with top 14
// one from 16 to 21. The cedilla ignores top and hangs from y 0 down to -5.
std::vector<std::vector<Point>> AccentStrokes(Accent a, int cx, int top, bool capital) {
  // Capitals keep their accent below the font's ascent (25).
  const int b = capital ? top + 1 : top + 2, h = capital ? 3 : 5;
  switch (a) {
    case kAcute: return {{{cx - 1, b}, {cx + 2, b + h}}};
    case kGrave: return {{{cx - 2, b + h}, {cx + 1, b}}};
    case kCircumflex: return {{{cx - 3, b}, {cx, b + h}, {cx + 3, b}}};
    case kDiaeresis: return {{{cx - 3, b + 1}, {cx - 3, b + 2}}, {{cx + 3, b + 1}, {cx + 3, b + 2}}};
    case kRing: return {{{cx, b}, {cx + 2, b + h / 2}, {cx, b + h - 1}, {cx - 2, b + h / 2}, {cx, b}}};
    case kTilde: return {{{cx - 4, b + 1}, {cx - 2, b + h - 1}, {cx + 2, b + 1}, {cx + 4, b + h - 1}}};
    case kCedilla: return {{{cx, 0}, {cx, -2}, {cx + 2, -3}, {cx + 1, -5}, {cx - 2, -5}}};
  }
  return {};
}

std::vector<uint8_t> Compose(const uint8_t* base, const AccentedLetter& l) {
  auto lines = Polylines(base, l.base == 'i');
  int minX = 127, maxX = -128, top = 0;
  for (const auto& line : lines)
    for (const Point& p : line) {
      minX = p.first < minX ? p.first : minX;
      maxX = p.first > maxX ? p.first : maxX;
      top = p.second > top ? p.second : top;
    }
  // Without any point the start values 127 and -128 are still crossed; the empty record ends up as
  // a null glyph.
  if (minX > maxX) return {};
  const bool capital = l.base >= 'A' && l.base <= 'Z';
  // Accent strokes go last, so they are the first to be cut when the point count reaches its
  // limit.
  for (auto& stroke : AccentStrokes(l.accent, (minX + maxX) / 2, top, capital)) lines.push_back(std::move(stroke));
  std::vector<uint8_t> rec{0, base[1]};
  int count = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<Point> points = lines[i];
    // Pen-up marks go between lines only, and each uses up one of the 255 counted points.
    if (i) points.insert(points.begin(), kPenUp);
    for (const Point& p : points) {
      if (count == 255) break;   // a glyph record counts its points in one byte
      rec.push_back(uint8_t(int8_t(p.first)));
      rec.push_back(uint8_t(int8_t(p.second)));
      ++count;
    }
  }
  rec[0] = uint8_t(count);
  return rec;
}
}  // namespace

uint32_t StrokeAccentBase(uint32_t code) {
  const AccentedLetter* l = Find(code);
  return l ? uint32_t(uint8_t(l->base)) : 0;
}

const uint8_t* StrokeAccentedGlyph(const uint8_t* font, uint32_t code, StrokeLetterFn letter) {
  // Stored vectors are not changed after insertion and map nodes do not move, so returned pointers
  // stay valid as glyphs are added. The key leaves out letter, so a font must always come with the
  // same function.
  static std::map<std::pair<const uint8_t*, uint32_t>, std::vector<uint8_t>> built;
  const AccentedLetter* l = Find(code);
  if (!l || !font || !letter) return nullptr;
  auto key = std::make_pair(font, code);
  auto it = built.find(key);
  if (it == built.end()) {
    const uint8_t* base = letter(font, uint8_t(l->base));
    std::vector<uint8_t> rec;
    if (base && int8_t(base[1]) > 0) rec = Compose(base, *l);
    // Failures are stored too, as empty records, so a missing base letter is not looked up again.
    it = built.emplace(key, std::move(rec)).first;
  }
  return it->second.empty() ? nullptr : it->second.data();
}

// stroke_accents.h — accented letters of the stroke fonts. Their tables hold no glyphs above 127, so
// an accented letter of the terminal's code page is built from its base letter's strokes with the
// accent drawn above it (or the cedilla below).
// Rules for callers: the glyph returned is a stroke glyph record that stays valid for the program's
// life; the same code of the same font always gives the same record.
#pragma once
#include <cstdint>

using StrokeLetterFn = const uint8_t* (*)(const uint8_t* font, uint32_t code);

// The composed glyph of an accented letter code (128..255) of `font`, whose plain letters come from
// `letter`; null when the code is no accented letter or the base letter has no glyph.
const uint8_t* StrokeAccentedGlyph(const uint8_t* font, uint32_t code, StrokeLetterFn letter);

// The base letter of an accented code, 0 when the code is none.
uint32_t StrokeAccentBase(uint32_t code);

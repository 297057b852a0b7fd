// text_fit.h — how many leading characters of a text fill a given pixel width in a control's font;
// the editors map a mouse position in an edit field onto the text under it with this.
#pragma once

class QFont;

// The count whose drawn width equals width, found by bisection; when no count hits the width
// exactly, the bound where the search stopped. Texts shorter than two characters give 0.
int TextCharsFittingWidth(const QFont& font, const char* text, int width);

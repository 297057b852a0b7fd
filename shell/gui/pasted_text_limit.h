// pasted_text_limit.h — a text pasted into a one-line field that holds fewer characters is refused
// whole, with a word, instead of being cut to the field's length without one. Typing stays as it
// is: a field that is full takes no more keys, which the user sees at the key.
#pragma once

// From now on every line edit of the program (fields, grid cells, prompts) refuses such a paste:
// the field keeps what it held, no handler of the field sees a cut text, and a box and the log say
// why. A paste by its keys is refused before it reaches the field; one from the context menu, the
// middle mouse button or a drop is taken back right after the field cut it.
void PastedTextLimit_Install();

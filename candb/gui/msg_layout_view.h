// msg_layout_view.h — draws a message's bit layout: one row per data byte, each bit cell in the
// colour of the signal that covers it, the selected signal's bits framed.
#pragma once
#include "candb/msg_layout.h"

class QImage;

// Draws the layout into the image (resized to the grid) with the signal at position selected
// marked, and writes the layout's one-line description into text.
void MsgLayout_Draw(char* text, int size, int selected, MsgLayout* layout, QImage* image);

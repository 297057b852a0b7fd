// window_pictures.h — the pictures of the terminal's own windows: the 32 x 32 button pictures of the
// shutdown window and the 16 x 16 class icons of the virtual keyboard and the audio recorder. They
// are simple line art drawn once by a small generator into 8-bit images (RGB 3-3-2 pixels, no
// colour table); pictures meant to sit on the button's own background carry the transparent flag.
#pragma once
#include <cstdint>

enum MWin_PictureId {
  PIC_RESET, PIC_HELP, PIC_CLOSE, PIC_KEYBOARD, PIC_AUDIO, PIC_SETUP, PIC_REMOVE, PIC_SNOOPER, PIC_LOGGER,
  PIC_ICON_KEYBOARD, PIC_ICON_AUDIO, PIC_COUNT
};

constexpr uint8_t MWIN_PICTURE_TRANSPARENT = 0x49;

// The picture in the image format of the graphics library; null for an unknown id.
const uint8_t* MWin_Picture(int id);

// user_fonts.h — the application's user fonts (font numbers 10..15) loaded from their font files in
// the tool's Fonts folder into the six slots of the application storage.
// Rules a caller must know:
// - A font name from an application passes the short-name rule (letters, digits, '_', at most 8
//   characters) before it becomes a path; the path never leaves the Fonts folder.
// - A slot keeps its name also when loading failed, so that the font list shows it as failed.
#pragma once

int  MakeUserFontPath(const char* name, char* path, int size);   // 0 when the name is refused
int  LoadUserFont(int slot, const char* path);                    // 1 loaded
void FreeUserFont(int slot);
// Makes the built-in default font current first, then frees the six slots.
void FreeAllUserFonts();

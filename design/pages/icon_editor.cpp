// icon_editor.cpp — icon conversions, edits, import and export of the Icons tab.
#include "design/pages/icon_editor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "design/pages/dialog_service.h"
#include "design/pages/graph_caps.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "link/editor_helpers.h"
#include "terminal/core/key_names.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "platform/safe_file.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/lcd_driver.h"

// The working picture shared by the functions here: conversions, pixel edits, imports and exports
// overwrite it, and inserting an icon reads it. Pixels are 0xRRGGBB, top row first.
ExportBitmap IconBitmap;
// Screen pixels per icon pixel; the mouse handlers divide by it and take 1 for values below 1.
int IconZoom = 1;
// The colour of the stroke in progress, or -1 while none is. Mouse down sets it, mouse move paints
// with it, mouse up ends it.
int32_t IconDrawColour = -1;

namespace {
// Null until IconEditor_SetMemoryDialog is called; until then Btn_IconMemoryClick reports 0 as if
// cancelled.
IconMemoryDialogFn MemoryDialog = nullptr;

// Types 0 and 1 have a palette number of their own; 2, 3 and 4 share number 2.
int PaletteOfType(int type) { return type == 0 ? 0 : type == 1 ? 1 : 2; }

// Keeps the conversions to sizes of 1 to 800 each way and to icons that have data, and logs the
// reason for a refusal.
bool CheckIcon(const IconHeader* icon) {
  if (!icon) {
    LogMessage(LOG_ERROR, "%s", TranslateString("Error: Icon-source or destination is NULL pointer."));
    return false;
  }
  if (icon->width < 1 || icon->width > 800 || icon->height < 1 || icon->height > 800 || !icon->data) {
    LogMessage(LOG_ERROR, TranslateString("Error: Icon-size %d*%d not supported."), icon->width, icon->height);
    return false;
  }
  return true;
}

// Gives null when the stored block is smaller than size and type require, so callers may index the
// whole picture without further checks.
uint8_t* PixelsOf(const IconHeader* icon) {
  int32_t size = 0;
  uint8_t* p = STOR_IconPixels(icon, &size);
  return p && size >= GetIconDataSize(icon) ? p : nullptr;
}

// Low byte first, as bitmap headers need it: 0x1234 is appended as 34 12. Put32 builds on this
// with the low half first.
void Put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// A short write makes the callback return false, so a partly written picture counts as a failure.
bool WriteReplacing(const std::string& path, const std::string& bytes) {
  return Plat_ReplaceFile(path, [&](FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); });
}

// Anything under the name counts, without opening it (a FIFO would wait for a writer).
bool FileExists(const std::string& path) {
  std::error_code ec;
  // The link itself is examined and not its target, so a dangling link counts too. The error code
  // keeps a failed lookup from throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Both kinds of slash separate, so "a\b/c.bmp" gives "c.bmp"; a path ending in a slash gives an
// empty name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "File exists" question; true when the file may be written.
int AskOverwrite(const std::string& path) {
  // A free name answers IDYES without a question. No and Cancel come back as their own codes, so
  // callers must compare with IDYES and not test for nonzero.
  if (!FileExists(path)) return IDYES;
  char text[1200];
  std::snprintf(text, sizeof text, EnglishOrGerman("File exists:\r\n\n   \"%s\"\r\n\nDo you want to overwrite it ?",
                                                   "Datei existiert:\r\n\n   \"%s\"\r\n\nWollen Sie sie ueberschreiben ?"),
                path.c_str());
  return Dialogs().MessageBox(text, "", MB_YESNOCANCEL | MB_ICONQUESTION);
}

std::string IconsFolder() { return ToolSettings.Icons; }

// True (with the warning logged when asked) while the window fills its controls.
bool Suppressed(bool warn) {
  if (ChangeSuppressCount <= 0) return false;
  if (warn) LogMessage(LOG_WARNING, "%s", TranslateString("Problem: Cannot modify during update."));
  return true;
}
}  // namespace

void IconEditor_SetMemoryDialog(IconMemoryDialogFn fn) { MemoryDialog = fn; }

// The strings carry the present numbers into the dialog and the chosen ones out. The result is 1
// only after they have been applied, which CreateIcon relies on to know whether to go on.
int Btn_IconMemoryClick() {
  std::string pages = std::to_string(APPL_GeneralSettings().nr_display_pages);
  std::string lines = std::to_string(APPL_GeneralSettings().nr_text_lines);
  // The dialog offers both numbers: what it accepted for the text lines is taken as well.
  if (!MemoryDialog || MemoryDialog(&pages, &lines) != IDOK) return 0;
  ApplyMemoryDistribution(pages, lines);   // marks modified, checks settings
  return 1;
}

int IconZoomOfText(const std::string& text) {
  int zoom = 0;
  // "12x" reads as 12, while "abc", "0" and "-3" give 1. The line below caps large values, so "50"
  // gives 32.
  if (std::sscanf(text.c_str(), "%d", &zoom) != 1 || zoom < 1) return 1;   // the coordinates are divided by it
  return std::min(zoom, 32);
}

namespace {
// Paints one pixel in IconDrawColour; a pixel that really changed marks the program modified.
void PaintIconPixel(int index, int x, int y) {
  // Reading first gives the old value; a negative one means outside the icon or a type that cannot
  // be edited, and nothing is painted.
  const int before = IconPixel(index, x, y, -1);
  if (before < 0 || IconDrawColour < 0) return;
  IconPixel(index, x, y, IconDrawColour);
  // The pixel is read back because the colour is reduced to what the icon can store: painting a
  // shade that maps to the old value is no change.
  if (IconPixel(index, x, y, -1) != before) MarkProgramModified();
}

std::string PixelColourText(int value) { return DisplayColorToTextEx(static_cast<tColor>(value), 0); }
}  // namespace

// Gives the status text and, during a stroke, paints. With zoom 4 the mouse at (13, 6) is pixel
// (3, 1).
std::string Img_IconDisplayMouseMove(int index, int mouseX, int mouseY) {
  const int zoom = IconZoom > 0 ? IconZoom : 1;
  const int x = mouseX / zoom, y = mouseY / zoom;
  char text[80];
  std::snprintf(text, sizeof text, "(%d,%d)", x, y);
  std::string shown = text;
  // Read before painting, so the text names the colour the pixel had when the mouse arrived.
  const int value = IconPixel(index, x, y, -1);
  if (value >= 0) shown += "  Color " + PixelColourText(value);
  if (IconDrawColour >= 0) PaintIconPixel(index, x, y);
  return shown;
}

// The right button picks: it returns the pixel's colour as text for the edit field. The left
// button starts a stroke with the colour typed there and returns an empty string.
std::string Img_IconDisplayMouseDown(int index, bool rightButton, int mouseX, int mouseY, const std::string& editColour) {
  // Cleared first, so that a right click or an unreadable colour text leaves no earlier stroke
  // running.
  IconDrawColour = -1;
  const int zoom = IconZoom > 0 ? IconZoom : 1;
  const int x = mouseX / zoom, y = mouseY / zoom;
  if (rightButton) {
    const int value = IconPixel(index, x, y, -1);
    return value >= 0 ? PixelColourText(value) : std::string();
  }
  const std::string text = editColour.substr(0, 40);
  const tColor colour = ParseDisplayColor(text.c_str(), nullptr, COLOR_DEFAULT);
  // COLOR_DEFAULT is also the fallback handed to the parser, so it means that the text gave no
  // colour to draw with.
  if (colour == COLOR_DEFAULT) return std::string();
  IconDrawColour = static_cast<int32_t>(colour);
  PaintIconPixel(index, x, y);
  return std::string();
}

// Without this, later mouse moves would go on painting with the button up.
void Img_IconDisplayMouseUp() { IconDrawColour = -1; }

// The text for an attempt to edit a cell of the icon list: column 0 is the number, 1 the name, 2
// to 4 size and type. Other columns give an empty string.
const char* IconListEditMessage(int column) {
  if (column == 0) return TranslateString("Cannot renumber icons. Use 'Insert' / 'Delete' instead.");
  if (column == 1) return TranslateString("Please click 'Apply' when finished renaming the icon.");
  if (column >= 2 && column <= 4) return TranslateString("Cannot modify size or type here. Please unload and re-import.");
  return "";
}

std::string IconListCellRefusal(int column, const std::string& field, const std::string& typed, const std::string& kept) {
  // Names may be edited, and a cell typed back to its kept value has nothing to refuse.
  if (column == 1 || typed == kept) return "";
  // A long text is quoted by its start: the message must still fit the status line.
  const std::string quoted = typed.size() > 40 ? typed.substr(0, 40) + "..." : typed;
  const std::string name = TranslateString(field.c_str());
  return FillIn(TranslateString("%s: \"%s\" refused; %s stays %s. %s"), {name, quoted, name, kept, IconListEditMessage(column)});
}

// An export takes the whole selection only if the current row belongs to it, otherwise just the
// current row. Selected 3, 1, 3 with current 1 gives 1, 3; with current 5 it gives 5; with current
// -1 nothing.
std::vector<int> IconExportSelection(std::vector<int> selected, int current) {
  std::sort(selected.begin(), selected.end());
  // unique only drops neighbours that are equal, so the sort has to come first.
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  if (std::find(selected.begin(), selected.end(), current) != selected.end()) return selected;
  return current >= 0 ? std::vector<int>{current} : std::vector<int>{};
}

// Icons of 16 colours need a display of at least 4 bits per pixel, those of 256 colours at least
// 8. A null pointer skips that answer.
void IconMenuEnables(bool* import16, bool* import256) {
  const int bpp = LCD_BitsPerPixel();
  if (import16) *import16 = bpp >= 4;
  if (import256) *import256 = bpp >= 8;
}

// A successful find leaves the icon as the storage's current node, which is returned. The pointer
// leads into the storage itself, so writing through it changes the application, and the current
// node moves even for a mere read.
IconHeader* IconByIndex(int index) {
  if (index < 0 || index >= STOR_GetIconCount() || !FindIconByIndex(index)) return nullptr;
  return STOR_CurrentIconNode();
}

// Expands an icon of any type to 0xRRGGBB pixels. The failing paths return before the bitmap is
// touched, so it then keeps its earlier picture.
bool IconToBitmap(const IconHeader* icon, ExportBitmap* bitmap) {
  if (!bitmap || !CheckIcon(icon)) return false;
  const uint8_t* data = PixelsOf(icon);
  if (!data) {
    LogMessage(LOG_ERROR, TranslateString("Error: Icon-size %d*%d not supported."), icon->width, icon->height);
    return false;
  }
  // Has to run before the loop, which looks colours up in the shared IconPalette.
  SetIconPalette(PaletteOfType(icon->type));
  const int w = icon->width, h = icon->height, bpl = GetIconBytesPerLine(icon);
  bitmap->width = w;
  bitmap->height = h;
  bitmap->pixels.assign(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = data + size_t(y) * bpl;
    for (int x = 0; x < w; ++x) {
      uint32_t c = 0;
      int index = -1;
      switch (icon->type) {
        // Bit 7 is the leftmost pixel and a set bit is black: x = 10 is bit 5 of byte 1.
        case 0: c = (row[x / 8] >> (7 - x % 8)) & 1 ? 0x000000 : 0xFFFFFF; break;
        // Two pixels share a byte, the even x in the upper half.
        case 1: index = x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4; break;
        case 2:
        case 3: index = row[x]; break;
        default: {
          // Low byte first, with 5 bits red, 6 green and 5 blue from the top. Scaling by 8 and 4
          // does not reach 255: 0xFFFF becomes 0xF8FCF8.
          const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
          c = ((v >> 11) & 31) * 8 << 16 | ((v >> 5) & 63) * 4 << 8 | (v & 31) * 8;
        }
      }
      // Still -1 for types 0 and 4, whose colour was computed directly and needs no palette.
      if (index >= 0) {
        const IconPaletteEntry& e = IconPalette[index];
        c = uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
      }
      bitmap->pixels[size_t(y) * w + x] = c;
    }
  }
  return true;
}

// The reverse of IconToBitmap, writing into the icon's stored pixels. A larger bitmap is cropped
// to its upper left part, a smaller one is refused, and nothing is scaled.
bool BitmapToIcon(const ExportBitmap& bitmap, IconHeader* icon) {
  if (!CheckIcon(icon)) return false;
  if (bitmap.width < icon->width || bitmap.height < icon->height ||
      bitmap.pixels.size() < size_t(bitmap.width) * bitmap.height) {
    LogMessage(LOG_ERROR, "%s", TranslateString("Error: Illegal bitmap-size."));
    return false;
  }
  // Without this check the default branch below would store an unknown type as 16-bit pixels.
  if (icon->type > 4) {
    LogMessage(LOG_ERROR, TranslateString("Error: bitmap-type #%d not supported."), icon->type);
    return false;
  }
  uint8_t* data = PixelsOf(icon);
  if (!data) return false;
  SetIconPalette(PaletteOfType(icon->type));
  const int w = icon->width, h = icon->height, bpl = GetIconBytesPerLine(icon);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = data + size_t(y) * bpl;
    std::memset(row, 0, size_t(bpl));   // pixels beyond the width stay black (index 0)
    for (int x = 0; x < w; ++x) {
      // The row step is the bitmap's width, which may be larger than the icon's.
      const uint32_t c = bitmap.pixels[size_t(y) * bitmap.width + x];
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      switch (icon->type) {
        case 0:
          // Black needs all three channels below 127: (126, 126, 126) sets the bit, pure red (255,
          // 0, 0) does not.
          if (r < 127 && g < 127 && b < 127) row[x / 8] |= uint8_t(0x80 >> (x % 8));
          break;
        // The OR works because the row was cleared above; the second pixel of a byte must not wipe
        // out the first.
        case 1: row[x / 2] |= uint8_t(FindNearestPaletteColor(r, g, b) << (x & 1 ? 0 : 4)); break;
        case 2:
        case 3: row[x] = uint8_t(FindNearestPaletteColor(r, g, b)); break;
        default: {
          // The low bits are dropped to fit 5, 6 and 5 bits, and the low byte is stored first,
          // just as IconToBitmap reads it.
          const uint32_t v = uint32_t(r >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(b >> 3);
          row[2 * x] = uint8_t(v & 0xFF);
          row[2 * x + 1] = uint8_t(v >> 8);
        }
      }
    }
  }
  return true;
}

// Reads a pixel and, with a colour of 0 or more, also sets it. The result is the value before the
// change, in the form the icon type uses, or -1 when there is no such pixel.
int IconPixel(int index, int x, int y, int colour) {
  IconHeader* icon = IconByIndex(index);
  if (!icon || x < 0 || y < 0 || x >= icon->width || y >= icon->height) return -1;
  uint8_t* data = PixelsOf(icon);
  if (!data) return -1;
  uint8_t* row = data + size_t(y) * GetIconBytesPerLine(icon);
  int result = -1;
  switch (icon->type) {
    case 0: {
      // Here a colour is the bit itself, 0 or 1; other numbers leave the pixel as it is. For x =
      // 10 the mask is 0x20 in byte 1.
      const uint8_t mask = uint8_t(0x80 >> (x % 8));
      result = row[x / 8] & mask ? 1 : 0;
      if (colour == 0) row[x / 8] &= uint8_t(~mask);
      if (colour == 1) row[x / 8] |= mask;
      break;
    }
    case 1: {
      const int shift = x & 1 ? 0 : 4;
      result = (row[x / 2] >> shift) & 15;
      if (colour >= 0) {
        // The nearest entry of the icon's own 16-colour palette (what it is shown and imported with);
        // the simulated display's palette has no 16 colours on a monochrome or 8-bit display.
        int r, g, b;
        ColorToRGB(tColor(colour), &r, &g, &b);
        // The nearest colour is searched in the selected palette, so the selection must come
        // first.
        SetIconPalette(1);
        const uint32_t v = uint32_t(FindNearestPaletteColor(r, g, b)) & 15;
        row[x / 2] = uint8_t((row[x / 2] & ~(15 << shift)) | v << shift);
      }
      break;
    }
    case 2:
      // Results for types 2 and 4 carry different marker bits above the colour, so they cannot be
      // mistaken for each other or for the small numbers of types 0 and 1.
      result = int(0x01000000u | row[x]);
      if (colour >= 0) {
        int r, g, b;
        ColorToRGB(tColor(colour), &r, &g, &b);
        // Rounds to 3 bits red in the low end, 3 bits green and 2 bits blue at the top: (128, 128,
        // 128) gives 4, 4 and 2, which is the byte 164.
        row[x] = uint8_t((r * 7 + 127) / 255 | ((g * 7 + 127) / 255) << 3 | ((b * 3 + 127) / 255) << 6);
      }
      break;
    case 4: {
      const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
      // This result has red in the lowest byte and blue in the third, the opposite of the bitmap's
      // order: stored 0xF800, pure red, gives 0x020000F8.
      result = int(0x02000000u | ((v >> 11) & 31) * 8 | ((v >> 5) & 63) * 4 << 8 | (v & 31) * 8 << 16);
      if (colour >= 0) {
        const uint16_t c = ColorToRGB565(tColor(colour));
        row[2 * x] = uint8_t(c & 0xFF);
        row[2 * x + 1] = uint8_t(c >> 8);
      }
      break;
    }
    default: return -1;   // type 3 is not editable
  }
  // After a change the shared picture is rebuilt from the icon, so that what is shown matches what
  // is stored.
  if (colour >= 0) IconToBitmap(icon, &IconBitmap);
  return result;
}

// Flips the stored bits, not the colours: monochrome swaps black and white, while palette index 3
// becomes 12 in a 16-colour icon and 252 in an 8-bit one. IconBitmap keeps the old picture until
// the next conversion.
int Btn_InvertIconClick(int index) {
  if (Suppressed(false)) return 0;
  IconHeader* icon = IconByIndex(index);
  uint8_t* data = icon ? PixelsOf(icon) : nullptr;
  if (!data) return 0;
  const int32_t size = GetIconDataSize(icon);
  for (int32_t i = 0; i < size; ++i) data[i] = uint8_t(~data[i]);
  MarkProgramModified();
  return 1;
}

// Cell i belongs to icon i, and the shorter of the two lists ends the loop. The returned text
// reports the renamings and is empty when there were none.
std::string Btn_ApplyIconEditsClick(const std::vector<std::string>& nameCells) {
  std::string status;
  const int count = STOR_GetIconCount();
  for (int i = 0; i < count && i < static_cast<int>(nameCells.size()); ++i) {
    IconHeader* icon = IconByIndex(i);
    // An emptied cell does not erase a name; the icon keeps the one it has.
    if (!icon || nameCells[i].empty() || nameCells[i] == icon->name) continue;
    // Copied before the field is cleared, as the message below still needs it.
    const std::string old = icon->name;
    // strncpy adds no terminator to a name that fills the limit, so the zeros written here have to
    // end it.
    std::memset(icon->name, 0, sizeof icon->name);
    std::strncpy(icon->name, nameCells[i].c_str(), MAX_ICON_NAME_LENGTH);
    status += std::string("Renamed ") + old + " to " + icon->name;
    MarkProgramModified();   // a renamed icon is a change of the application
  }
  return status;
}

// Reserves an icon for the header and marks the program modified, but does not draw: callers find
// the icon by name afterwards and fill its pixels.
int CreateIcon(const IconHeader& header) {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  if (gs.nr_display_pages >= TerminalConstants.max_display_pages_without_specials && TerminalConstants.icons_shared != 2) {
    // With fewer than six pages the user is not asked to give up more of them; creation fails at
    // once.
    if (gs.nr_display_pages < 6) {
      LogMessage(LOG_WARNING, "%s", TranslateString("Error: Running out of KLV-icon-memory !"));
      return 0;
    }
    const int answer = Dialogs().MessageBox(
        "Cannot create a new icon.\r\n You must reduce the number of display pages\r\n to get more space for icons.\r\n"
        "Reduce number of pages now ?",
        "", MB_YESNOCANCEL | MB_ICONQUESTION);
    // Cancel gives up, and Yes goes on only if the memory dialog was accepted. No still tries the
    // allocation, which decides by itself whether there is room.
    if (answer == IDCANCEL) return 0;
    if (answer == IDYES && !Btn_IconMemoryClick()) return 0;
  }
  if (AllocateIcon(&header) != 1) {
    LogMessage(LOG_ERROR, "%s", TranslateString("Error: Running out of KLV-icon-memory !"));
    return 0;
  }
  MarkProgramModified();
  return 1;
}

// Appends a monochrome icon made from the shared picture, whatever a load or conversion left there
// last, in that picture's size.
int BTN_InsertIconClick() {
  IconHeader header{};
  std::snprintf(header.name, sizeof header.name, "icon%d", STOR_GetIconCount());
  header.type = 0;
  header.width = static_cast<int16_t>(IconBitmap.width > 0 ? IconBitmap.width : 32);
  header.height = static_cast<int16_t>(IconBitmap.height > 0 ? IconBitmap.height : 16);
  // With no picture yet, a white one of the default 32 by 16 is made, because BitmapToIcon refuses
  // a source smaller than the icon.
  if (IconBitmap.width <= 0 || IconBitmap.height <= 0) {
    IconBitmap.width = header.width, IconBitmap.height = header.height;
    IconBitmap.pixels.assign(size_t(header.width) * header.height, 0xFFFFFF);
  }
  // The order matters: the lookup runs only after a successful creation and makes the icon
  // current, so that its node can be fetched.
  IconHeader* icon = CreateIcon(header) && FindIconByName(header.name) ? STOR_CurrentIconNode() : nullptr;
  if (!icon || !BitmapToIcon(IconBitmap, icon)) {
    LogMessage(LOG_WARNING, "%s", TranslateString("Error: Cannot insert new icon."));
    return 0;
  }
  return 1;
}

int BTN_DeleteIconClick(int index) {
  if (Suppressed(true)) return 0;
  IconHeader* icon = IconByIndex(index);
  // A bad index and a failed removal end the same way, with a warning and without marking the
  // program modified.
  if (!icon || !RemoveIcon(icon)) {
    LogMessage(LOG_WARNING, "%s", TranslateString("Error: Cannot delete the icon."));
    return 0;
  }
  MarkProgramModified();
  return 1;
}

// Makes a blank icon. The zeroed header leaves its type at 0, monochrome, and a name beyond the
// limit is cut.
int IconCreateNew(const std::string& name, int width, int height) {
  IconHeader header{};
  std::strncpy(header.name, name.c_str(), MAX_ICON_NAME_LENGTH);
  header.width = static_cast<int16_t>(width);
  header.height = static_cast<int16_t>(height);
  IconHeader* icon = CreateIcon(header) && FindIconByName(header.name) ? STOR_CurrentIconNode() : nullptr;
  uint8_t* data = icon ? PixelsOf(icon) : nullptr;
  if (!data) {
    LogMessage(LOG_WARNING, "%s", TranslateString("Error: Cannot insert new icon."));
    return 0;
  }
  // A clear bit is white in a monochrome icon, so zeros give an empty white picture.
  std::memset(data, 0, size_t(GetIconDataSize(icon)));
  MarkProgramModified();
  return 1;
}

// Positions in the choice list are not the type numbers: the fourth entry is type 4, as 3 is not
// offered. The empty last entry and positions out of range fall back to monochrome.
int ImportTypeOfChoice(int item) {
  static const int types[4] = {0, 1, 2, 4};
  return item >= 0 && item < 4 ? types[item] : 0;
}

// Reads at most 16 MiB and changes the caller's bitmap only when the whole picture has been
// decoded.
bool LoadIconBitmapFile(const std::string& path, ExportBitmap* bitmap) {
  std::string data;
  if (!Plat_ReadRegularFile(path.c_str(), int64_t(16) << 20, &data)) return false;
  std::vector<uint8_t> file(data.begin(), data.end());
  int w = 0, h = 0;
  // The first pass has no buffer and only yields the size; the second fills a buffer of exactly
  // that many pixels.
  if (!DecodeBmpToRgb32(file.data(), uint32_t(file.size()), nullptr, 0, &w, &h) || w <= 0 || h <= 0) return false;
  std::vector<uint32_t> pixels(size_t(w) * h);
  if (!DecodeBmpToRgb32(file.data(), uint32_t(file.size()), pixels.data(), uint32_t(pixels.size()), &w, &h)) return false;
  bitmap->width = w, bitmap->height = h;
  bitmap->pixels = std::move(pixels);
  return true;
}

// Works through the files one at a time: a refused or unreadable one is skipped, the rest go on,
// and the result counts the icons added.
int ImportIconsFromFiles(int type, const std::vector<std::string>& paths) {
  int added = 0;
  for (const std::string& path : paths) {
    const std::string name = BaseName(path).substr(0, 511);
    char error[256] = "";
    if (!CheckShortFileName(name.c_str(), error, sizeof error)) {
      char text[1400];
      std::snprintf(text, sizeof text,
                    EnglishOrGerman("This is not a valid DOS FILE NAME (8.3 characters):\r\n\r\n  %s\r\n\r\nError:  %s\r\n\r\n"
                                    "PLEASE READ THE MANUAL to understand why this may cause problems.\r\n"
                                    "Do you want to import the icon anyway ?",
                                    "Dies ist kein gültiger DOS-DATEINAME (8.3 Zeichen):\r\n\r\n  %s\r\n\r\nFehler:  %s\r\n\r\n"
                                    "BITTE LESEN SIE DAS HANDBUCH, um zu verstehen, warum das Probleme machen kann.\r\n"
                                    "Wollen Sie das Icon trotzdem importieren ?"),
                    name.c_str(), error);
      // No and Cancel both skip just this file.
      if (Dialogs().MessageBox(text, "", MB_YESNOCANCEL | MB_ICONHAND) != IDYES) continue;
    }
    // The file is loaded into the shared picture, so an image the user then declines to append
    // stays there for a later insert.
    if (!LoadIconBitmapFile(path, &IconBitmap)) {
      char text[1200];
      std::snprintf(text, sizeof text, TranslateString("Could not load the icon from bitmap file\r\n  %s\r\nInvalid file format ?"),
                    path.c_str());
      Dialogs().MessageBox(text, "", MB_OK | MB_ICONHAND);
      continue;
    }
    // The old 12-byte bitmap header carries 16-bit sizes; an icon holds at most 32767 each way.
    if (IconBitmap.width > INT16_MAX || IconBitmap.height > INT16_MAX) {
      char text[1200];
      std::snprintf(text, sizeof text,
                    TranslateString("The bitmap in\r\n  %s\r\nis %d x %d pixels; an icon holds at most %d x %d pixels.\r\n"
                                    "The icon was not imported."),
                    path.c_str(), IconBitmap.width, IconBitmap.height, INT16_MAX, INT16_MAX);
      Dialogs().MessageBox(text, "", MB_OK | MB_ICONHAND);
      continue;
    }
    if (Dialogs().MessageBox(TranslateString("Icon Image loaded.\r\nAppend this image to the icon list ?"), "",
                             MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
      continue;
    IconHeader header{};
    // The icon is named after the file up to the first dot: "LOGO.BMP" gives LOGO and "a.b.bmp"
    // gives a. Without a dot the whole name is used, up to the length limits.
    std::string iconName = name.substr(0, name.find('.')).substr(0, 20);
    std::strncpy(header.name, iconName.c_str(), MAX_ICON_NAME_LENGTH);
    header.type = static_cast<uint8_t>(type);
    header.width = static_cast<int16_t>(IconBitmap.width);
    header.height = static_cast<int16_t>(IconBitmap.height);
    IconHeader* icon = CreateIcon(header) && FindIconByName(header.name) ? STOR_CurrentIconNode() : nullptr;
    if (!icon || !BitmapToIcon(IconBitmap, icon)) {
      LogMessage(LOG_ERROR, "%s", TranslateString("Error: Cannot insert new icon."));
      continue;
    }
    ++added;
  }
  return added;
}

int ImportIconsFromBitmaps(int type) {
  // The terminal is stopped and the tabs are refreshed before the file dialog opens, so this also
  // happens when the dialog is cancelled.
  SetRunMode(0);
  RefreshAllTabs(0x77);
  DialogService::FileRequest request;
  request.title = TranslateString(type > 0 ? "Import colored Icon(s) from Bitmap-File(s)"
                                           : "Import monochrome Icon(s) from Bitmap-File(s)");
  request.filter = std::string(TranslateString("Windows Bitmap files")) + " (*.bmp *.BMP)";
  request.defaultSuffix = "BMP";
  request.folder = IconsFolder();
  request.path = "*.bmp";
  request.helpTopic = 500;
  request.multiple = true;
  if (!Dialogs().ChooseFile(request)) return 0;
  // A dialog that fills only the single path is treated as a list of one.
  return ImportIconsFromFiles(type, request.paths.empty() ? std::vector<std::string>{request.path} : request.paths);
}

// Returns -1 when the choice of type is cancelled, to tell that from 0 icons added. Display types
// up to 1 are not asked and import monochrome.
int BTN_ImportIconClick() {
  int type = 0;
  if (TerminalConstants.display_type > 1) {
    const std::vector<std::string> items = {TranslateString("monochrome bitmap (1 bit/pixel)"),
                                            TranslateString("16-colour bitmap  (4 bit/pixel)"),
                                            TranslateString("256-colour bitmap (8 bit/pixel)"),
                                            TranslateString("65k-colour bitmap (16 bit/pixel)"), ""};
    int item = 0;
    if (Dialogs().SelectFromList(TranslateString("Import icon as ..."), "", items, item) != IDOK) return -1;
    type = ImportTypeOfChoice(item);
  }
  return ImportIconsFromBitmaps(type);
}

// Also rebuilds the shared picture from the icon, so calling it prepares the drawing as well as
// the caption. On failure the caption is "---".
std::string IconImageLabel(int index) {
  IconHeader* icon = IconByIndex(index);
  if (!icon) {
    LogMessage(LOG_WARNING, "Error: Cannot get parameters for icon #%d.", index);
    return "---";
  }
  if (!IconToBitmap(icon, &IconBitmap)) {
    LogMessage(LOG_WARNING, TranslateString("Error: Cannot draw icon #%d."), index);
    return "---";
  }
  return std::string("\"") + icon->name + "\"";
}

// Builds an uncompressed bitmap in memory and then writes it in one go: 1 bit per pixel with two
// palette entries, or 24 bits without a palette.
bool WriteIconBitmapFile(const ExportBitmap& bitmap, bool monochrome, const std::string& path) {
  const int w = bitmap.width, h = bitmap.height;
  if (w <= 0 || h <= 0 || bitmap.pixels.size() < size_t(w) * h) return false;
  const int bpp = monochrome ? 1 : 24;
  // Bitmap rows are padded to whole groups of 4 bytes: 33 monochrome pixels take 8 bytes, 10
  // pixels of 24 bits take 32.
  const uint32_t rowBytes = ((uint32_t(w) * bpp + 31) / 32) * 4;
  const uint32_t paletteBytes = monochrome ? 8 : 0;
  // The pixels start behind both headers and the palette, at byte 54 for colour and 62 for
  // monochrome.
  const uint32_t offset = 14 + 40 + paletteBytes, imageBytes = rowBytes * uint32_t(h);
  std::string s;
  s += "BM";
  Put32(s, offset + imageBytes), Put32(s, 0), Put32(s, offset);
  // A positive height means that the rows follow from the bottom up, which the loop below has to
  // match.
  Put32(s, 40), Put32(s, uint32_t(w)), Put32(s, uint32_t(h)), Put16(s, 1), Put16(s, uint16_t(bpp));
  Put32(s, 0), Put32(s, imageBytes), Put32(s, 2835), Put32(s, 2835), Put32(s, monochrome ? 2 : 0), Put32(s, 0);
  if (monochrome) Put32(s, 0x000000), Put32(s, 0xFFFFFF);
  for (int y = h - 1; y >= 0; --y) {
    std::string row(rowBytes, '\0');
    for (int x = 0; x < w; ++x) {
      const uint32_t c = bitmap.pixels[size_t(y) * w + x];
      if (monochrome) {
        // The same threshold as in BitmapToIcon, so a monochrome icon comes back unchanged.
        // Palette entry 1 is white here, so set bits are the white pixels, the reverse of the
        // icon's own bits.
        const bool black = ((c >> 16) & 0xFF) < 127 && ((c >> 8) & 0xFF) < 127 && (c & 0xFF) < 127;
        if (!black) row[x / 8] = char(uint8_t(row[x / 8]) | (0x80 >> (x % 8)));
      } else {
        // Bitmap files store blue first, then green and red.
        row[3 * x] = char(c & 0xFF), row[3 * x + 1] = char((c >> 8) & 0xFF), row[3 * x + 2] = char((c >> 16) & 0xFF);
      }
    }
    s += row;
  }
  return WriteReplacing(path, s);
}

int ExportIconAsBmp(int index) {
  if (Suppressed(true)) return 0;
  IconHeader* icon = IconByIndex(index);
  if (!icon || !IconToBitmap(icon, &IconBitmap)) return 0;
  DialogService::FileRequest request;
  request.title = TranslateString("Save Icon as bitmap file");
  request.filter = std::string(TranslateString("Windows Bitmap files")) + " (*.bmp *.BMP)";
  request.defaultSuffix = "BMP";
  request.folder = IconsFolder();
  request.path = std::string(icon->name) + ".bmp";
  request.save = true;
  if (!Dialogs().ChooseFile(request)) return 0;
  if (AskOverwrite(request.path) != IDYES) return 0;
  // Cleared so that an error from some earlier call is not shown as the reason for this failure.
  errno = 0;
  if (!WriteIconBitmapFile(IconBitmap, icon->type == 0, request.path)) {
    const std::string reason = errno ? std::strerror(errno) : "";
    Dialogs().MessageBox(FileFailureText("Could not save the icon bitmap.", request.path, reason).c_str(), "",
                         MB_OK | MB_ICONHAND);
    return 0;
  }
  return 1;
}

// Asks for a file name for each icon. Cancelling that dialog skips the icon, but any answer other
// than Yes to overwriting ends the whole export, with the files written so far counted.
int ExportIconsAsCSource(const std::vector<int>& indexes) {
  if (Suppressed(false)) return 0;
  int written = 0;
  for (int index : indexes) {
    IconHeader* icon = IconByIndex(index);
    if (!icon || !IconToBitmap(icon, &IconBitmap)) continue;
    DialogService::FileRequest request;
    request.title = TranslateString("Export Icon as \"C\"-sourcefile");
    request.filter = std::string(TranslateString("C source files")) + " (*.c *.C)";
    // A name typed without one gets the suffix C sources have on this system (".C" names C++ here).
    request.defaultSuffix = "c";
    request.folder = IconsFolder();
    request.path = std::string(icon->name) + ".c";
    request.save = true;
    if (!Dialogs().ChooseFile(request)) continue;
    if (AskOverwrite(request.path) != IDYES) break;
    // The source is written beside its target and renamed when complete, so a failed export leaves
    // an existing file as it was.
    const std::string temp = request.path + ".part";
    errno = 0;
    if (ExportBitmapAsCSource(&IconBitmap, icon->type, temp) != 1 || std::rename(temp.c_str(), request.path.c_str()) != 0) {
      // Taken before the unfinished file is removed, since that call may change errno.
      const std::string reason = errno ? std::strerror(errno) : "";
      std::remove(temp.c_str());
      Dialogs().MessageBox(FileFailureText("Could not convert the icon into a sourcefile.", request.path, reason).c_str(),
                           request.title.c_str(), MB_OK | MB_ICONHAND);
      continue;
    }
    ++written;
  }
  return written;
}

// screenshot_view.h — the screenshot of a real terminal as the tool shows it: polls the link's
// reception flags, converts the bytes that have arrived into a picture (1, 8 or 16 bits per pixel),
// repeats the request in the periodic mode, and writes the picture as a 24-bit BMP file. The
// window (TScrShot1) runs Tick every 50 ms and shows Picture() and Status().
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int SCRSHOT_MAX_SIDE = 800;   // the largest display the emulator holds
// A screenshot asked for is given up when the terminal sends nothing (no header, no pixels) for so
// long: the link repeats its acknowledgement every second meanwhile.
constexpr int SCRSHOT_SILENCE_MS = 5000;

// The colour (0x00RRGGBB) of pixel (x, y) of a w-wide picture of b bits per pixel.
uint32_t ScrShot_Pixel(const uint8_t* data, int64_t size, int w, int b, int x, int y);

class ScreenshotView {
public:
  // Hooks to the link; the defaults use the terminal link (request, protocol state, CAN polling).
  int (*request)() = nullptr;
  int (*protocolState)() = nullptr;
  void (*pollLink)() = nullptr;
  void (*endRequest)() = nullptr;
  ScreenshotView();
  // The window closes: a screenshot this view asked for and that has not come whole is given up
  // (a remote-control session goes on).
  void Finish();

  bool Connected() const;                  // the tool-side protocol state is 6, 13 or 14
  // Start with or without the periodic mode (Shift held). nowMs: the stopwatch's time.
  void Start(bool periodic, int64_t nowMs);
  // One 50 ms tick: polls the link, reacts to the progress flags, counts the periodic countdown.
  void Tick(int64_t nowMs, int intervalMs = 50);
  void CheckProgress(int64_t nowMs);
  void DrawReceived();

  int Width() const { return picW; }
  int Height() const { return picH; }
  const std::vector<uint32_t>& Picture() const { return picture; }   // 0x00RRGGBB, rows top-down
  const std::string& Status() const { return status; }
  int LinesDone() const { return linesDone; }
  int PixelsDone() const { return pixelsDone; }
  bool Periodic() const { return periodic; }
  bool Waiting() const { return waiting; }   // asked for, not yet whole, not given up
  int Countdown() const { return countdown; }
  int64_t Requests() const { return requests; }
  bool busyLedGreen = false;

private:
  int w = 0, h = 0, bits = 0;
  bool colour = false;
  int linesDone = 0, pixelsDone = 0;
  bool periodic = false;
  int countdown = 0;
  int64_t lastRedraw = 0;
  int64_t requests = 0;
  bool waiting = false;
  int64_t lastProgress = 0;
  int picW = 0, picH = 0;
  std::vector<uint32_t> picture;
  std::string status;
};

// A picture (0x00RRGGBB, top-down) as a 24-bit BMP file image.
std::vector<uint8_t> ScrShot_BmpImage(const std::vector<uint32_t>& pixels, int w, int h);
// Writes it through a temporary file beside the target; 1 when written.
int ScrShot_SaveBmp(const std::string& path, const std::vector<uint32_t>& pixels, int w, int h);

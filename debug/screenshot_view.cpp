// screenshot_view.cpp — conversion and pacing of a real terminal's screenshot.
#include "debug/screenshot_view.h"

#include <cstdio>

#include "link/remote_link.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/transfer_host.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/core/terminal_start.h"
#include "platform/file_path.h"
#include "platform/safe_file.h"

namespace {

// The link's screenshot state is written on the transfer thread under the transfer's lock while
// the thread serves: the view reads and asks under it too (TransferLockScope).

// The protocol's state while the remote link is up; none after Disconnect (the state of the
// transfer that ended stays behind and would look like a connection).
int DefaultState() { return RemoteLink_State(); }

// Leaves the link alone while the transfer thread runs, because that thread then serves it.
// Without the thread this poll takes the received CAN data and lets the screenshot code act on it,
// in that order, so that an answer is served in the same tick.
void DefaultPoll() {
  if (TransferHost.threadRunning.load()) return;
  KLV_Prot_HandleCanRx(100);
  ServeScreenshot();
}

// Low byte first, as the BMP header needs it on any host. The caller makes sure that at + 1 lies
// inside the vector.
void PutU16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  PutU16(v, at, x & 0xFFFF);
  PutU16(v, at + 2, x >> 16);
}

}  // namespace

// Pixels lie packed row after row, so the offset follows from y * w + x: with w = 320 and b = 8,
// pixel (5, 2) is byte 645. At 1, 8 and 16 bits, a pixel beyond size comes out black.
uint32_t ScrShot_Pixel(const uint8_t* data, int64_t size, int w, int b, int x, int y) {
  const int64_t bit = (int64_t(y) * w + x) * b;
  const int64_t at = bit / 8;
  auto rgb = [](int r, int g, int bl) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(bl); };
  switch (b) {
    case 1:
      if (at >= size) return 0;
      return (data[at] >> (7 - x % 8)) & 1 ? rgb(0, 0, 0) : rgb(255, 255, 255);
    case 8: {
      if (at >= size) return 0;
      // Red is in the low three bits, blue in the top two: 0x41 gives red 1 * 255 / 7 = 36, green
      // 0 and blue 1 * 255 / 3 = 85.
      const int v = data[at];
      // The emulated LCD's 3-3-2 table: full components give white.
      return rgb((v & 7) * 255 / 7, ((v >> 3) & 7) * 255 / 7, ((v >> 6) & 3) * 255 / 3);
    }
    case 16: {
      if (at + 1 >= size) return 0;
      // Low byte first, then 5-6-5. The components are shifted up without filling the low bits, so
      // 0xFFFF becomes 248, 252, 248 and not full white.
      const int v = data[at] | data[at + 1] << 8;
      return rgb(((v >> 11) & 31) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3);
    }
    default:
      // Other depths are not decoded: the colour comes from the position alone and data is not
      // read.
      return rgb(x & 255, (w - x) & 255, y & 255);
  }
}

ScreenshotView::ScreenshotView() {
  request = RequestScreenshot;
  protocolState = DefaultState;
  pollLink = DefaultPoll;
  endRequest = EndScreenshot;
}

void ScreenshotView::Finish() {
  TransferLockScope lock;
  waiting = false;
  // A view that has not started a screenshot leaves the link's request alone.
  if (requests && endRequest) endRequest();
}

bool ScreenshotView::Connected() const {
  TransferLockScope lock;
  const int s = protocolState ? protocolState() : 0;
  return s == 6 || s == 13 || s == 14;
}

void ScreenshotView::Start(bool periodicMode, int64_t nowMs) {
  TransferLockScope lock;
  linesDone = 0;
  pixelsDone = 0;
  // Paints the old picture blue but keeps its size; DrawReceived changes the size once a new
  // header is known.
  for (uint32_t& p : picture) p = 0x0000FF;
  periodic = periodicMode;
  ++requests;
  waiting = request && request();
  // The medium the request went over (UDP when the link is UDP/IP), not always CAN.
  const std::string via = std::string(" via ") + (TransferState.medium == MEDIUM_UDP ? "UDP" : "CAN");
  status = (waiting ? "Started screenshot" : "Failed to started screenshot") + via;
  // The silence limit and the redraw pause both count from the request, not from an earlier
  // screenshot.
  lastRedraw = lastProgress = nowMs;
}

void ScreenshotView::Tick(int64_t nowMs, int intervalMs) {
  TransferLockScope lock;
  if (pollLink) {
    pollLink();
    busyLedGreen = true;
  }
  // Runs before the silence test, so that data which came in this tick still resets lastProgress.
  // It takes no lock itself and relies on the one held here.
  CheckProgress(nowMs);
  if (waiting && nowMs - lastProgress > SCRSHOT_SILENCE_MS) {
    waiting = false;
    if (endRequest) endRequest();
    status = "No answer from the terminal for " + std::to_string(SCRSHOT_SILENCE_MS / 1000) +
             " s: the screenshot was given up.";
  }
  if (countdown > 0) countdown -= intervalMs;
}

void ScreenshotView::CheckProgress(int64_t nowMs) {
  // Bit 0 reports a header, bit 1 pixel data, bit 2 the end; each of them counts as a sign of
  // life.
  if (Screenshot.status & 7) lastProgress = nowMs;
  if (Screenshot.status & 1) {
    Screenshot.status &= ~1;
    w = Screenshot.width;
    h = Screenshot.height;
    bits = Screenshot.bits;
    if (w < 1 || w > SCRSHOT_MAX_SIDE || h < 1 || h > SCRSHOT_MAX_SIDE || bits < 1 || bits > 32) {
      char text[120];
      snprintf(text, sizeof text, "Screenshot refused: %d * %d pixels at %d bits per pixel", Screenshot.width,
               Screenshot.height, Screenshot.bits);
      status = text;
      // The zero size makes DrawReceived return early and stops the periodic repeat below until a
      // valid header arrives.
      w = h = bits = 0;
      waiting = false;
    } else {
      colour = bits > 1;
      linesDone = pixelsDone = 0;
      status = "Receiving " + std::to_string(w) + " * " + std::to_string(h) + " pixels ...";
    }
  }
  const bool data = Screenshot.status & 2, complete = Screenshot.status & 4;
  if (complete) waiting = false;
  // Data is redrawn at most about every 100 ms, the end of the picture at once, so that the last
  // lines are not held back.
  if ((data && nowMs - lastRedraw > 100) || complete) {
    Screenshot.status &= ~6;
    DrawReceived();
    lastRedraw = nowMs;
    if (periodic && data) countdown = 500;
  }
  const int64_t expected = int64_t(w) * h * ((bits + 7) / 8);
  if (periodic && countdown <= 0 && w > 0 && Screenshot.received >= expected) {
    // Set before the request, so a refused one is tried again after 2000 ms, not on the next tick.
    countdown = 2000;
    ++requests;
    if (request && request()) {
      status = "Started periodic update";
      waiting = true;
      lastProgress = nowMs;
    }
  }
}

void ScreenshotView::DrawReceived() {
  if (w <= 0 || h <= 0 || bits <= 0 || linesDone >= h || pixelsDone >= w) return;
  const int64_t B = (bits + 7) / 8;
  const int64_t expected = int64_t(w) * h * B;
  if (!Screenshot.buffer || Screenshot.capacity < expected) return;
  if (picW != w || picH != h) {
    picture.assign(size_t(w) * size_t(h), 0x0000FF);
    picW = w;
    picH = h;
  }
  // Surplus bytes are cut off, which keeps the writes below inside the picture.
  int64_t n = Screenshot.received < expected ? Screenshot.received : expected;
  // Example at w = 320 and 2 bytes per pixel: 1000 bytes are 1 line of 640 bytes and (1000 - 640)
  // / 2 = 180 pixels.
  linesDone = int(n / (B * w));
  pixelsDone = int((n - int64_t(linesDone) * B * w) / B);
  const int64_t done = int64_t(linesDone) * w + pixelsDone;
  for (int64_t i = 0; i < done; ++i) {
    const int x = int(i % w), y = int(i / w);
    picture[size_t(i)] = ScrShot_Pixel(Screenshot.buffer, Screenshot.capacity, w, bits, x, y);
  }
  char line[96];
  std::snprintf(line, sizeof line, TranslateHostText("Receiving scan line %d of %d"), linesDone, h);
  status = line;
}

std::vector<uint8_t> ScrShot_BmpImage(const std::vector<uint32_t>& pixels, int w, int h) {
  if (w <= 0 || h <= 0 || pixels.size() < size_t(w) * size_t(h)) return {};
  // BMP rows fill up to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16. The
  // zeroed vector supplies the padding.
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  const size_t size = 54 + stride * size_t(h);
  std::vector<uint8_t> f(size, 0);
  f[0] = 'B';
  f[1] = 'M';
  PutU32(f, 2, uint32_t(size));
  PutU32(f, 10, 54);
  PutU32(f, 14, 40);
  PutU32(f, 18, uint32_t(w));
  PutU32(f, 22, uint32_t(h));
  PutU16(f, 26, 1);
  PutU16(f, 28, 24);
  PutU32(f, 34, uint32_t(stride * size_t(h)));
  PutU32(f, 38, 2835);
  PutU32(f, 42, 2835);
  for (int y = 0; y < h; ++y) {
    // A positive height in the header means bottom row first, so the top-down picture is written
    // upside down.
    uint8_t* row = &f[54 + stride * size_t(h - 1 - y)];
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixels[size_t(y) * w + x];
      row[x * 3] = uint8_t(p);
      row[x * 3 + 1] = uint8_t(p >> 8);
      row[x * 3 + 2] = uint8_t(p >> 16);
    }
  }
  return f;
}

int ScrShot_SaveBmp(const std::string& path, const std::vector<uint32_t>& pixels, int w, int h) {
  const std::vector<uint8_t> image = ScrShot_BmpImage(pixels, w, h);
  if (image.empty()) return 0;
  const std::string target = Plat_NativePath(path.c_str());
  const std::string temp = target + ".tmp";
  FILE* f = Plat_FileOpenRegularForWriting(temp.c_str(), "wb");
  if (!f) return 0;
  const bool ok = fwrite(image.data(), 1, image.size(), f) == image.size();
  // fclose comes first, so the file is closed on every path and late write errors are seen before
  // the rename. A failure removes the temporary file.
  if (fclose(f) != 0 || !ok || rename(temp.c_str(), target.c_str()) != 0) {
    remove(temp.c_str());
    return 0;
  }
  return 1;
}

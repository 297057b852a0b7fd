// A real terminal's screenshot as the tool shows it: header lines and image bytes of any content go
// through the link's reception and the window's conversion; the picture never exceeds the largest
// display and no pixel is read past the receive buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/screenshot_view.h"
#include "link/remote_link.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/terminal_start.h"

namespace {
int NoRequest() { return 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TransferState.medium = MEDIUM_NONE;   // nothing is sent anywhere
  size_t split = size ? data[0] : 0;
  if (split > size) split = size;
  std::string line = "!screenshot!:" + std::string(reinterpret_cast<const char*>(data), split);
  line.resize(strnlen(line.c_str(), line.size()));
  ScreenshotView view;
  view.request = NoRequest;
  view.pollLink = nullptr;
  view.Start(size & 1, 0);
  HandleScreenshotHeader(line.c_str());
  int64_t t = 0;
  for (size_t at = split; at <= size; at += 97) {
    ReceiveScreenshotBytes(data + at, int(size - at < 97 ? size - at : 97));
    view.Tick(t += 150);
    if (at == size) break;
  }
  if (view.Width() > SCRSHOT_MAX_SIDE || view.Height() > SCRSHOT_MAX_SIDE) abort();
  if (view.Picture().size() != size_t(view.Width()) * size_t(view.Height())) abort();
  if (view.LinesDone() > view.Height()) abort();
  FreeScreenshot();
  return 0;
}

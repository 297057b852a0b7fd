#include "can/can_simulator.h"

#include "can/can_frame.h"

namespace { int updateRequest; }
int CanSim_UpdateRequested() { return updateRequest; }
void CanSim_ClearUpdateRequest() { updateRequest = 0; }
void CanSim_OnDisplayBreakpoint(const char*) {}
void CanSim_OnDisplayResumed() {}

namespace {
struct SeenFrame {
  CanFrame frame;
  int bus, direction;
};
constexpr int kSeenFrames = 64;
SeenFrame seen[kSeenFrames];
int seenHead, seenCount;
}  // namespace

void CanSim_QueueSeenFrame(int bus, const CanFrame* frame, int direction) {
  if (!frame) return;
  seen[seenHead] = {*frame, bus, direction};
  seenHead = (seenHead + 1) % kSeenFrames;
  if (seenCount < kSeenFrames) ++seenCount;
}

int CanSim_ReadSeenFrame(CanFrame* frame, int* bus, int* direction) {
  if (seenCount == 0) return 0;
  const SeenFrame& s = seen[(seenHead - seenCount + kSeenFrames) % kSeenFrames];
  --seenCount;
  if (frame) *frame = s.frame;
  if (bus) *bus = s.bus;
  if (direction) *direction = s.direction;
  return 1;
}

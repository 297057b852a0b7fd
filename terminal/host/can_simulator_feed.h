// can_simulator_feed.h — what the terminal tells the tool's CAN simulator: the frames it saw and the
// handshake of the simulator's generating tick with the terminal's main task.
#pragma once
#include <cstdint>

struct CanFrame;

// The handshake with the terminal's main task (set after each generating tick).
int  CanSim_UpdateRequested();
void CanSim_ClearUpdateRequest();
// Seen frames.
void CanSim_QueueSeenFrame(int bus, const CanFrame* frame, int direction);

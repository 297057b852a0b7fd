// block_log.h — records the FILE_TR blocks a CAN-via-UDP instance receives, before its engine
// handles them, for tests that check what a peer sent.
#pragma once
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "link/cvudp.h"

struct BlockLog {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> blocks;
  // The instance's block hook: CvUDP_SetBlockHook(&inst, BlockLog::Hook, intptr_t(&log)).
  static uint32_t Hook(CvUDP_Instance*, intptr_t user, int type, int n, const uint8_t* payload) {
    auto* log = reinterpret_cast<BlockLog*>(user);
    if (type == CVUDP_FILE_TR) {
      std::lock_guard<std::mutex> g(log->lock);
      log->blocks.emplace_back(payload, payload + n);
    }
    return 0;
  }
  // Every block so far; the log is empty afterwards.
  std::vector<std::vector<uint8_t>> Take() {
    std::lock_guard<std::mutex> g(lock);
    return std::exchange(blocks, {});
  }
  // The oldest block, when there is one.
  bool TakeFirst(std::vector<uint8_t>* block) {
    std::lock_guard<std::mutex> g(lock);
    if (blocks.empty()) return false;
    *block = std::move(blocks.front());
    blocks.erase(blocks.begin());
    return true;
  }
};

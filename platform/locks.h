// locks.h — the critical section of the runtime: re-entrant for the thread that holds it (as the
// design expects of a critical section), with a try-enter for writers that must never wait.
#pragma once
#include <mutex>

class CriticalSection {
public:
  void Enter() { m.lock(); }
  bool TryEnter() { return m.try_lock(); }
  void Leave() { m.unlock(); }

private:
  std::recursive_mutex m;
};

// Holds a critical section for the life of a scope.
class CriticalSectionGuard {
public:
  explicit CriticalSectionGuard(CriticalSection& cs) : cs(cs) { cs.Enter(); }
  ~CriticalSectionGuard() { cs.Leave(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
  CriticalSection& cs;
};

#include "emergency_cleanup.h"

#include <atomic>

namespace updater {

namespace {

// One for each part that can leave something behind, with room to spare.
constexpr int kMaxCleanups = 8;

// Filled from the front and never emptied, so a handler stops at the first empty slot.
std::atomic<EmergencyCleanup> cleanups[kMaxCleanups];
// The 386 has no CMPXCHG, so GCC calls the DOS runtime's atomics, lock-free there as well:
// one thread, and interrupts stay off in protected mode.
#ifndef UPDATER_DOS
static_assert(std::atomic<EmergencyCleanup>::is_always_lock_free);
#endif

}  // namespace

bool AddEmergencyCleanup(EmergencyCleanup cleanup) noexcept {
  for (std::atomic<EmergencyCleanup>& slot : cleanups) {
    EmergencyCleanup seen = nullptr;
    if (slot.compare_exchange_strong(seen, cleanup) || seen == cleanup) return true;
  }
  return false;
}

void RunEmergencyCleanups() noexcept {
  for (const std::atomic<EmergencyCleanup>& slot : cleanups) {
    const EmergencyCleanup cleanup = slot.load();
    if (cleanup == nullptr) return;
    cleanup();
  }
}

}  // namespace updater

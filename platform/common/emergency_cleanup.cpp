#include "emergency_cleanup.h"

#include <atomic>

namespace updater {

namespace {

// One for each part that can leave something behind, with room to spare.
constexpr int kMaxCleanups = 8;

// Filled from the front and never emptied, so a handler stops at the first empty slot.
std::atomic<EmergencyCleanup> cleanups[kMaxCleanups];
static_assert(std::atomic<EmergencyCleanup>::is_always_lock_free);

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

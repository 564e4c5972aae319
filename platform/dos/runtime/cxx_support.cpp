// What the GCC runtime expects of the system beneath it: the exception globals of the one
// thread, and the clock.

#include <cxxabi.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "machine.h"

namespace __cxxabiv1 {

// As in libsupc++'s unwind-cxx.h, whose eh_globals.cc wants thread-local storage.
struct __cxa_eh_globals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

namespace {
__cxa_eh_globals globals;
}

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept {
  return &globals;
}
extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept {
  return &globals;
}

}  // namespace __cxxabiv1

// glibc's headers make libsupc++ guard its emergency pool and handlers with a mutex; with
// one thread, taking it always succeeds at once.
extern "C" int pthread_mutex_lock(pthread_mutex_t*) {
  return 0;
}
extern "C" int pthread_mutex_unlock(pthread_mutex_t*) {
  return 0;
}

// libstdc++'s messages go through gettext; there are no translations here.
extern "C" char* gettext(const char* message) {
  return const_cast<char*>(message);
}

// What std::terminate shows before abort: libstdc++'s own handler would bring the demangler.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& caught) {
      std::fprintf(stderr, "terminate called after throwing an exception: %s\n", caught.what());
    } catch (...) {
      std::fputs("terminate called after throwing an exception\n", stderr);
    }
  } else {
    std::fputs("terminate called without an active exception\n", stderr);
  }
  std::abort();
}
}  // namespace __gnu_cxx

namespace {

// The BIOS counts timer ticks since midnight at 0040:006C, 1193182 / 65536 per second,
// and starts again at midnight; the count only moves while a real-mode call lets the
// timer interrupt in.
constexpr std::uint32_t kBiosTicks = 0x46c;
constexpr std::int64_t kTicksPerDay = 0x1800b0;
constexpr std::int64_t kNanosecondsPerTick = 54925493;  // 65536 / 1193182 s

std::int64_t lastTicks = -1;
std::int64_t daysTicks = 0;

}  // namespace

namespace std::chrono {
inline namespace _V2 {

steady_clock::time_point steady_clock::now() noexcept {
  std::int64_t ticks =
      dos::PeekWord(kBiosTicks) | (std::int64_t{dos::PeekWord(kBiosTicks + 2)} << 16);
  if (lastTicks >= 0 && ticks + daysTicks < lastTicks) daysTicks += kTicksPerDay;
  ticks += daysTicks;
  lastTicks = ticks;
  return time_point(duration(ticks * kNanosecondsPerTick));
}

}  // namespace _V2
}  // namespace std::chrono

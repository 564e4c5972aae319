// errno, the ways out of the program, and strtod/strtol.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine.h"

namespace {

// The single errno of the program, reached through __errno_location; there is no copy per thread.
int errorNumber = 0;

constexpr int kMaxExitHandlers = 64;
struct ExitHandler {
  void (*function)(void*);
  void* argument;
};
// A stack shared by atexit functions and the destructors of static objects, so both kinds run in
// one common reverse order.
ExitHandler exitHandlers[kMaxExitHandlers];
int exitHandlerCount = 0;

// Lets a function without parameters sit in the list: atexit stores its address as the argument,
// and this casts it back and calls it.
void CallPlain(void* function) {
  reinterpret_cast<void (*)()>(function)();
}

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The power of ten of the first significant digit of a decimal number the parser found
// out of range: at 0 or above it overflowed, below it underflowed.
long LeadingPower(const char* at, const char* end) {
  long power = 0;
  bool seenPoint = false;
  bool seenDigit = false;
  for (; at != end && (IsDigit(*at) || *at == '.'); ++at) {
    if (*at == '.') {
      seenPoint = true;
    } else if (seenDigit) {
      // Each further digit before the point raises the power by one, so 123e400 gives 2 here and
      // 402 with its exponent.
      if (!seenPoint) ++power;
    } else if (*at != '0') {
      seenDigit = true;
    } else if (seenPoint) {
      --power;
    }
  }
  // An e that the parser did not accept as an exponent lies at end and is left out.
  if (at != end && (*at == 'e' || *at == 'E')) {
    power += std::strtol(at + 1, nullptr, 10);
  }
  return power;
}

}  // namespace

extern "C" {

// Compiled code passes this address when it registers static destructors; __cxa_atexit here
// ignores that parameter.
void* __dso_handle = nullptr;
// libstdc++'s headers skip the atomic reference counts when this says so.
char __libc_single_threaded = 1;

int* __errno_location() {
  return &errorNumber;
}

int __cxa_atexit(void (*function)(void*), void* argument, void*) {
  // A full list refuses the handler with -1, and that handler will not run at exit.
  if (exitHandlerCount == kMaxExitHandlers) return -1;
  exitHandlers[exitHandlerCount++] = {function, argument};
  return 0;
}

int atexit(void (*function)()) {
  return __cxa_atexit(CallPlain, reinterpret_cast<void*>(function), nullptr);
}

void exit(int status) {
  while (exitHandlerCount > 0) {
    // The entry is copied and removed before the call, so a handler may register another, which
    // runs next, or call exit itself without being run again.
    const ExitHandler handler = exitHandlers[--exitHandlerCount];
    handler.function(handler.argument);
  }
  dos::ExitProcess(status);
}

void _Exit(int status) {
  dos::ExitProcess(status);
}

void abort() {
  // stderr is unbuffered, so the message has gone to DOS before the process ends. The exit
  // handlers are skipped.
  std::fputs("Abnormal program termination\n", stderr);
  dos::ExitProcess(3);
}

// The start-up's copy of the environment: NAME=value strings, an empty one last.
const char* dos_environment = "";

// Names must match exactly, letter case included. The result points into the shared environment
// text, so writing through it would change what later calls see.
char* getenv(const char* name) {
  const std::size_t length = std::strlen(name);
  for (const char* entry = dos_environment; *entry != '\0'; entry += std::strlen(entry) + 1) {
    // The equals sign must follow at once, otherwise PATH would also match an entry such as
    // PATHEXT=.
    if (std::strncmp(entry, name, length) == 0 && entry[length] == '=') {
      return const_cast<char*>(entry + length + 1);
    }
  }
  return nullptr;
}

long strtol(const char* text, char** end, int base) {
  const char* at = text;
  while (IsSpace(*at)) ++at;
  const bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  // Base 0 lets the prefix decide: 0x1F reads as 31, 017 as 15 and 42 as itself.
  if ((base == 0 || base == 16) && at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
    at += 2;
    base = 16;
  } else if (base == 0) {
    base = at[0] == '0' ? 8 : 10;
  }
  unsigned long magnitude = 0;
  bool overflow = false;
  const char* digits = at;
  for (;; ++at) {
    int digit;
    if (IsDigit(*at)) {
      digit = *at - '0';
    } else if (*at >= 'a' && *at <= 'z') {
      digit = *at - 'a' + 10;
    } else if (*at >= 'A' && *at <= 'Z') {
      digit = *at - 'A' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    // Keeps magnitude at 0x80000000 or below, the size of the most negative long. In base 10,
    // 214748364 followed by 8 is still accepted, followed by 9 it is not.
    if (magnitude >
        (0x80000000ul - static_cast<unsigned long>(digit)) / static_cast<unsigned>(base)) {
      // Scanning goes on after an overflow, so that end lands behind the whole number.
      overflow = true;
    } else {
      magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
  }
  if (end != nullptr) *end = const_cast<char*>(at == digits ? text : at);
  // 2147483648 passes the loop but fits just with a minus sign, so the positive case is checked
  // again.
  if (overflow || (!negative && magnitude > 0x7ffffffful)) {
    errno = ERANGE;
    return negative ? (-0x7fffffffl - 1) : 0x7fffffffl;
  }
  return negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
}

// Correctly rounded by std::from_chars; "0x" starts hexadecimal digits as in C.
double strtod(const char* text, char** end) {
  const char* at = text;
  while (IsSpace(*at)) ++at;
  const bool negative = *at == '-';
  // std::from_chars accepts neither blanks, a plus sign nor "0x", so all three are consumed before
  // it is called.
  if (*at == '-' || *at == '+') ++at;
  std::chars_format format = std::chars_format::general;
  const char* digits = at;
  if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
    format = std::chars_format::hex;
    digits = at + 2;
  }
  const char* last = digits + std::strlen(digits);
  double value = 0;
  const std::from_chars_result result = std::from_chars(digits, last, value, format);
  if (result.ec == std::errc::invalid_argument) {
    // "0x" alone is the number 0 followed by "x".
    if (format == std::chars_format::hex) {
      if (end != nullptr) *end = const_cast<char*>(at + 1);
      return negative ? -0.0 : 0.0;
    }
    if (end != nullptr) *end = const_cast<char*>(text);
    return 0;
  }
  if (end != nullptr) *end = const_cast<char*>(result.ptr);
  if (result.ec == std::errc::result_out_of_range) {
    bool overflow;
    if (format == std::chars_format::general) {
      // std::from_chars reports both directions with the same error. The sign of the power tells
      // them apart: 1e400 becomes HUGE_VAL and 1e-400 becomes 0.
      overflow = LeadingPower(digits, result.ptr) >= 0;
    } else {
      // In hexadecimal the direction is taken from the sign of the binary exponent after p.
      const char* power = digits;
      while (power != result.ptr && *power != 'p' && *power != 'P') ++power;
      overflow = power == result.ptr || std::strtol(power + 1, nullptr, 10) >= 0;
    }
    errno = ERANGE;
    value = overflow ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

}  // extern "C"

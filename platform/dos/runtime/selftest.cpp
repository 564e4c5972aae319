// What the programs need of the DOS runtime, tried in DOSBox: each line is a case and
// its result as computed here; the test compares them with selftest.expected. With -m
// it prints the figures that vary from machine to machine instead; with -x it divides by
// zero, for the CPU exception's way out; with -v it tells whether the run before gave back
// int 1Bh.

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emergency_cleanup.h"
#include "machine.h"
#include "number_text.h"
#include "real_mode.h"

namespace {

// Atomics registers the function below twice, so this total shows what the clean-up list does with
// a duplicate.
int cleanupsRun = 0;
void CountCleanup() noexcept {
  ++cleanupsRun;
}

// Counts its living objects. Copying is deleted, so each object comes from the counting
// constructor and the total returns to 0 only if every destructor ran.
struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  ~Counted() { --alive; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

// Kept out of line, with a guard in every frame, so that the unwinder has real frames to walk and
// clean up. The guard is made before the depth is tested: Deepest(4) throws with the guards for 4,
// 3, 2, 1 and 0 alive, and the message says 5.
[[gnu::noinline]] int Deepest(int depth) {
  Counted guard;
  if (depth == 0) throw std::runtime_error("thrown " + std::to_string(Counted::alive) + " deep");
  return Deepest(depth - 1) + 1;
}

// Covers a throw through several frames, two exceptions thrown inside the standard library, and
// one of a type that is no class. When all is well the result is "thrown 5 deep, alive after: 0,
// out_of_range, bad_function_call, int 42".
std::string Exceptions() {
  std::string seen;
  try {
    Deepest(4);
  } catch (const std::exception& caught) {
    seen = caught.what();
  }
  seen += ", alive after: " + std::to_string(Counted::alive);
  try {
    std::vector<int>().at(3);
  } catch (const std::out_of_range&) {
    seen += ", out_of_range";
  }
  try {
    std::function<void()> empty;
    empty();
  } catch (const std::bad_function_call&) {
    seen += ", bad_function_call";
  }
  try {
    throw 42;
  } catch (int value) {
    seen += ", int " + std::to_string(value);
  }
  return seen;
}

std::string Containers() {
  std::vector<std::string> words;
  // Lengths run from 20 to 26, beyond the 15 characters libstdc++ holds inside the string object,
  // so each word takes a heap block, and the growing vector has to move them.
  for (int i = 0; i < 300; ++i)
    words.push_back(std::string(i % 7 + 20, static_cast<char>('a' + i % 26)));
  std::string joined;
  // Samples words 0, 60, 120, 180 and 240, whose letters are i % 26 = 0, 8, 16, 24 and 6:
  // "aaa/iii/qqq/yyy/ggg/".
  for (std::size_t i = 0; i < words.size(); i += 60) joined += words[i].substr(0, 3) + "/";
  const auto shared = std::make_shared<std::string>("shared");
  const auto copy = shared;
  std::optional<int> maybe;
  // Two owners and an empty optional add " shared 2 -1".
  joined += " " + *copy + " " + std::to_string(shared.use_count()) + " " +
            std::to_string(maybe.value_or(-1));
  return joined;
}

std::string Numbers() {
  char buffer[64];
  std::string text;
  // The lowest int is written as a subtraction because 2147483648 is no int literal. to_chars adds
  // no NUL, so the text must be taken up to written.ptr.
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, -2147483647 - 1);
  text.assign(buffer, written.ptr);
  text +=
      " " + std::to_string(std::strtod("12345678901234567890", nullptr) == 12345678901234567890.0);
  text += " " + std::to_string(std::strtod("0.1", nullptr) == 0.1);
  // This value lies just under the smallest normal double, so strtod must round correctly into the
  // subnormal range. The comparisons here print 1 when the parsed value equals the compiler's own
  // constant.
  text += " " + std::to_string(std::strtod("2.2250738585072011e-308", nullptr) ==
                               2.2250738585072011e-308);
  text += " " + std::to_string(std::isinf(std::strtod("1E400", nullptr)));
  text += " " + std::to_string(std::strtod("1E-400", nullptr) == 0.0);
  char* end = nullptr;
  const double hex = std::strtod("  -0x1.8p1z", &end);
  // Hexadecimal 1.8 is 1.5, and p1 doubles it, so the value is -3; parsing stops at the "z", which
  // end then points at. Together they print "-3z".
  text += " " + std::to_string(static_cast<int>(hex)) + *end;
  // Rounding down gives -3, cutting off gives -2, and the remainder of 17 by 5 is 2, printed
  // without gaps as "-3-22".
  text += " " + std::to_string(static_cast<int>(std::floor(-2.5))) +
          std::to_string(static_cast<int>(std::trunc(-2.5))) +
          std::to_string(static_cast<int>(std::fmod(17.0, 5.0)));
  text += " " + std::to_string(static_cast<int>(updater::NumericPrefixValue("1.5E3xyz") * 10));
  return text;
}

std::string Formatted() {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "[%04X:%04X|%-5s|%5d|%+d|%lld|%llu|%c|%.2s|%x]", 0x1000u,
                0x2au, "ab", -42, 7, -9000000000LL, 18446744073709551615ULL, 'q', "xyz", 0xbeefu);
  std::string text = buffer;
  const char* volatile word = "truncated";  // hidden from the compiler's length check
  // With room for 4 characters snprintf stores "tru" and the NUL, yet returns 9, the length the
  // whole word needed.
  const int wanted = std::snprintf(buffer, 4, "%s", word);
  text += " " + std::to_string(wanted) + " " + buffer;
  return text;
}

// One snprintf case: what C says it writes, and the count it returns.
int formatCases = 0;
std::string formatWrong;
// Only mismatches are collected, so one wrong conversion does not hide the later ones. The
// returned count is checked besides the text, because a caller may size a buffer by it.
void ExpectFormat(const char* wanted, const char* format, ...) {
  char buffer[48];
  std::va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  ++formatCases;
  if (std::strcmp(buffer, wanted) != 0 || written != static_cast<int>(std::strlen(wanted))) {
    formatWrong += std::string(" <") + buffer + "> for <" + wanted + ">";
  }
}

// The conversions and flags the programs and libstdc++ use.
std::string FormatTable() {
  ExpectFormat("00ff", "%04x", 255);
  ExpectFormat("  -7", "%4d", -7);
  ExpectFormat("-7  ", "%-4d", -7);
  // The zeros go between the sign and the digits, and the sign counts towards the width of 4.
  ExpectFormat("-007", "%04d", -7);
  ExpectFormat("+0", "%+d", 0);
  ExpectFormat(" 5", "% d", 5);
  ExpectFormat("0x1f", "%#x", 31);
  ExpectFormat("017", "%#o", 15);
  ExpectFormat("   ab", "%*s", 5, "ab");
  ExpectFormat("ab   |", "%-*s|", 5, "ab");
  ExpectFormat("4294967295", "%u", 0xffffffffu);
  // The argument arrives as an int and is narrowed by the conversion itself: 128 becomes -128 as a
  // signed char, and 0x1ffff on the next line keeps its low 16 bits, 65535.
  ExpectFormat("-128", "%hhd", 128);
  ExpectFormat("65535", "%hu", 0x1ffff);
  ExpectFormat("%", "%%");
  ExpectFormat("0x10", "%p", reinterpret_cast<void*>(16));
  // A precision of 0 with the value 0 writes no digit at all.
  ExpectFormat("", "%.0d", 0);
  ExpectFormat("007", "%.3zu", std::size_t{7});
  ExpectFormat("-2147483648", "%ld", -2147483647L - 1);
  ExpectFormat("x  |", "%-3c|", 'x');
  // The precision first cuts the string to "abc"; the width then pads it to five.
  ExpectFormat("  abc", "%5.3s", "abcdef");
  return formatWrong.empty() ? std::to_string(formatCases) + " cases right"
                             : "wrong:" + formatWrong;
}

// Many blocks of many sizes, freed in another order: each keeps its contents, and all the
// memory comes back as one block.
std::string HeapChurn() {
  constexpr int kBlocks = 200;
  unsigned char* blocks[kBlocks] = {};
  std::size_t sizes[kBlocks] = {};
  const std::size_t before = dos::LargestFreeBlock();
  std::uint32_t seed = 12345;
  // A fixed seed makes every run take the same steps. The shift drops the low bits, which repeat
  // quickly in a generator of this kind, and leaves 0 to 65535.
  auto random = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
  int damaged = 0;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < kBlocks; ++i) {
      if (blocks[i] != nullptr && random() % 3 == 0) {
        // Byte j of block i holds i + j modulo 256, so neighbouring blocks carry different
        // patterns and a block overrun or moved wrongly shows up as damage. The fill loops below
        // must keep to the same formula.
        for (std::size_t j = 0; j < sizes[i]; ++j)
          damaged += blocks[i][j] != static_cast<unsigned char>(i + j);
        if (random() % 2 == 0) {
          std::free(blocks[i]);
          blocks[i] = nullptr;
        } else {
          const std::size_t grown = sizes[i] + random() % 3000;
          blocks[i] = static_cast<unsigned char*>(std::realloc(blocks[i], grown));
          // Only the added tail is filled. The bytes before it must have survived realloc, whether
          // it grew the block in place or copied it, and the next check of this block finds out.
          for (std::size_t j = sizes[i]; j < grown; ++j)
            blocks[i][j] = static_cast<unsigned char>(i + j);
          sizes[i] = grown;
        }
      } else if (blocks[i] == nullptr) {
        // The size may be 0. This heap still returns a block of its own then, not null, so a null
        // entry keeps meaning an unused slot.
        sizes[i] = random() % 2000;
        blocks[i] = static_cast<unsigned char*>(std::malloc(sizes[i]));
        // The heap promises data on 16-byte boundaries; a misplaced block is counted with the
        // damage.
        if (reinterpret_cast<std::uintptr_t>(blocks[i]) % 16 != 0) ++damaged;
        for (std::size_t j = 0; j < sizes[i]; ++j) blocks[i][j] = static_cast<unsigned char>(i + j);
      }
    }
  }
  for (int i = 0; i < kBlocks; ++i) {
    for (std::size_t j = 0; blocks[i] != nullptr && j < sizes[i]; ++j) {
      damaged += blocks[i][j] != static_cast<unsigned char>(i + j);
    }
    // Slots already empty are freed too, which does nothing.
    std::free(blocks[i]);
  }
  return std::to_string(damaged) + " damaged, " +
         (dos::LargestFreeBlock() == before ? "all back in one block" : "memory lost");
}

std::string Division() {
  // Being volatile, the operands are read at run time, so the compiler cannot work out the results
  // itself and the 64-bit division really runs. Quotients are cut towards zero and a remainder
  // takes the dividend's sign, so the negative pair mirrors the positive one.
  volatile std::uint64_t big = 123456789012345678ULL;
  volatile std::int64_t negative = -123456789012345678LL;
  volatile std::uint32_t by = 1000003;
  return std::to_string(big / by) + " " + std::to_string(big % by) + " " +
         std::to_string(negative / static_cast<std::int64_t>(by)) + " " +
         std::to_string(negative % static_cast<std::int64_t>(by));
}

std::string Heap() {
  constexpr std::size_t kBig = 400 * 1024;
  auto* big = static_cast<unsigned char*>(std::malloc(kBig));
  if (big == nullptr) return "no 400 KB block";
  for (std::size_t i = 0; i < kBig; ++i) big[i] = static_cast<unsigned char>(i * 7);
  std::uint32_t sum = 0;
  // The stride of 4097 takes 100 samples. As 4097 is 1 modulo 256, sample k holds 7k modulo 256,
  // and the sum is 11866 when the memory kept its contents.
  for (std::size_t i = 0; i < kBig; i += 4097) sum += big[i];
  // Measured while the big block is still held. The realloc to half returns the same block at its
  // full size, as this heap never shrinks one, so its memory comes back only with the free.
  const std::size_t before = dos::LargestFreeBlock();
  big = static_cast<unsigned char*>(std::realloc(big, kBig / 2));
  void* small = std::malloc(100);
  std::free(small);
  std::free(big);
  const bool merged = dos::LargestFreeBlock() > before + kBig / 2;
  return "400 KB sum " + std::to_string(sum) + (merged ? ", merged again" : ", not merged");
}

std::string Clock() {
  // The tick count moves in real mode only: ask DOS something until it has.
  const auto start = std::chrono::steady_clock::now();
  auto now = start;
  // The limit ends the loop even if the clock never moves; the step is then reported as 0.
  for (int i = 0; i < 200000 && now == start; ++i) {
    dos::RealModeRegisters registers;
    registers.eax = 0x0b00;
    dos::CallInterrupt(0x21, registers);
    now = std::chrono::steady_clock::now();
  }
  const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
  // One tick is about 54.9 ms, cut to 54, and up to three ticks pass, to allow for a slow call.
  return step >= 50 && step <= 200 ? "advances by a tick" : "step " + std::to_string(step);
}

std::string Atomics() {
  std::atomic<int> count{5};
  // The count goes from 5 to 8 and then to 7, so the first exchange finds what it expects and
  // stores 11. The second expects 0, must leave the count alone, and writes the 11 it saw into
  // expected.
  count.fetch_add(3);
  --count;
  int expected = 7;
  const bool swapped = count.compare_exchange_strong(expected, 11);
  expected = 0;
  const bool refused = !count.compare_exchange_strong(expected, 1);
  updater::AddEmergencyCleanup(CountCleanup);
  updater::AddEmergencyCleanup(CountCleanup);
  updater::RunEmergencyCleanups();
  return std::to_string(count.load()) + ", swapped " + std::to_string(swapped) + ", refused " +
         std::to_string(refused) + " seeing " + std::to_string(expected) + ", cleanups run " +
         std::to_string(cleanupsRun);
}

// Declared as an array only so that its name gives the address; its contents are not read.
extern "C" char dos_break_handler[];

// A vector holds the segment in its high word and the offset in its low one. A pointer in this
// program is already an offset from the image base, so it compares directly with the low word.
bool PointsAtOurBreakHandler(std::uint32_t vector) {
  return vector >> 16 == dos_image_base >> 4 &&
         (vector & 0xffff) == reinterpret_cast<std::uintptr_t>(dos_break_handler);
}

// The handlers the start-up installs, called as DOS and the BIOS would call them.
std::string Handlers() {
  // Each vector takes four bytes from address 0, offset word first, so that of int 1Bh lies at
  // 0x6C.
  const std::uint32_t vector = dos::PeekWord(0x1b * 4) | (dos::PeekWord(0x1b * 4 + 2) << 16);
  std::string text = PointsAtOurBreakHandler(vector) ? "int 1Bh ours" : "int 1Bh not ours";
  dos::RealModeRegisters registers;
  // This also clears a request left from earlier, so that the next answers belong to the calls
  // made here. Taking a request resets it, hence the expected digits 0101: none, one after int
  // 1Bh, none again, one after int 23h.
  const bool before = dos::TakeBreakRequest();
  dos::CallInterrupt(0x1b, registers);
  const bool first = dos::TakeBreakRequest();
  const bool second = dos::TakeBreakRequest();
  dos::CallInterrupt(0x23, registers);
  const bool control = dos::TakeBreakRequest();
  text += ", break " + std::to_string(before) + std::to_string(first) + std::to_string(second) +
          std::to_string(control);
  registers = {};
  registers.edi = 0x0002;  // drive not ready
  dos::CallInterrupt(0x24, registers);
  // Code 2 plus 19 gives 21. Taking it clears it, so the second call in the text below gives -1.
  const int code = dos::TakeCriticalError();
  text += ", critical " + std::to_string(code) + " then " +
          std::to_string(dos::TakeCriticalError()) + ", answer " +
          std::to_string(registers.eax & 0xff);
  return text;
}

std::string Arguments(int argc, char** argv) {
  std::string text = std::string(argv[0]) + " " + std::to_string(argc - 1);
  // The angle brackets make an empty argument, or blanks within one, visible.
  for (int i = 1; i < argc; ++i) text += std::string(" <") + argv[i] + ">";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // A switch counts only as the sole argument; with anything beside it the full run follows and
  // merely lists it.
  if (argc == 2 && std::strcmp(argv[1], "-m") == 0) {
    std::printf("heap %u bytes in one block\n", static_cast<unsigned>(dos::LargestFreeBlock()));
    std::printf("image base %05X, PSP %04X\n", static_cast<unsigned>(dos_image_base),
                dos::PspSegment());
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "-v") == 0) {
    // Run after another SELFTEST: what that one left in int 1Bh.
    std::printf("int 1Bh at start: %s\n", PointsAtOurBreakHandler(dos_old_break_vector)
                                              ? "left by the last run"
                                              : "restored");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "-x") == 0) {
    std::printf("dividing by zero\n");
    // The division ends the program, so text still in the buffer has to go out first.
    std::fflush(stdout);
    volatile int zero = 0;
    volatile int dividend = 1000;  // not 1, which GCC divides by comparing
    return dividend / zero;
  }
  std::printf("arguments: %s\n", Arguments(argc, argv).c_str());
  // A name is matched whole: neither a prefix of one nor one with its "=" finds it.
  const char* shell = std::getenv("COMSPEC");
  std::printf("environment: COMSPEC=%s, COMSPE %s, PATH= %s\n", shell != nullptr ? shell : "none",
              std::getenv("COMSPE") == nullptr ? "none" : "found",
              std::getenv("PATH=") == nullptr ? "none" : "found");
  std::printf("exceptions: %s\n", Exceptions().c_str());
  std::printf("containers: %s\n", Containers().c_str());
  std::printf("numbers: %s\n", Numbers().c_str());
  std::printf("formatted: %s\n", Formatted().c_str());
  std::printf("format table: %s\n", FormatTable().c_str());
  std::printf("division: %s\n", Division().c_str());
  std::printf("heap: %s\n", Heap().c_str());
  std::printf("heap churn: %s\n", HeapChurn().c_str());
  std::printf("clock: %s\n", Clock().c_str());
  std::printf("atomics: %s\n", Atomics().c_str());
  std::printf("handlers: %s\n", Handlers().c_str());
  // This line alone should end in a bare LF; the translation is switched back on right after it.
  dos::SetTextTranslation(stdout, false);
  std::printf("raw line\n");
  dos::SetTextTranslation(stdout, true);
  std::fflush(stdout);
  // A status other than 0 lets the caller see that main's return value reaches DOS.
  return 3;
}

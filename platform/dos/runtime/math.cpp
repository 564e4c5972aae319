// The few <cmath> functions the programs call, on the x87.

#include <cmath>
#include <cstdint>

namespace {

// FRNDINT under a rounding mode of our choice: `mode` goes into the control word's RC bits.
double RoundWith(double value, std::uint16_t mode) {
  std::uint16_t saved;
  asm volatile("fnstcw %0" : "=m"(saved));
  const std::uint16_t control = static_cast<std::uint16_t>((saved & ~0x0c00) | mode);
  asm volatile("fldcw %0" : : "m"(control));
  asm volatile("frndint" : "+t"(value));
  asm volatile("fldcw %0" : : "m"(saved));
  return value;
}

}  // namespace

extern "C" {

double floor(double value) {
  return RoundWith(value, 0x0400);
}
double ceil(double value) {
  return RoundWith(value, 0x0800);
}
double trunc(double value) {
  return RoundWith(value, 0x0c00);
}

// FPREM reduces by truncated quotients, as fmod does; it may take several rounds.
double fmod(double dividend, double divisor) {
  long double remainder = dividend;
  const long double by = divisor;
  std::uint16_t status;
  do {
    asm volatile("fprem\n\tfnstsw %%ax" : "+t"(remainder), "=a"(status) : "u"(by));
  } while ((status & 0x0400) != 0);
  return static_cast<double>(remainder);
}

}  // extern "C"

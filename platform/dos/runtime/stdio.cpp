// stdout and stderr on DOS handles 1 and 2, and the printf family with the conversions
// the programs use: integers, characters, strings and pointers, no floating point.

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "machine.h"
#include "real_mode.h"

namespace {

// State behind the three standard files: used counts the bytes waiting in buffer, and buffered
// false makes the writing functions flush before they return. The failed flag stays set after the
// first failed write, so later calls report the failure too, until clearerr resets it.
struct Stream {
  std::uint16_t handle;
  bool crlf;
  bool buffered;
  bool failed;
  std::size_t used;
  char buffer[512];
};

Stream outStream{1, true, true, false, 0, {}};
Stream errStream{2, true, false, false, 0, {}};
Stream inStream{0, true, false, false, 0, {}};

// The FILE pointers handed out here are Stream addresses in disguise, so a file must be stdin,
// stdout or stderr; any other pointer would be read as a Stream it is not.
Stream& Of(std::FILE* file) {
  return *reinterpret_cast<Stream*>(file);
}

// One int 21h AH=40h call per piece; a short count (a full disk) is a failure too.
bool WriteHandle(std::uint16_t handle, const char* data, std::size_t size) {
  // A size of 0 makes no call at all, which matters because DOS takes a count of 0 in CX as an
  // order to cut or extend the file at its current position.
  while (size > 0) {
    // The count has to fit the 16-bit CX register, so 70000 bytes go out as 32768, 32768 and 4464.
    const std::size_t piece = size < 0x8000 ? size : 0x8000;
    const dos::FarPointer far = dos::ToFar(data);
    dos::RealModeRegisters registers;
    registers.eax = 0x4000;
    registers.ebx = handle;
    registers.ecx = piece;
    registers.edx = far.offset;
    registers.ds = far.segment;
    dos::CallInterrupt(0x21, registers);
    // DOS returns the written count in AX, so the upper half of eax is masked off before it is
    // compared with the piece.
    if ((registers.flags & dos::kCarryFlag) != 0 || (registers.eax & 0xffff) != piece) {
      return false;
    }
    data += piece;
    size -= piece;
  }
  return true;
}

bool Flush(Stream& stream) {
  // With nothing waiting, the answer still reflects an earlier failure.
  if (stream.used == 0) return !stream.failed;
  if (!WriteHandle(stream.handle, stream.buffer, stream.used)) stream.failed = true;
  // The buffer is emptied even when the write failed: the bytes are lost, but Put relies on
  // finding room after a flush.
  stream.used = 0;
  return !stream.failed;
}

void Put(Stream& stream, char c) {
  // Room for two bytes is demanded because a newline may become a carriage return and a newline.
  // At 511 used bytes the buffer is therefore flushed first, whatever the character.
  if (stream.used + 2 > sizeof stream.buffer) Flush(stream);
  if (c == '\n' && stream.crlf) stream.buffer[stream.used++] = '\r';
  stream.buffer[stream.used++] = c;
}

bool Write(Stream& stream, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) Put(stream, data[i]);
  // An unbuffered stream is flushed once per call and not per character, so a short message costs
  // one DOS call.
  if (!stream.buffered) Flush(stream);
  return !stream.failed;
}

// Where formatted text goes: a stream, or a caller's buffer that counts past its end.
struct Sink {
  Stream* stream;
  char* buffer;
  std::size_t capacity;
  // Counts the characters the full text needs, including those that found no room; the printf
  // functions return it.
  std::size_t count;

  void Add(char c) {
    if (stream != nullptr) {
      Put(*stream, c);
    } else if (count + 1 < capacity) {
      buffer[count] = c;
    }
    ++count;
  }
  void Add(char c, int times) {
    for (int i = 0; i < times; ++i) Add(c);
  }
  void Add(const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Add(text[i]);
  }
};

// One % directive of a format: its flags, width and precision.
struct Directive {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  int width = 0;
  // A negative precision means that none was given, which differs from an explicit 0.
  int precision = -1;
};

// Lays out one field. Blanks go before the prefix but zeros after it, so -42 under %05d becomes
// -0042: the sign, two zeros, then the digits. The left flag overrides zero and pads with blanks
// at the end.
void PadAndAdd(Sink& sink, const Directive& directive, const char* prefix, const char* body,
               std::size_t size) {
  const std::size_t prefixSize = std::strlen(prefix);
  int padding = directive.width - static_cast<int>(prefixSize + size);
  if (padding < 0) padding = 0;
  if (!directive.left && !directive.zero) sink.Add(' ', padding);
  sink.Add(prefix, prefixSize);
  if (!directive.left && directive.zero) sink.Add('0', padding);
  sink.Add(body, size);
  if (directive.left) sink.Add(' ', padding);
}

// Builds the digits from the right end of text, then the sign or base prefix apart from them, so
// that PadAndAdd can put zeros between the two. The directive is a copy, so changing it here does
// not reach the caller.
void AddInteger(Sink& sink, Directive directive, std::uint64_t magnitude, bool negative,
                unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char text[64];
  char* end = text + sizeof text;
  char* at = end;
  // The value 0 yields no digits here. The minimum of one digit below supplies its "0", while an
  // explicit precision of 0 leaves the number empty.
  while (magnitude != 0) {
    *--at = digits[magnitude % base];
    magnitude /= base;
  }
  const int precision = directive.precision < 0 ? 1 : directive.precision;
  while (end - at < precision && at > text) *--at = '0';
  // The octal mark is a leading zero, added just when the digits do not start with one: 8 under
  // %#o gives 010, while 0 stays a single 0.
  if (directive.alternate && base == 8 && (at == end || *at != '0')) *--at = '0';
  char prefix[4] = {};
  char* p = prefix;
  if (negative) {
    *p++ = '-';
  } else if (directive.plus) {
    *p++ = '+';
  } else if (directive.space) {
    *p++ = ' ';
  }
  if (directive.alternate && base == 16 && at != end) {
    *p++ = '0';
    *p++ = upper ? 'X' : 'x';
  }
  // A given precision switches zero padding off, so 5 under %08.3d is five blanks and 005.
  if (directive.precision >= 0) directive.zero = false;
  PadAndAdd(sink, directive, prefix, at, static_cast<std::size_t>(end - at));
}

// Copies plain text and takes each directive apart in the fixed order flags, width, precision,
// length, conversion. Arguments are fetched in that same order, so a star's int comes before the
// value it formats.
void Format(Sink& sink, const char* format, std::va_list arguments) {
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') {
      sink.Add(*at);
      continue;
    }
    ++at;
    Directive directive;
    // Flags may come in any order and repeat. A 0 met here is a flag, so the width read afterwards
    // starts with another digit.
    for (;; ++at) {
      if (*at == '-') {
        directive.left = true;
      } else if (*at == '+') {
        directive.plus = true;
      } else if (*at == ' ') {
        directive.space = true;
      } else if (*at == '#') {
        directive.alternate = true;
      } else if (*at == '0') {
        directive.zero = true;
      } else {
        break;
      }
    }
    if (*at == '*') {
      directive.width = va_arg(arguments, int);
      // A negative width from the argument list means the left flag plus the positive width.
      if (directive.width < 0) {
        directive.left = true;
        directive.width = -directive.width;
      }
      ++at;
    } else {
      while (*at >= '0' && *at <= '9') directive.width = directive.width * 10 + (*at++ - '0');
    }
    if (*at == '.') {
      ++at;
      // A point without digits after it counts as precision 0.
      directive.precision = 0;
      if (*at == '*') {
        // A negative value here has the same effect as no precision, since the later tests ask for
        // less than 0.
        directive.precision = va_arg(arguments, int);
        ++at;
      } else {
        while (*at >= '0' && *at <= '9')
          directive.precision = directive.precision * 10 + (*at++ - '0');
      }
    }
    int longs = 0;  // -1 h, -2 hh, 1 l (and z, t: 32 bits here), 2 ll and j
    for (;; ++at) {
      if (*at == 'h') {
        --longs;
      } else if (*at == 'l') {
        ++longs;
      } else if (*at == 'j' || *at == 'L' || *at == 'q') {
        longs = 2;
      } else if (*at != 'z' && *at != 't') {
        break;
      }
    }
    const char conversion = *at;
    switch (conversion) {
      case 'd':
      case 'i': {
        // char and short arrive promoted to int, and long is as wide as int here, so one fetch
        // serves them all. The casts below then cut the value down: 300 under %hhd prints 44.
        std::int64_t value = longs >= 2 ? va_arg(arguments, long long) : va_arg(arguments, int);
        if (longs == -1) value = static_cast<short>(value);
        if (longs <= -2) value = static_cast<signed char>(value);
        const bool negative = value < 0;
        // The subtraction is done unsigned because the most negative 64-bit value has no positive
        // counterpart in the signed type.
        const std::uint64_t magnitude =
            negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        AddInteger(sink, directive, magnitude, negative, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        // Fetching as unsigned keeps the widening to 64 bits free of sign bits: 0xffffffff prints
        // as 4294967295.
        std::uint64_t value =
            longs >= 2 ? va_arg(arguments, unsigned long long) : va_arg(arguments, unsigned);
        if (longs == -1) value = static_cast<unsigned short>(value);
        if (longs <= -2) value = static_cast<unsigned char>(value);
        const unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
        // Sign flags belong to signed conversions; left set, they would put a plus or a blank
        // before the digits.
        directive.plus = directive.space = false;
        AddInteger(sink, directive, value, false, base, conversion == 'X');
        break;
      }
      case 'p': {
        directive.alternate = true;
        directive.plus = directive.space = false;
        AddInteger(sink, directive, reinterpret_cast<std::uintptr_t>(va_arg(arguments, void*)),
                   false, 16, false);
        break;
      }
      case 'c': {
        const char c = static_cast<char>(va_arg(arguments, int));
        directive.zero = false;
        // The size is passed explicitly, so a zero character is output like any other.
        PadAndAdd(sink, directive, "", &c, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(arguments, const char*);
        if (text == nullptr) text = "(null)";
        std::size_t size = 0;
        while (text[size] != '\0' &&
               (directive.precision < 0 || size < std::size_t(directive.precision))) {
          ++size;
        }
        directive.zero = false;
        PadAndAdd(sink, directive, "", text, size);
        break;
      }
      case '%':
        sink.Add('%');
        break;
      default:
        // Unknown or unsupported (floating point): show it as written, so it is seen.
        sink.Add('%');
        // The format ended right after a directive's start. Going on would let the loop step past
        // the terminating zero.
        if (conversion == '\0') return;
        sink.Add(conversion);
        break;
    }
  }
}

// The printf functions return int, so a count beyond its range becomes -1 with errno set.
int Result(std::size_t count) {
  if (count > 0x7fffffff) {
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<int>(count);
}

}  // namespace

extern "C" {

std::FILE* stdin = reinterpret_cast<std::FILE*>(&inStream);
std::FILE* stdout = reinterpret_cast<std::FILE*>(&outStream);
std::FILE* stderr = reinterpret_cast<std::FILE*>(&errStream);

// Returns the length of the full text, not of what fitted: "hello" with a capacity of 4 stores
// "hel" and returns 5. A capacity of 0 writes nothing and just measures.
int vsnprintf(char* buffer, std::size_t capacity, const char* format, std::va_list arguments) {
  Sink sink{nullptr, buffer, capacity, 0};
  Format(sink, format, arguments);
  if (capacity > 0) buffer[sink.count < capacity ? sink.count : capacity - 1] = '\0';
  return Result(sink.count);
}

int snprintf(char* buffer, std::size_t capacity, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int result = vsnprintf(buffer, capacity, format, arguments);
  va_end(arguments);
  return result;
}

int vsprintf(char* buffer, const char* format, std::va_list arguments) {
  // No limit is applied, so the caller's buffer must hold the whole text and its zero.
  return vsnprintf(buffer, SIZE_MAX, format, arguments);
}

int sprintf(char* buffer, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int result = vsprintf(buffer, format, arguments);
  va_end(arguments);
  return result;
}

int vfprintf(std::FILE* file, const char* format, std::va_list arguments) {
  Stream& stream = Of(file);
  Sink sink{&stream, nullptr, 0, 0};
  Format(sink, format, arguments);
  // Format puts characters straight into the stream without going through Write, so the flush of
  // an unbuffered stream is repeated here.
  if (!stream.buffered) Flush(stream);
  return stream.failed ? -1 : Result(sink.count);
}

int fprintf(std::FILE* file, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int result = vfprintf(file, format, arguments);
  va_end(arguments);
  return result;
}

int vprintf(const char* format, std::va_list arguments) {
  return vfprintf(stdout, format, arguments);
}

int printf(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int result = vfprintf(stdout, format, arguments);
  va_end(arguments);
  return result;
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* file) {
  if (size == 0 || count == 0) return 0;
  // Success on a buffered stream means that the bytes were taken, perhaps not yet written; a later
  // flush can still fail. After a failure the result is 0, even if some items got out.
  return Write(Of(file), static_cast<const char*>(data), size * count) ? count : 0;
}

int fputs(const char* text, std::FILE* file) {
  return Write(Of(file), text, std::strlen(text)) ? 0 : EOF;
}

int puts(const char* text) {
  Stream& stream = Of(stdout);
  return Write(stream, text, std::strlen(text)) && Write(stream, "\n", 1) ? 0 : EOF;
}

int fputc(int c, std::FILE* file) {
  const char byte = static_cast<char>(c);
  // Going through unsigned char makes byte 0xff return 255, distinct from EOF.
  return Write(Of(file), &byte, 1) ? static_cast<unsigned char>(byte) : EOF;
}

int putc(int c, std::FILE* file) {
  return fputc(c, file);
}

int putchar(int c) {
  return fputc(c, stdout);
}

int fflush(std::FILE* file) {
  if (file == nullptr) {
    // Both flushes run before either result is tested, so a failure on stdout does not leave
    // stderr unflushed.
    const bool out = Flush(outStream);
    const bool err = Flush(errStream);
    return out && err ? 0 : EOF;
  }
  return Flush(Of(file)) ? 0 : EOF;
}

int ferror(std::FILE* file) {
  return Of(file).failed ? 1 : 0;
}

void clearerr(std::FILE* file) {
  Of(file).failed = false;
}

}  // extern "C"

namespace dos {

// Line ends are translated as characters enter the buffer, so the new setting applies from the
// next character on; those already held keep their old form.
void SetTextTranslation(std::FILE* stream, bool crlf) {
  Flush(Of(stream));
  Of(stream).crlf = crlf;
}

void FlushStandardStreams() {
  Flush(outStream);
  Flush(errStream);
}

}  // namespace dos

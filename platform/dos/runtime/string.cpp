// The mem* and str* functions the programs and the GCC runtime call.

#include <cstdint>
#include <cstdlib>
#include <cstring>

// glibc's headers give C++ const-correct pairs of these four; the one symbol each is
// defined here under another name.
extern "C++" {
void* FindByte(const void* data, int value, std::size_t size) asm("memchr");
char* FindChar(const char* text, int c) asm("strchr");
char* FindLastChar(const char* text, int c) asm("strrchr");
char* FindText(const char* text, const char* part) asm("strstr");
}

extern "C" {

void* memcpy(void* target, const void* source, std::size_t size) {
  void* result = target;
  // The instruction itself advances both pointers and counts size down to zero, so they are
  // read-write operands and the return value is saved beforehand. Bytes go upwards one at a time,
  // which memmove relies on when the target lies below an overlapping source. A size of 0 copies
  // nothing.
  asm volatile("rep movsb" : "+D"(target), "+S"(source), "+c"(size) : : "memory");
  return result;
}

void* memmove(void* target, const void* source, std::size_t size) {
  // A forward copy is right when the target is not above the source or starts at or past its end.
  // A size of 0 always ends up here, so the "size - 1" below never wraps. With source 100, size 4
  // and target 102, 104 <= 102 fails and the copy runs down from 103 to 105.
  if (target <= source || static_cast<const char*>(source) + size <= target) {
    return memcpy(target, source, size);
  }
  // Overlapping with the target above: copy from the end, downwards.
  void* result = target;
  char* last = static_cast<char*>(target) + size - 1;
  const char* lastSource = static_cast<const char*>(source) + size - 1;
  // The direction flag must be cleared again, since the other string instructions here count on
  // moving upwards.
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(last), "+S"(lastSource), "+c"(size) : : "memory");
  return result;
}

void* memset(void* target, int value, std::size_t size) {
  void* result = target;
  // Only the low byte of value is stored, as stosb writes AL.
  asm volatile("rep stosb" : "+D"(target), "+c"(size) : "a"(value) : "memory");
  return result;
}

int memcmp(const void* left, const void* right, std::size_t size) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"

void* FindByte(const void* data, int value, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    // Both sides are compared as unsigned bytes, so a value of -1 finds 0xFF.
    if (bytes[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(bytes + i);
  }
  return nullptr;
}

extern "C" {

std::size_t strlen(const char* text) {
  std::size_t size = 0;
  while (text[size] != '\0') ++size;
  return size;
}

std::size_t strnlen(const char* text, std::size_t limit) {
  std::size_t size = 0;
  while (size < limit && text[size] != '\0') ++size;
  return size;
}

int strcmp(const char* left, const char* right) {
  const auto* a = reinterpret_cast<const unsigned char*>(left);
  const auto* b = reinterpret_cast<const unsigned char*>(right);
  while (*a != 0 && *a == *b) ++a, ++b;
  // The loop stops at the first difference or at a shared end. For "AB" and "ABC" it compares 0
  // with 'C' and gives -1.
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

int strncmp(const char* left, const char* right, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto a = static_cast<unsigned char>(left[i]);
    const auto b = static_cast<unsigned char>(right[i]);
    if (a != b) return a < b ? -1 : 1;
    // Both strings end here, so nothing past their terminators is read.
    if (a == 0) break;
  }
  return 0;
}

}  // extern "C"

char* FindChar(const char* text, int c) {
  for (;; ++text) {
    // Testing for a match before the end lets a search for '\0' return the terminator's position.
    if (*text == static_cast<char>(c)) return const_cast<char*>(text);
    if (*text == '\0') return nullptr;
  }
}

char* FindLastChar(const char* text, int c) {
  const char* found = nullptr;
  for (;; ++text) {
    if (*text == static_cast<char>(c)) found = text;
    if (*text == '\0') return const_cast<char*>(found);
  }
}

extern "C" {

char* strcpy(char* target, const char* source) {
  return static_cast<char*>(memcpy(target, source, strlen(source) + 1));
}

char* strncpy(char* target, const char* source, std::size_t size) {
  std::size_t i = 0;
  for (; i < size && source[i] != '\0'; ++i) target[i] = source[i];
  // A short source is padded with zeros to the full size, but one of size or more characters
  // leaves the target unterminated.
  for (; i < size; ++i) target[i] = '\0';
  return target;
}

char* strcat(char* target, const char* source) {
  strcpy(target + strlen(target), source);
  return target;
}

}  // extern "C"

char* FindText(const char* text, const char* part) {
  const std::size_t size = strlen(part);
  for (; *text != '\0'; ++text) {
    if (strncmp(text, part, size) == 0) return const_cast<char*>(text);
  }
  // Reached with an empty part only when text is empty too; otherwise the first comparison of zero
  // characters has already matched.
  return size == 0 ? const_cast<char*>(text) : nullptr;
}

extern "C" {

char* strdup(const char* text) {
  const std::size_t size = strlen(text) + 1;
  // The caller owns the copy and releases it with free.
  char* copy = static_cast<char*>(std::malloc(size));
  return copy != nullptr ? static_cast<char*>(memcpy(copy, text, size)) : nullptr;
}

}  // extern "C"

#pragma once
// Names as DOS takes them: 8.3 components, "\" or "/" between them, a drive letter in
// front; the system upper-cases them itself. Pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The longest name an int 21h call takes, its closing NUL included.
inline constexpr std::size_t kDosNameBuffer = 128;

// The current directory as the prompts show it: the drive (0 is A), ":\", and the path
// int 21h AH=47h gives, which has neither drive nor leading separator.
std::string DirectoryText(int drive, std::string_view path);

bool IsDosSeparator(char c);
// Where the last component of a name begins: after its last separator, or after a
// drive letter's colon.
std::size_t LastDosComponentStart(std::string_view name);
bool HasDosWildcards(std::string_view component);
// Runs of separators after the first character made one: the screens join "C:\\" and
// "\\UPDATE.DAT" as they are, and DOS finds no path with an empty component.
std::string CollapseSeparators(std::string_view name);
// Whether `name` can go to an int 21h call at all: not empty, no NUL, short enough.
bool FitsDosCall(std::string_view name);

// The canonical name int 21h AH=60h gives a device ("C:/CON"): DOS marks it with a
// forward slash, which it never puts in the name of a file.
bool IsDeviceTrueName(std::string_view canonical);

// A temporary file's 8.3 name, "~CU" and five letters or digits drawn from `seed`,
// with the extension ".TMP"; successive calls differ. The caller's create-new call,
// not the tag, makes it unique.
std::string DosTemporaryName(std::uint64_t seed);
// Exactly the names DosTemporaryName makes, as a search lists them (upper case).
bool IsDosTemporaryName(std::string_view name);
// A search pattern that finds them all, and some others.
inline constexpr std::string_view kDosTemporaryPattern = "~CU?????.TMP";

}  // namespace updater

/*
 * Answers the program's file questions through int 21h: searches for ordinary files, the current
 * directory, canonical names, and opening files to read or write. A search runs in its own
 * transfer area and hands each entry to a callback, which decides when to stop. Each input file
 * puts its canonical name in a list shared with the file system and takes it out when closed; that
 * list goes along when an output file is created. The two yes-or-no searches turn a Failure into
 * false, while the other operations let it through.
 */
#include "dos_file_system.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "device_info.h"
#include "dos_calls.h"
#include "dos_errors.h"
#include "dos_output_file.h"
#include "dos_paths.h"
#include "failure.h"

namespace updater {

namespace {

// Hidden, system, volume label, directory; and the mark DOS gives a device it lists.
constexpr std::uint8_t kNeverListed = 0x02 | 0x04 | 0x08 | 0x10 | 0x40;
constexpr std::uint8_t kDirectoryAttribute = 0x10;
constexpr std::size_t kFoundAttribute = 0x15;
constexpr std::size_t kFoundName = 0x1E;
// Room for an 8.3 name with its dot and NUL: 8 + 1 + 3 + 1. The offsets above count from the start
// of the transfer area.
constexpr std::size_t kFoundNameSize = 13;
// Transfers stay well inside the 64 KB a far pointer reaches.
constexpr std::size_t kMaxTransfer = 0x8000;

// The disk transfer area of a search, the program's own while the search runs, so the
// command tail in the default one stays as it was.
class SearchArea {
 public:
  // The old address must be fetched before the new one is set, since the destructor puts it back.
  // Searches can therefore nest: an inner one restores the outer one's area when it ends.
  SearchArea() {
    dos::RealModeRegisters get;
    get.eax = 0x2F00;
    const dos::RealModeRegisters found = CallDos(get).registers;
    previous_ = {found.es, Low16(found.ebx)};
    dos::RealModeRegisters set;
    set.eax = 0x1A00;
    PointDsDx(set, area_);
    CallDos(set);
  }
  ~SearchArea() {
    dos::RealModeRegisters set;
    set.eax = 0x1A00;
    set.ds = previous_.segment;
    set.edx = previous_.offset;
    CallDos(set);
  }
  SearchArea(const SearchArea&) = delete;
  SearchArea& operator=(const SearchArea&) = delete;

  std::uint8_t FoundAttribute() const { return area_[kFoundAttribute]; }
  // The view points into the transfer area, so it holds only until the next search call overwrites
  // it; a callback that wants to keep the name must copy it.
  std::string_view FoundName() const {
    const char* name = reinterpret_cast<const char*>(&area_[kFoundName]);
    return std::string_view(name, strnlen(name, kFoundNameSize));
  }

 private:
  std::uint8_t area_[128] = {};
  dos::FarPointer previous_{};
};

// Attribute 0 asks for ordinary files, yet a redirector may list more: the attribute
// found decides.
bool MatchesOrdinaryFile(std::string_view pattern) {
  // Read-only (0x01) and archive (0x20) are not in the mask, so a file with 0x21 passes, while a
  // directory with 0x10 does not.
  return SearchFiles(pattern, [](std::string_view, std::uint8_t attributes) {
    return (attributes & kNeverListed) == 0;
  });
}

bool IsDirectory(const DosName& name) {
  dos::RealModeRegisters get;
  get.eax = 0x4300;
  PointDsDx(get, name.text);
  const DosResult result = CallDos(get);
  return !result.failed && (Low16(result.registers.ecx) & kDirectoryAttribute) != 0;
}

void CloseHandle(std::uint16_t handle) {
  dos::RealModeRegisters close;
  close.eax = 0x3E00;
  close.ebx = handle;
  CallDos(close);
}

// Owns the handle and one entry in the list of open names. Holding the list by shared_ptr lets the
// file outlive the DosFileSystem that opened it.
class DosInputFile : public InputFile {
 public:
  DosInputFile(std::uint16_t handle, std::string canonical,
               std::shared_ptr<std::vector<std::string>> openInputs)
      : handle_(handle), canonical_(std::move(canonical)), openInputs_(std::move(openInputs)) {
    openInputs_->push_back(canonical_);
  }
  ~DosInputFile() override {
    CloseHandle(handle_);
    // Only one entry goes: a file opened twice is listed twice, and its name stays until the
    // second one is closed.
    const auto at = std::find(openInputs_->begin(), openInputs_->end(), canonical_);
    if (at != openInputs_->end()) openInputs_->erase(at);
  }
  DosInputFile(const DosInputFile&) = delete;
  DosInputFile& operator=(const DosInputFile&) = delete;

  std::size_t Read(char* buffer, std::size_t size) override {
    dos::RealModeRegisters read;
    read.eax = 0x3F00;
    read.ebx = handle_;
    // One call may read less than was asked: a request for 100000 bytes becomes 32768. Callers
    // have to go on by the count returned, which is 0 at the end of the file.
    read.ecx = static_cast<std::uint32_t>(std::min(size, kMaxTransfer));
    PointDsDx(read, buffer);
    return Low16(CallDosOrFail(read).eax);
  }

  // Where the end is, from where reading stands, and back there.
  std::uint64_t Length() override {
    const std::uint32_t here = Seek(1, 0);
    const std::uint32_t end = Seek(2, 0);
    Seek(0, here);
    return end;
  }

 private:
  // `from` is the origin DOS takes in AL: 0 the start, 1 the current position, 2 the end. The
  // offset is split over CX and DX, so 0x12345 goes as 1 and 0x2345, and the new position comes
  // back in DX:AX the same way.
  std::uint32_t Seek(std::uint8_t from, std::uint32_t offset) {
    dos::RealModeRegisters seek;
    seek.eax = 0x4200u | from;
    seek.ebx = handle_;
    seek.ecx = offset >> 16;
    seek.edx = offset & 0xFFFF;
    const dos::RealModeRegisters at = CallDosOrFail(seek);
    return (std::uint32_t{Low16(at.edx)} << 16) | Low16(at.eax);
  }

  std::uint16_t handle_;
  std::string canonical_;
  std::shared_ptr<std::vector<std::string>> openInputs_;
};

}  // namespace

bool SearchFiles(std::string_view pattern,
                 const std::function<bool(std::string_view, std::uint8_t)>& found) {
  const DosName name(pattern);
  const std::string_view text(name.text);
  // With an empty last component there is nothing to match, so DOS is not asked.
  if (LastDosComponentStart(text) == text.size()) return false;
  // Must be set up before the first call and live until the last, because DOS keeps the state of
  // the search in this area between calls. Its destructor also runs when the callback throws.
  SearchArea area;
  dos::RealModeRegisters first;
  first.eax = 0x4E00;
  first.ecx = 0;
  PointDsDx(first, name.text);
  for (DosResult result = CallDos(first); !result.failed;) {
    if (found(area.FoundName(), area.FoundAttribute())) return true;
    dos::RealModeRegisters next;
    next.eax = 0x4F00;
    result = CallDos(next);
  }
  return false;
}

std::string TrueName(std::string_view name) {
  const DosName given(name);
  char canonical[kDosNameBuffer] = {};
  dos::RealModeRegisters truename;
  truename.eax = 0x6000;
  PointDsSi(truename, given.text);
  PointEsDi(truename, canonical);
  CallDosOrFail(truename);
  // Guarantees an end for the conversion to a string, whatever the call wrote.
  canonical[kDosNameBuffer - 1] = '\0';
  return canonical;
}

DosFileSystem::DosFileSystem(NameStyle names)
    : names_(names), openInputs_(std::make_shared<std::vector<std::string>>()) {}

bool DosFileSystem::HoldsOrdinaryFile(std::string_view directory) {
  try {
    return MatchesOrdinaryFile(JoinName(directory, "*.*"));
  } catch (const Failure&) {
    return false;
  }
}

std::string DosFileSystem::CurrentDirectory() {
  dos::RealModeRegisters drive;
  drive.eax = 0x1900;
  // This call counts drives from 0, so C is 2. The path fetched below has neither drive nor
  // leading backslash, which is why DirectoryText gets both parts.
  const int current = Low8(CallDosOrFail(drive).eax);
  char path[64] = {};
  dos::RealModeRegisters directory;
  directory.eax = 0x4700;
  directory.edx = 0;  // the current drive
  PointDsSi(directory, path);
  CallDosOrFail(directory);
  path[sizeof path - 1] = '\0';
  return DirectoryText(current, path);
}

bool DosFileSystem::HasOrdinaryFile(std::string_view pattern) {
  // A name given on a command line is a name, never a pattern.
  if (names_ == NameStyle::kHost &&
      HasDosWildcards(pattern.substr(LastDosComponentStart(pattern)))) {
    return false;
  }
  try {
    return MatchesOrdinaryFile(pattern);
  } catch (const Failure&) {
    // A name that cannot go to DOS counts as no match, not as an error.
    return false;
  }
}

// A directory refuses to open with "access denied", which says nothing of what it is.
std::unique_ptr<InputFile> DosFileSystem::OpenInput(std::string_view name) {
  const DosName given(name);
  if (HasDosWildcards(name.substr(LastDosComponentStart(name)))) throw Failure(kBadFileName);
  dos::RealModeRegisters open;
  open.eax = 0x3D00;
  PointDsDx(open, given.text);
  const DosResult opened = CallDos(open);
  if (opened.failed) {
    if (opened.error == dos_error::kAccessDenied && IsDirectory(given)) throw Failure(kAccessError);
    FailWithDosError(opened.error);
  }
  const std::uint16_t handle = Low16(opened.registers.eax);
  std::uint16_t info = 0;
  std::string canonical;
  // No object owns the handle yet, so a failure in these checks has to close it before the
  // exception goes on.
  try {
    // DOS opens device names such as CON like files, and only the handle's information word tells
    // them apart.
    if (!DeviceInfo(handle, info) || IsDevice(info)) throw Failure(kAccessError);
    canonical = TrueName(name);
  } catch (...) {
    CloseHandle(handle);
    throw;
  }
  return std::make_unique<DosInputFile>(handle, std::move(canonical), openInputs_);
}

// DOS keeps no owners or rights, so the original has nothing to hand on.
std::unique_ptr<OutputFile> DosFileSystem::OpenOutput(std::string_view name,
                                                      const InputFile* /*original*/) {
  if (HasDosWildcards(name.substr(LastDosComponentStart(name)))) throw Failure(kBadFileName);
  return CreateDosOutputFile(name, *openInputs_);
}

}  // namespace updater

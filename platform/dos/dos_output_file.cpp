#include "dos_output_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "bios_timer.h"
#include "dos_calls.h"
#include "dos_errors.h"
#include "dos_file_system.h"
#include "dos_paths.h"
#include "emergency_cleanup.h"
#include "failure.h"

namespace updater {

namespace {

constexpr int kTemporaryAttempts = 100;
constexpr std::size_t kMaxTransfer = 0x8000;
constexpr std::uint16_t kReadOnly = 0x01;
constexpr std::uint16_t kNeverReplaced = 0x08 | 0x10;  // a volume label, a directory
// Read-only, hidden, system: nothing this program makes.
constexpr std::uint8_t kNeverALeftover = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x40;

// The temporary file of the new file being written, for the clean-ups of a break or
// a fatal end; the flow writes one new file at a time.
struct Unfinished {
  bool set = false;
  bool open = false;
  std::uint16_t handle = 0;
  char name[kDosNameBuffer] = {};
};
Unfinished unfinished;

void Close(std::uint16_t handle) noexcept {
  dos::RealModeRegisters close;
  close.eax = 0x3E00;
  close.ebx = handle;
  CallDos(close);
}

DosResult Delete(const char* name) noexcept {
  dos::RealModeRegisters remove;
  remove.eax = 0x4100;
  PointDsDx(remove, name);
  return CallDos(remove);
}

void RemoveUnfinished() noexcept {
  if (!unfinished.set) return;
  unfinished.set = false;
  if (unfinished.open) Close(unfinished.handle);
  unfinished.open = false;
  Delete(unfinished.name);
}

// The attributes of `name`, or none when there is no such file.
std::optional<std::uint16_t> ExistingAttributes(const DosName& name) {
  dos::RealModeRegisters get;
  get.eax = 0x4300;
  PointDsDx(get, name.text);
  const DosResult result = CallDos(get);
  if (!result.failed) return Low16(result.registers.ecx);
  if (result.error == dos_error::kFileNotFound) return std::nullopt;
  FailWithDosError(result.error);
}

std::uint64_t Seed() {
  const std::uint32_t low = dos::PeekWord(kBiosTickCount);
  const std::uint32_t high = dos::PeekWord(kBiosTickCount + 2);
  return (std::uint64_t{high} << 16) | low;
}

// DOS runs one program at a time, so a temporary file found here was left by a run
// that a reset or a power cut ended. One that another machine writes on a network drive is
// open there, and the sharing rules refuse its removal.
void RemoveLeftovers(const std::string& directory) {
  std::vector<std::string> leftovers;
  try {
    SearchFiles(directory + std::string(kDosTemporaryPattern),
                [&](std::string_view name, std::uint8_t attributes) {
                  if (IsDosTemporaryName(name) && (attributes & kNeverALeftover) == 0) {
                    leftovers.push_back(directory + std::string(name));
                  }
                  return false;
                });
  } catch (const Failure&) {
    return;  // a directory that cannot be searched keeps what it holds
  }
  for (const std::string& name : leftovers) Delete(DosName(name).text);
}

// A new, empty file of a fresh temporary name in `directory` (ending in its separator);
// the create-new call refuses a name in use, so nothing of anyone's is emptied.
std::uint16_t CreateTemporary(const std::string& directory, std::string& name) {
  RemoveLeftovers(directory);
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    name = directory + DosTemporaryName(Seed());
    const DosName temporary(name);
    dos::RealModeRegisters create;
    create.eax = 0x5B00;
    create.ecx = 0;
    PointDsDx(create, temporary.text);
    const DosResult created = CallDos(create);
    if (!created.failed) return Low16(created.registers.eax);
    if (created.error != dos_error::kFileExists) FailWithDosError(created.error);
  }
  FailWithDosError(dos_error::kFileExists);
}

class DosOutputFile : public OutputFile {
 public:
  DosOutputFile(std::uint16_t handle, const std::string& temporary, std::string target,
                bool replaces)
      : handle_(handle), temporary_(temporary), target_(std::move(target)), replaces_(replaces) {
    unfinished.handle = handle;
    std::memcpy(unfinished.name, temporary_.text, sizeof unfinished.name);
    unfinished.open = true;
    unfinished.set = true;
  }
  // Without Commit the target keeps whatever it held, and the temporary file goes.
  ~DosOutputFile() override {
    if (!done_) RemoveUnfinished();
  }
  DosOutputFile(const DosOutputFile&) = delete;
  DosOutputFile& operator=(const DosOutputFile&) = delete;

  // A write of no bytes would cut the file there, so none is made. A write that fails
  // breaks the file as a failed Commit does: part of it may be on the disk.
  void Write(const char* data, std::size_t size) override {
    if (broken_) throw Failure(kAccessError);
    broken_ = true;
    while (size > 0) {
      const std::size_t chunk = std::min(size, kMaxTransfer);
      dos::RealModeRegisters write;
      write.eax = 0x4000;
      write.ebx = handle_;
      write.ecx = static_cast<std::uint32_t>(chunk);
      PointDsDx(write, data);
      const std::size_t written = Low16(CallDosOrFail(write).eax);
      if (written < chunk) throw Failure(kDiskFull);
      data += chunk;
      size -= chunk;
    }
    broken_ = false;
  }

  // A failed Commit leaves the file unusable: nothing tells which bytes reached the disk.
  void Commit() override {
    if (done_) return;
    if (broken_) throw Failure(kAccessError);
    broken_ = true;
    // Before DOS 3.3 there is no commit call; the close below writes everything then.
    dos::RealModeRegisters commit;
    commit.eax = 0x6800;
    commit.ebx = handle_;
    const DosResult committed = CallDos(commit);
    if (committed.failed && committed.error != dos_error::kInvalidFunction) {
      FailWithDosError(committed.error);
    }
    dos::RealModeRegisters close;
    close.eax = 0x3E00;
    close.ebx = handle_;
    unfinished.open = false;
    CallDosOrFail(close);
    if (replaces_) {
      const DosResult removed = Delete(target_.text);
      if (removed.failed && removed.error != dos_error::kFileNotFound) {
        FailWithDosError(removed.error);
      }
    }
    dos::RealModeRegisters rename;
    rename.eax = 0x5600;
    PointDsDx(rename, temporary_.text);
    PointEsDi(rename, target_.text);
    CallDosOrFail(rename);
    unfinished.set = false;
    done_ = true;
  }

 private:
  std::uint16_t handle_;
  DosName temporary_;
  DosName target_;
  bool replaces_;
  bool broken_ = false;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<OutputFile> CreateDosOutputFile(std::string_view name,
                                                const std::vector<std::string>& reading) {
  const std::string target = TrueName(name);
  if (IsDeviceTrueName(target)) throw Failure(kAccessError);
  if (std::find(reading.begin(), reading.end(), target) != reading.end()) {
    throw Failure(kFileAlreadyOpen);
  }
  const DosName targetName(target);
  const std::optional<std::uint16_t> attributes = ExistingAttributes(targetName);
  if (attributes && (*attributes & (kReadOnly | kNeverReplaced))) throw Failure(kAccessError);
  AddEmergencyCleanup(RemoveUnfinished);
  std::string temporary;
  const std::uint16_t handle =
      CreateTemporary(target.substr(0, LastDosComponentStart(target)), temporary);
  return std::make_unique<DosOutputFile>(handle, temporary, target, attributes.has_value());
}

}  // namespace updater

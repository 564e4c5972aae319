/*
 * Answers DOS and BIOS calls for tests out of ordinary memory, behind the functions of namespace
 * dos. CallInterrupt picks Dos21, Video or Keyboard by interrupt number, and these read their
 * arguments from the registers and put results and flags back there. Buffers travel through ToFar,
 * which files an object under a made-up segment that At later looks up. Open handles, the current
 * search, a pending break and a critical error are globals beside the FakeDos object, so ResetDos
 * has to run before any other call. Interrupts and functions that are not faked throw
 * std::logic_error.
 */
#include "fake_dos_machine.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "dos_names.h"
#include "machine.h"

namespace updater::testing {

namespace {

FakeDos* machine = nullptr;
// The index is the segment: a far pointer with segment 3 means the fourth object here, not linear
// address 0x30.
std::vector<const void*> farObjects;
bool breakPending = false;
// -1 means none, which leaves 0 free to be a real code.
int criticalError = -1;

// Holds the name and not the bytes, so two handles on one file see the same contents but keep
// their own positions.
struct OpenFile {
  std::string name;  // empty for the console
  std::size_t position = 0;
  bool device = false;
};
std::map<std::uint16_t, OpenFile> handles;
// ResetDos does not set this back, so handle numbers go on rising from one test to the next.
std::uint16_t nextHandle = 5;

// Filled completely by FindFirst, so files deleted between two steps of a search do not disturb
// it.
struct Search {
  std::vector<std::pair<std::string, std::uint8_t>> found;
  std::size_t next = 0;
};
Search search;
// FindFrom writes its results through this address, so function 0x1A must have set it to a live
// buffer first.
dos::FarPointer dta{};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Expects upper case. The extension does not count: "NUL.TXT" is a device name as much as "NUL".
bool IsDeviceName(const std::string& component) {
  const std::string stem = component.substr(0, component.find('.'));
  return stem == "CON" || stem == "NUL" || stem == "PRN" || stem == "AUX";
}

// Expects a canonical path. The backslash of the root sits at index 2 and is kept: "C:\A.TXT"
// gives "C:\", while "C:\GAMES\A.TXT" gives "C:\GAMES". The root is its own parent.
std::string Parent(const std::string& path) {
  const std::size_t at = path.rfind('\\');
  return at <= 2 ? "C:\\" : path.substr(0, at);
}

std::string LastOf(const std::string& path) {
  return path.substr(path.rfind('\\') + 1);
}

// Offsets count from the start of the object and only their low 16 bits matter, as in a real-mode
// register. The const that ToFar took on is cast away because calls such as Read write here, so
// their buffers must be writable objects.
std::uint8_t* At(std::uint16_t segment, std::uint32_t offset) {
  if (segment >= farObjects.size()) throw std::logic_error("unknown real-mode address");
  return const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(farObjects[segment])) +
         (offset & 0xFFFF);
}

std::string TextAt(std::uint16_t segment, std::uint32_t offset) {
  return reinterpret_cast<const char*>(At(segment, offset));
}

std::uint8_t Ah(const dos::RealModeRegisters& r) {
  return static_cast<std::uint8_t>(r.eax >> 8);
}
std::uint8_t Al(const dos::RealModeRegisters& r) {
  return static_cast<std::uint8_t>(r.eax);
}

void Succeed(dos::RealModeRegisters& r) {
  r.flags = static_cast<std::uint16_t>(r.flags & ~dos::kCarryFlag);
}
// Overwrites all of eax with the error, so a caller sees either a result or an error code, told
// apart by carry.
void Fail(dos::RealModeRegisters& r, int error) {
  r.flags |= dos::kCarryFlag;
  r.eax = static_cast<std::uint32_t>(error);
}
// A critical error answered with Fail: the call fails with 83, the code waits aside.
void FailCritically(dos::RealModeRegisters& r, int code) {
  criticalError = code;
  Fail(r, 83);
}

bool DirectoryExists(const std::string& path) {
  return machine->directories.count(path) != 0;
}

void FindFrom(dos::RealModeRegisters& r) {
  // Reached on the first step only with a non-empty list, so 18 marks the end of a search that did
  // find something, or a next without a search.
  if (search.next >= search.found.size()) return Fail(r, 18);
  const auto& [name, attributes] = search.found[search.next++];
  std::uint8_t* area = At(dta.segment, dta.offset);
  area[0x15] = attributes;
  // Clears 13 bytes and copies at most 12, so the name always ends in a zero byte: "README.TXT"
  // fills 10 and leaves 3 zeros.
  std::memset(area + 0x1E, 0, 13);
  std::memcpy(area + 0x1E, name.data(), std::min<std::size_t>(name.size(), 12));
  Succeed(r);
}

void FindFirst(dos::RealModeRegisters& r) {
  const std::string pattern = machine->Canonical(TextAt(r.ds, r.edx));
  const std::string directory = Parent(pattern);
  if (!DirectoryExists(directory)) return Fail(r, 3);
  const std::string last = LastOf(pattern);
  // This switch of the test decides whether special entries are listed; the attribute mask in cx
  // is not read.
  const bool wanted = machine->listsEverything;
  // From here the former search is gone, even if this one finds nothing; a missing directory
  // returns earlier and leaves it in place.
  search = {};
  for (const auto& [name, file] : machine->files) {
    if (Parent(name) != directory || !MatchesDosPattern(last, LastOf(name))) continue;
    // Files with any of the bits 0x02, 0x04 or 0x10 appear only when everything is listed.
    if ((file.attributes & 0x16) && !wanted) continue;
    search.found.emplace_back(LastOf(name), file.attributes);
  }
  for (const std::string& name : machine->directories) {
    // The root has to be left out by name, since Parent gives the root for itself as well.
    if (name != "C:\\" && Parent(name) == directory && MatchesDosPattern(last, LastOf(name)) && wanted) {
      search.found.emplace_back(LastOf(name), 0x10);
    }
  }
  if (wanted && IsDeviceName(last)) search.found.emplace_back(last, 0x40);
  if (search.found.empty()) return Fail(r, 2);
  FindFrom(r);
}

void Open(dos::RealModeRegisters& r) {
  const std::string name = machine->Canonical(TextAt(r.ds, r.edx));
  OpenFile file;
  // Canonical puts a slash at index 2 for devices only; other paths have a backslash there.
  if (name[2] == '/') {
    file.device = true;
  } else if (DirectoryExists(name)) {
    return Fail(r, 5);
  } else if (!DirectoryExists(Parent(name))) {
    return Fail(r, 3);
  } else if (machine->files.count(name) == 0) {
    return Fail(r, 2);
  }
  file.name = name;
  handles[nextHandle] = file;
  r.eax = nextHandle++;
  Succeed(r);
}

void Create(dos::RealModeRegisters& r) {
  const std::string name = machine->Canonical(TextAt(r.ds, r.edx));
  if (!DirectoryExists(Parent(name))) return Fail(r, 3);
  if (machine->files.count(name) || DirectoryExists(name)) return Fail(r, 80);
  // Comes before the entry is made, so a critical error leaves no file behind.
  if (machine->criticalOnWrite >= 0) return FailCritically(r, machine->criticalOnWrite);
  machine->files[name] = FakeFile{"", static_cast<std::uint8_t>(r.ecx & 0xFF)};
  handles[nextHandle] = OpenFile{name, 0, false};
  r.eax = nextHandle++;
  Succeed(r);
}

// On an unknown handle the registers already hold error 6, so callers just return. The pointer
// stays good until that handle is closed, because std::map does not move its elements.
OpenFile* Handle(dos::RealModeRegisters& r) {
  const auto at = handles.find(static_cast<std::uint16_t>(r.ebx));
  if (at == handles.end()) {
    Fail(r, 6);
    return nullptr;
  }
  return &at->second;
}

void Read(dos::RealModeRegisters& r) {
  OpenFile* file = Handle(r);
  if (file == nullptr) return;
  const std::string& bytes = machine->files.at(file->name).bytes;
  // With 10 bytes in the file and the position at 8, a request for 512 yields 2, and the next one
  // yields 0, which tells the reader that the file has ended.
  const std::size_t count = std::min<std::size_t>(r.ecx & 0xFFFF, bytes.size() - file->position);
  std::memcpy(At(r.ds, r.edx), bytes.data() + file->position, count);
  file->position += count;
  r.eax = static_cast<std::uint32_t>(count);
  Succeed(r);
}

void Write(dos::RealModeRegisters& r) {
  OpenFile* file = Handle(r);
  if (file == nullptr) return;
  // Output to a device is dropped but reported as fully written, before free space or critical
  // errors are looked at.
  if (file->device) {
    r.eax = r.ecx & 0xFFFF;
    return Succeed(r);
  }
  if (machine->criticalOnWrite >= 0) return FailCritically(r, machine->criticalOnWrite);
  std::string& bytes = machine->files.at(file->name).bytes;
  std::size_t count = r.ecx & 0xFFFF;
  if (count == 0) {
    bytes.resize(file->position);  // a write of nothing cuts the file
  }
  // A negative freeBytes means no limit. With 100 left, a write of 512 stores 100 and succeeds
  // with 100 in eax, so a full disk shows as a short count and not as carry. Overwriting old bytes
  // uses up space too.
  if (machine->freeBytes >= 0) {
    count = std::min<std::size_t>(count, static_cast<std::size_t>(machine->freeBytes));
    machine->freeBytes -= static_cast<long long>(count);
  }
  if (bytes.size() < file->position + count) bytes.resize(file->position + count);
  std::memcpy(bytes.data() + file->position, At(r.ds, r.edx), count);
  file->position += count;
  r.eax = static_cast<std::uint32_t>(count);
  Succeed(r);
}

void Seek(dos::RealModeRegisters& r) {
  OpenFile* file = Handle(r);
  if (file == nullptr) return;
  const std::size_t size = machine->files.at(file->name).bytes.size();
  // The offset is split over two registers: cx = 1 and dx = 2 make 65538. The new position goes
  // back split the same way, low half in eax and high half in edx.
  const std::size_t offset = ((r.ecx & 0xFFFF) << 16) | (r.edx & 0xFFFF);
  const std::size_t base = Al(r) == 0 ? 0 : Al(r) == 1 ? file->position : size;
  file->position = base + offset;
  r.eax = file->position & 0xFFFF;
  r.edx = static_cast<std::uint32_t>(file->position >> 16);
  Succeed(r);
}

void Attributes(dos::RealModeRegisters& r) {
  const std::string name = machine->Canonical(TextAt(r.ds, r.edx));
  if (DirectoryExists(name)) {
    r.ecx = 0x10;
    return Succeed(r);
  }
  if (!DirectoryExists(Parent(name))) return Fail(r, 3);
  const auto at = machine->files.find(name);
  if (at == machine->files.end()) return Fail(r, 2);
  r.ecx = at->second.attributes;
  Succeed(r);
}

void Delete(dos::RealModeRegisters& r) {
  const std::string name = machine->Canonical(TextAt(r.ds, r.edx));
  const auto at = machine->files.find(name);
  if (at == machine->files.end()) return Fail(r, 2);
  // Bit 0x01 protects a file from deletion, and this refusal wins over a critical error.
  if (at->second.attributes & 0x01) return Fail(r, 5);
  if (machine->criticalOnWrite >= 0) return FailCritically(r, machine->criticalOnWrite);
  machine->files.erase(at);
  Succeed(r);
}

void Rename(dos::RealModeRegisters& r) {
  const std::string from = machine->Canonical(TextAt(r.ds, r.edx));
  const std::string to = machine->Canonical(TextAt(r.es, r.edi));
  const auto at = machine->files.find(from);
  if (at == machine->files.end()) return Fail(r, 2);
  // This also refuses renaming a file to its own name, which would otherwise erase it below.
  if (machine->files.count(to) || DirectoryExists(to)) return Fail(r, 5);
  machine->files[to] = at->second;
  machine->files.erase(from);
  Succeed(r);
}

void Dos21(dos::RealModeRegisters& r) {
  switch (Ah(r)) {
    case 0x19:
      r.eax = (r.eax & 0xFF00) | 2;
      return;
    case 0x1A:
      dta = {r.ds, static_cast<std::uint16_t>(r.edx)};
      return;
    case 0x2F:
      r.es = dta.segment;
      r.ebx = dta.offset;
      return;
    case 0x3C:
    // Both create functions refuse a name that exists, with error 80; neither empties the old
    // file.
    case 0x5B:
      return Create(r);
    case 0x3D:
      return Open(r);
    case 0x3E:
      // Handles 0 to 2 are not in the table, so closing one of them fails with 6.
      if (Handle(r) == nullptr) return;
      handles.erase(static_cast<std::uint16_t>(r.ebx));
      return Succeed(r);
    case 0x3F:
      return Read(r);
    case 0x40:
      return Write(r);
    case 0x41:
      return Delete(r);
    case 0x42:
      return Seek(r);
    case 0x43:
      return Attributes(r);
    case 0x44: {
      const std::uint16_t handle = static_cast<std::uint16_t>(r.ebx);
      // The standard handles are answered without the table. Bit 7 is set in 0x80D3 for a device
      // and clear in 0x0002 for a file.
      if (handle <= 2) {
        const bool redirected = handle == 0 && machine->inputRedirected;
        r.edx = redirected ? 0x0002 : 0x80D3;
        return Succeed(r);
      }
      const OpenFile* file = Handle(r);
      if (file == nullptr) return;
      r.edx = file->device ? 0x80D3 : 0x0002;
      return Succeed(r);
    }
    case 0x47: {
      // Drops the leading "C:\", so "C:\GAMES" is returned as "GAMES" and the root as an empty
      // string.
      const std::string path = machine->currentDirectory.substr(3);
      std::memcpy(At(r.ds, r.esi), path.c_str(), path.size() + 1);
      return Succeed(r);
    }
    case 0x4E:
      return FindFirst(r);
    case 0x4F:
      return FindFrom(r);
    case 0x56:
      return Rename(r);
    case 0x60: {
      const std::string name = machine->Canonical(TextAt(r.ds, r.esi));
      std::memcpy(At(r.es, r.edi), name.c_str(), name.size() + 1);
      return Succeed(r);
    }
    case 0x68:
      if (!machine->hasCommit) return Fail(r, 1);
      // If Handle finds nothing it has filled in the failure, and the empty branch leaves that
      // untouched.
      return Handle(r) == nullptr ? void() : Succeed(r);
    default:
      throw std::logic_error("int 21h function not faked");
  }
}

void Video(dos::RealModeRegisters& r) {
  switch (Ah(r)) {
    case 0x00:
      // The top bit of the request is masked off, so 0x83 sets mode 3.
      machine->mode = Al(r) & 0x7F;
      machine->modesSet.push_back(machine->mode);
      machine->page = 0;
      // Code under test can read these bytes with PeekByte, so they have to change together with
      // the mode.
      machine->memory[0x463] = machine->mode == 7 ? 0xB4 : 0xD4;
      machine->memory[0x484] = 24;
      return;
    case 0x01:
      machine->cursorType = static_cast<std::uint16_t>(r.ecx);
      return;
    case 0x02:
      machine->cursorCell = static_cast<std::uint16_t>(r.edx);
      return;
    case 0x03:
      r.ecx = machine->cursorType;
      r.edx = machine->cursorCell;
      return;
    case 0x05:
      machine->page = Al(r);
      return;
    case 0x0E:
      if (Al(r) == 7) ++machine->bells;
      return;
    case 0x0F: {
      const bool graphics = machine->mode == 0x13;
      // Columns go in ah and the mode in al: mode 0x13 gives 0x2813, mode 3 gives 0x5003.
      r.eax = (static_cast<std::uint32_t>(graphics ? 40 : 80) << 8) | machine->mode;
      r.ebx = static_cast<std::uint32_t>(machine->page) << 8;
      return;
    }
    default:
      throw std::logic_error("int 10h function not faked");
  }
}

void Keyboard(dos::RealModeRegisters& r) {
  switch (Ah(r)) {
    case 0x00:
    case 0x10:
      // Throwing turns what would be an endless wait into a failed test.
      if (machine->keys.empty()) throw std::logic_error("waits for a key that never comes");
      r.eax = machine->keys.front();
      machine->keys.pop_front();
      return;
    case 0x01:
    case 0x11:
      // Looks at the next key without taking it; only functions 0x00 and 0x10 remove it.
      if (machine->keys.empty()) {
        r.flags |= dos::kZeroFlag;
      } else {
        r.flags = static_cast<std::uint16_t>(r.flags & ~dos::kZeroFlag);
        r.eax = machine->keys.front();
      }
      return;
    default:
      throw std::logic_error("int 16h function not faked");
  }
}

}  // namespace

// Gives the one spelling by which files and directories are looked up, so entries a test adds must
// have it too. From "C:\GAMES", "..\data\.\save.dat" becomes "C:\DATA\SAVE.DAT". Any drive letter
// is dropped and the path is taken to be on C.
std::string FakeDos::Canonical(const std::string& given) const {
  std::string name = Upper(given);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name.size() >= 2 && name[1] == ':') name = name.substr(2);
  std::string path = name.starts_with("\\") ? name : currentDirectory + "\\" + name;
  std::vector<std::string> parts;
  std::size_t start = 0;
  if (path.starts_with("C:")) start = 2;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      // Going up from the root stays at the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    // After the last part this lies one past the size, which ends the loop.
    start = end + 1;
  }
  // A device name hides the directories before it: "C:\GAMES\CON" becomes "C:/CON".
  if (!parts.empty() && IsDeviceName(parts.back())) return "C:/" + parts.back();
  std::string canonical = "C:";
  for (const std::string& part : parts) canonical += "\\" + part;
  return parts.empty() ? "C:\\" : canonical;
}

std::vector<std::string> FakeDos::Leftovers() const {
  std::vector<std::string> left;
  for (const auto& [name, file] : files) {
    const std::string last = LastOf(name);
    if (last.starts_with("~CU") && last.ends_with(".TMP")) left.push_back(name);
  }
  return left;
}

void LeaveCriticalError(int code) {
  criticalError = code;
}

// Counts what was opened or created and not yet closed, without the standard handles.
std::size_t OpenHandles() {
  return handles.size();
}

FakeDos& Dos() {
  return *machine;
}

// Destroys the former FakeDos, so references from Dos() and far pointers made earlier must not be
// used afterwards.
void ResetDos() {
  static FakeDos* previous = nullptr;
  delete previous;
  machine = previous = new FakeDos;
  machine->memory[0x463] = 0xD4;
  machine->memory[0x484] = 24;
  machine->memory[0x496] = 0x10;
  farObjects.clear();
  farObjects.push_back(machine->memory.data());  // segment 0: the first megabyte
  handles.clear();
  breakPending = false;
  criticalError = -1;
  search = {};
}

}  // namespace updater::testing

namespace dos {

using updater::testing::machine;

void CallInterrupt(std::uint8_t number, RealModeRegisters& registers) {
  // Kept now because the call may overwrite eax, and breakDuring needs to know which function was
  // asked for.
  const std::uint16_t ax = static_cast<std::uint16_t>(registers.eax);
  switch (number) {
    case 0x21:
      updater::testing::Dos21(registers);
      break;
    case 0x10:
      updater::testing::Video(registers);
      break;
    case 0x16:
      updater::testing::Keyboard(registers);
      break;
    case 0x15:
      if (!machine->hasWait) {
        registers.flags |= kCarryFlag;
        break;
      }
      // cx is the high half: cx = 1 with dx = 0x86A0 records a wait of 100000.
      machine->waits.push_back(((registers.ecx & 0xFFFF) << 16) | (registers.edx & 0xFFFF));
      registers.flags = static_cast<std::uint16_t>(registers.flags & ~kCarryFlag);
      break;
    case 0x28: {
      // Each idle call lets a tick pass.
      ++machine->idleCalls;
      std::uint32_t ticks = 0;
      std::memcpy(&ticks, &machine->memory[0x46C], 4);
      ++ticks;
      std::memcpy(&machine->memory[0x46C], &ticks, 4);
      break;
    }
    default:
      throw std::logic_error("interrupt not faked");
  }
  // Asked after the service has finished, so the break arrives with the call's effects already in
  // place.
  if (machine->breakDuring && machine->breakDuring(number, ax)) {
    updater::testing::breakPending = true;
  }
}

// Only the address is kept, so the object must outlive every use of the pointer.
FarPointer ToFar(const void* object) {
  auto& objects = updater::testing::farObjects;
  objects.push_back(object);
  return {static_cast<std::uint16_t>(objects.size() - 1), 0};
}

std::uint8_t PeekByte(std::uint32_t linear) {
  return machine->memory.at(linear);
}
std::uint16_t PeekWord(std::uint32_t linear) {
  return static_cast<std::uint16_t>(PeekByte(linear) | (PeekByte(linear + 1) << 8));
}
void PokeByte(std::uint32_t linear, std::uint8_t value) {
  machine->memory.at(linear) = value;
}
void PokeWord(std::uint32_t linear, std::uint16_t value) {
  PokeByte(linear, static_cast<std::uint8_t>(value));
  PokeByte(linear + 1, static_cast<std::uint8_t>(value >> 8));
}
void CopyToLinear(std::uint32_t linear, const void* source, std::size_t size) {
  // Asking at() for the last byte makes a block that runs past the end throw before anything is
  // copied; stepping back size - 1 then gives the start.
  std::memcpy(&machine->memory.at(linear + size - 1) - (size - 1), source, size);
}
void CopyFromLinear(void* target, std::uint32_t linear, std::size_t size) {
  std::memcpy(target, &machine->memory.at(linear + size - 1) - (size - 1), size);
}

std::uint16_t PspSegment() {
  return 0x1000;
}

// Clears the request as it is read, so several breaks before one call count as one.
bool TakeBreakRequest() {
  const bool pending = updater::testing::breakPending;
  updater::testing::breakPending = false;
  return pending;
}

int TakeCriticalError() {
  const int code = updater::testing::criticalError;
  updater::testing::criticalError = -1;
  return code;
}

void SetTextTranslation(std::FILE*, bool) {}

void ExitProcess(int status) {
  if (machine->onExit) machine->onExit(status);
  // Thrown so that control never returns to the caller, as with a real exit, while the test
  // process lives on.
  throw updater::testing::FakeExit{status};
}

}  // namespace dos

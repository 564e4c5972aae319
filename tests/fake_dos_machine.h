#pragma once
// A PC with DOS in memory for the tests of the DOS platform: the machine.h calls act on
// a drive C: of files held here, a text screen, a keyboard queue and the BIOS data
// area, as DOS and the BIOS document them. Real-mode addresses are handed out per
// object, so a call finds the very buffer the platform gave it.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace updater::testing {

struct FakeFile {
  std::string bytes;
  std::uint8_t attributes = 0x20;
};

struct FakeDos {
  // Drive C:, by canonical name ("C:\CORVAN\CORVAN.CFG"); the root is "C:\".
  std::map<std::string, FakeFile> files;
  std::set<std::string> directories{"C:\\"};
  std::string currentDirectory = "C:\\";
  // Bytes the disk still takes; negative: no limit.
  long long freeBytes = -1;
  // Every write or create on the disk fails as a critical error of this DOS code.
  int criticalOnWrite = -1;
  // Lists hidden and system files, directories and devices to any search, as some
  // network redirectors do.
  bool listsEverything = false;
  bool hasCommit = true;
  bool inputRedirected = false;

  // The screen: 0x463 and the rest of the BIOS data live in `memory`.
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x100000, 0);
  std::uint8_t mode = 3;
  std::uint8_t page = 0;
  std::uint16_t cursorType = 0x0607;
  std::uint16_t cursorCell = 0;  // DH row, DL column, of page 0
  int bells = 0;
  std::vector<std::uint8_t> modesSet;
  bool hasWait = true;               // int 15h AH=86h
  std::vector<std::uint32_t> waits;  // microseconds asked of it
  int idleCalls = 0;
  std::deque<std::uint16_t> keys;

  // A break arrives during the call for which this says true.
  std::function<bool(std::uint8_t number, std::uint16_t ax)> breakDuring;
  // What ExitProcess does; the default throws FakeExit.
  std::function<void(int status)> onExit;

  // Canonical form of `name` as TRUENAME gives it: devices as "C:/CON".
  std::string Canonical(const std::string& name) const;
  // Names of files left with the temporary pattern "~CU*.TMP".
  std::vector<std::string> Leftovers() const;
};

struct FakeExit {
  int status;
};

// A critical error of a call made elsewhere, not yet taken.
void LeaveCriticalError(int code);

// Handles DOS holds open, the console's three aside.
std::size_t OpenHandles();

// The one machine; Reset gives a fresh one, colour adapter, enhanced keyboard.
FakeDos& Dos();
void ResetDos();

}  // namespace updater::testing

#pragma once
// The console host on DOS: the model's cells go straight into text memory, the cursor
// and the bell through the video BIOS, keys through the keyboard BIOS. The screen mode
// and cursor found are given back on every way out, a break included; the closing lines
// stay on screen with the DOS cursor after them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bios_video.h"
#include "console.h"
#include "frame_pacer.h"
#include "host.h"

namespace updater {

class DosConsoleHost : public ConsoleHost {
 public:
  DosConsoleHost();
  ~DosConsoleHost() override;
  DosConsoleHost(const DosConsoleHost&) = delete;
  DosConsoleHost& operator=(const DosConsoleHost&) = delete;

  // Takes the screen: the 80x25 text mode (set if another mode is on), page 0. False,
  // with nothing changed, when another host holds it or no text mode can be set.
  bool Start();
  // Gives the screen back; safe to call more than once, and the destructor calls it.
  void Restore() noexcept;

  void Present(const ScreenState& screen, Urgency urgency) override;
  void Bell() override;
  std::optional<KeyPress> NextKey(KeyWait wait) override;
  bool MonochromeDisplay() override { return monochrome_; }
  bool NobodyCanAnswerKeys() override;
  void DiscardPendingKeys() override;
  void Pause(int milliseconds) override;
  void KeepAfterExit(const std::vector<std::string>& lines) override;

 private:
  static void RestoreForBreak() noexcept;
  bool Draw(const ScreenState& screen);
  bool KeyWaiting();
  std::uint16_t TakeKeyWord();

  bool active_ = false;
  bool monochrome_ = false;
  bool enhancedKeys_ = false;
  std::uint32_t textMemory_ = kColourTextMemory;
  // What was found, and whether it had to change.
  std::uint8_t foundMode_ = 0;
  std::uint8_t foundPage_ = 0;
  std::uint16_t foundCursorType_ = 0;
  bool modeChanged_ = false;
  bool pageChanged_ = false;
  // What text memory and the cursor show now.
  TextMemoryImage shown_{};
  TextMemoryImage image_{};
  bool shownValid_ = false;
  std::optional<std::uint16_t> cursorType_;
  std::optional<BiosCell> cursorCell_;
  std::optional<BiosCell> exitCell_;  // none until something is drawn
  // Once the closing lines are known, every change is drawn at once: the model may be
  // gone by the time the host gives the screen back.
  bool closing_ = false;
  FramePacer pacer_;
  std::vector<std::string> keptLines_;
};

}  // namespace updater

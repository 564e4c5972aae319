// The console host on a real console: run by the Windows end-to-end test inside a
// tmux pane under wine (or by hand in a console window); skipped without a console.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "console_host.h"
#include "files_and_processes.h"
#include "windows_file_system.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// GetConsoleMode fails on a handle that is no console, such as a file or a pipe, so its success is
// the test; the mode itself is not used. Both directions must pass, as the host reads keys from
// one and draws on the other.
bool HaveConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

DWORD InputMode() {
  DWORD mode = 0;
  GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
  return mode;
}

// The buffer the console shows now.
struct ActiveBuffer {
  // CONOUT$ opens the buffer that is active at this moment, and the handle stays with that buffer
  // when another one is shown later. When an ActiveBuffer is constructed therefore decides which
  // buffer it looks at.
  ActiveBuffer()
      : handle(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr)) {}
  ~ActiveBuffer() { CloseHandle(handle); }
  std::wstring Text(COORD at, int length) const {
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(handle, text.data(), static_cast<DWORD>(length), at, &read);
    // Cut to what was really read: a failed read gives an empty string, which cannot match an
    // expected text.
    text.resize(read);
    return text;
  }
  WORD Attribute(COORD at) const {
    WORD attribute = 0;
    DWORD read = 0;
    ReadConsoleOutputAttribute(handle, &attribute, 1, at, &read);
    return attribute;
  }
  HANDLE handle;
};

class WindowsConsoleHostTest : public ::testing::Test {
 protected:
  // The mode and code page are recorded before the test body creates a host, so they are the
  // user's own settings. A skip here keeps the body from running.
  void SetUp() override {
    if (!HaveConsole()) GTEST_SKIP() << "standard input and output are no console";
    savedMode_ = InputMode();
    savedOutputCodePage_ = GetConsoleOutputCP();
  }
  // Runs after the body's local hosts are destroyed, so it also covers tests that never call
  // Restore: there the destructor has to give the console back.
  void TearDown() override {
    // GoogleTest calls TearDown after a skip in SetUp too, when nothing was saved to compare with.
    if (!HaveConsole()) return;
    EXPECT_EQ(InputMode(), savedMode_);
    EXPECT_EQ(GetConsoleOutputCP(), savedOutputCodePage_);
  }
  DWORD savedMode_ = 0;
  UINT savedOutputCodePage_ = 0;
};

TEST_F(WindowsConsoleHostTest, TakesRawInputAndGivesItBack) {
  WindowsConsoleHost host;
  ASSERT_TRUE(host.Start());
  const DWORD raw = InputMode();
  EXPECT_EQ(raw & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
  EXPECT_NE(raw & ENABLE_WINDOW_INPUT, 0u);
  // While one host holds the console, a second must fail to start and leave the first one's input
  // mode alone.
  WindowsConsoleHost second;
  EXPECT_FALSE(second.Start());
  EXPECT_FALSE(host.NobodyCanAnswerKeys());
  host.Restore();
  EXPECT_EQ(InputMode(), savedMode_);
  host.Restore();  // twice is harmless
}

// Writes `marker` at the top left of the user's buffer (`user`, opened while it was
// shown) and tells whether the buffer on screen shows it there.
bool UserBufferShown(const ActiveBuffer& user, const std::wstring& marker) {
  DWORD written = 0;
  WriteConsoleOutputCharacterW(user.handle, marker.data(), static_cast<DWORD>(marker.size()),
                               {0, 0}, &written);
  // The write goes through the old handle, the read through a newly opened one: they agree only if
  // both lead to the same buffer.
  return ActiveBuffer().Text({0, 0}, static_cast<int>(marker.size())) == marker;
}

TEST_F(WindowsConsoleHostTest, DrawsOnItsOwnBufferWithGlyphsColoursAndCursor) {
  // Must be opened before Start, while the user's buffer is still the active one.
  const ActiveBuffer user;
  ASSERT_TRUE(UserBufferShown(user, L"marker one"));
  WindowsConsoleHost host;
  ASSERT_TRUE(host.Start());
  ScreenState screen;
  screen.At(1, 1) = {0xC9, Attribute(kWhite, kBlue)};
  screen.At(1, 2) = {0xB0, Attribute(kLightBlue, kBlue)};
  screen.At(1, 3) = {0x01, Attribute(kYellow, kRed)};
  screen.row = 14;
  screen.column = 5;
  screen.cursorVisible = true;
  screen.cursorShape = {6, 7};
  host.Present(screen, Urgency::kNow);
  {
    // Opened after Present, so this handle leads to the host's buffer.
    const ActiveBuffer shown;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(shown.handle, &info));
    // The pane may be larger than 80 x 25, so positions are taken relative to the origin for the
    // buffer's real size.
    const COORD origin = ScreenOrigin({info.dwSize.X, info.dwSize.Y});
    EXPECT_EQ(shown.Text(origin, 3), L"\u2554\u2591\u263A");
    EXPECT_EQ(shown.Attribute(origin), Attribute(kWhite, kBlue));
    EXPECT_EQ(shown.Attribute({static_cast<SHORT>(origin.X + 2), origin.Y}),
              Attribute(kYellow, kRed));
    EXPECT_EQ(info.dwCursorPosition.X, origin.X + 4);
    EXPECT_EQ(info.dwCursorPosition.Y, origin.Y + 13);
    CONSOLE_CURSOR_INFO cursor{};
    ASSERT_TRUE(GetConsoleCursorInfo(shown.handle, &cursor));
    EXPECT_TRUE(cursor.bVisible);
    EXPECT_EQ(cursor.dwSize, 25u);
    // Only the cursor shape differs from the last Present, and that alone must reach the console.
    screen.cursorShape = {0, 7};
    host.Present(screen, Urgency::kNow);
    ASSERT_TRUE(GetConsoleCursorInfo(shown.handle, &cursor));
    EXPECT_EQ(cursor.dwSize, 100u);
  }
  // Each call uses a different marker of the same length, so text left by an earlier call cannot
  // pass for the new one.
  EXPECT_FALSE(UserBufferShown(user, L"marker two"));
  host.Restore();
  EXPECT_TRUE(UserBufferShown(user, L"marker six"));
}

// Fields not set here, such as the scan code, stay zero. A repeat count above 1 stands for several
// presses in one record.
INPUT_RECORD KeyRecord(WORD virtualKey, wchar_t character, DWORD state, bool down,
                       WORD repeat = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = repeat;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

TEST_F(WindowsConsoleHostTest, ReadsKeyEventsInOrderAndDiscardsOnRequest) {
  WindowsConsoleHost host;
  ASSERT_TRUE(host.Start());
  ScreenState screen;
  host.Present(screen, Urgency::kNow);
  // Six records give five keys: Shift alone and the release of A give none, and the Backspace
  // record counts twice.
  const INPUT_RECORD typed[] = {
      KeyRecord(VK_SHIFT, 0, SHIFT_PRESSED, true),
      KeyRecord('A', L'A', SHIFT_PRESSED, true),
      KeyRecord('A', L'A', SHIFT_PRESSED, false),
      KeyRecord(VK_LEFT, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY, true),
      KeyRecord(VK_BACK, 8, 0, true, 2),
      KeyRecord(VK_ESCAPE, 27, 0, true),
  };
  DWORD written = 0;
  ASSERT_TRUE(
      WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), typed, std::size(typed), &written));
  const std::vector<std::optional<KeyPress>> expected = {
      KeyPress::Character('A'), KeyPress::Extended(scan::kCtrlLeft),
      KeyPress::Character(8),   KeyPress::Character(8),
      KeyPress::Character(27),  std::nullopt};
  // The last expected entry is empty: a poll on a drained queue returns at once without a key.
  for (const auto& key : expected) EXPECT_EQ(host.NextKey(KeyWait::kPoll), key);

  ASSERT_TRUE(
      WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), typed, std::size(typed), &written));
  // The blocking read has to pass over the Shift record and go on to A. The records behind A are
  // still waiting, which gives DiscardPendingKeys something to drop.
  EXPECT_EQ(host.NextKey(KeyWait::kBlock), KeyPress::Character('A'));
  host.DiscardPendingKeys();
  EXPECT_EQ(host.NextKey(KeyWait::kPoll), std::nullopt);
}

TEST_F(WindowsConsoleHostTest, KeptLinesLandInTheUserBufferAfterRestore) {
  WindowsConsoleHost host;
  ASSERT_TRUE(host.Start());
  host.KeepAfterExit({"Kept line one \x01", "Kept line two"});
  host.Restore();
  const ActiveBuffer shown;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(shown.handle, &info));
  // Each kept line ends with a line break, so the cursor rests on the row below the second one:
  // the two lines are at row - 2 and row - 1.
  const SHORT row = info.dwCursorPosition.Y;
  // Stops the test before row - 2 could become negative.
  ASSERT_GE(row, 2);
  EXPECT_EQ(shown.Text({0, static_cast<SHORT>(row - 2)}, 15), L"Kept line one \u263A");
  EXPECT_EQ(shown.Text({0, static_cast<SHORT>(row - 1)}, 13), L"Kept line two");
}

// Ctrl+Break and the close event cannot be sent from outside under wine: the handler's
// work is called directly, as the handler calls it before the process ends.
TEST_F(WindowsConsoleHostTest, ControlEventGivesTheConsoleBackAndRemovesTheUnfinishedFile) {
  testing::TempDir dir;
  WindowsFileSystem files;
  testing::WriteFile(dir / "CORVAN.CFG", "x");
  const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  WindowsConsoleHost host;
  ASSERT_TRUE(host.Start());
  auto output = files.OpenOutput(dir.path().string() + "\\corvan.new", nullptr);
  output->Write("partial", 7);
  // Picks a code page that differs from the saved one, or the check after the event would pass
  // with nothing restored.
  SetConsoleOutputCP(savedOutputCodePage_ == 437 ? 850 : 437);  // as a library might
  // Static and given no host, so it has to find the started one by itself, as a system callback
  // must.
  WindowsConsoleHost::ReleaseForControlEvent(CTRL_BREAK_EVENT);
  EXPECT_EQ(InputMode(), savedMode_);
  EXPECT_EQ(GetConsoleOutputCP(), savedOutputCodePage_);
  output.reset();
  // Counted once the output object is gone too: neither the event nor the object's own cleanup may
  // leave a file beside CORVAN.CFG.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before);
  // Restoring after the event has already done so must change nothing; TearDown compares the
  // settings once more.
  host.Restore();
}

}  // namespace
}  // namespace updater

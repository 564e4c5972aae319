// A key script on a field of any width: the editor writes only its own cells, and hands
// back what the field shows, at most its width long and without trailing blanks.
// Input: width, left, row, start column, monochrome, text length, the text, then keys
// (a 0 byte makes the next byte an extended key's scan code).
#include <string>

#include "console.h"
#include "field_editor.h"
#include "fuzz_input.h"
#include "scripted_host.h"

namespace updater {
namespace {

void QueueKeys(std::string_view keys, ScriptedHost& host) {
  while (!keys.empty()) {
    const auto code = static_cast<std::uint8_t>(keys.front());
    keys.remove_prefix(1);
    if (code != 0) {
      host.Press(KeyPress::Character(code));
    } else if (!keys.empty()) {
      host.Press(KeyPress::Extended(static_cast<std::uint8_t>(keys.front())));
      keys.remove_prefix(1);
    }
  }
}

void Run(FuzzInput& input) {
  const int width = input.Number(2, kColumns);
  const int left = input.Number(1, kColumns - width + 1);
  const int row = input.Number(1, kRows);
  const int column = input.Number(1, kColumns + 1);  // 81: past the end of the row
  ScriptedHost host;
  host.monochrome = input.Number(0, 1) == 1;
  std::string text(input.Bytes(static_cast<std::size_t>(input.Number(0, 100))));
  QueueKeys(input.Rest(), host);

  Console console(host);
  console.SetColour(14, 1);
  for (int r = 1; r <= kRows; ++r) {
    console.MoveTo(r < row ? r : (r < kRows ? r + 1 : row), 1);  // the field's row last
    console.WriteText(std::string(kColumns, '#'));
  }
  if (column <= kColumns) console.MoveTo(row, column);
  const ScreenState before = console.screen();
  console.SetColour(0, 7);
  bool ended = false;
  try {
    FieldEditor(console, text, left, left + width - 1);
    ended = true;
  } catch (const ScriptExhausted&) {
  }

  const ScreenState& after = console.screen();
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      if (r == row && c >= left && c < left + width) continue;
      Check(after.At(r, c) == before.At(r, c), "a cell outside the field changed");
    }
  }
  if (!ended) return;
  Check(text.size() <= static_cast<std::size_t>(width), "the text is wider than the field");
  Check(text.empty() || text.back() != ' ', "the text has a trailing blank");
  for (int cell = 1; cell <= width; ++cell) {
    const Cell shown = after.At(row, left + cell - 1);
    const std::size_t at = static_cast<std::size_t>(cell - 1);
    const auto wanted = static_cast<std::uint8_t>(at < text.size() ? text[at] : ' ');
    // A control code may show as a blank; every other byte shows as itself.
    Check(shown.character == wanted || (wanted < 32 && shown.character == ' '),
          "the field does not show the text handed back");
    Check(shown.attribute == Attribute(0, 7), "a field cell is not in the field's colour");
  }
}

}  // namespace
}  // namespace updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  updater::FuzzInput input(data, size);
  updater::Run(input);
  return 0;
}

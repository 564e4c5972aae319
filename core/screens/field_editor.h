#pragma once
// The one-line field editor: the only place the updaters take text from the user.

#include <string>

#include "console.h"
#include "keys.h"

namespace updater {

// Edits `text` in the cells left..right of the current row, starting at the cell
// under the text position, in the current colour. Returns the key that ended the
// edit; `text` becomes the field's content without trailing blanks.
KeyCode FieldEditor(Console& console, std::string& text, int left, int right);

}  // namespace updater

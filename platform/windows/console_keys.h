#pragma once
// Console key events as the PC keyboard reports them: the same key codes the
// terminal decoder gives on POSIX, straight from the event's virtual key, modifier
// state and character.

#include <windows.h>

#include <optional>

#include "keys.h"

namespace updater {

// The PC key for one console key event, or nothing for a release, a lone modifier
// or a key the PC has no code for. A character the event carries goes through code
// page 437; one without a code there gives nothing. Pure.
std::optional<KeyPress> KeyFromEvent(const KEY_EVENT_RECORD& event);

}  // namespace updater

#pragma once

#include <string_view>

namespace updater {

// The second closing line, the same for all four programs.
inline constexpr std::string_view kExitNotice =
    "Copyright (C) Thornlay's Software. All Rights Reserved.";

}  // namespace updater

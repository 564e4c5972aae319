#pragma once
// The constant profiles of the four updaters. Each program links only its own.

#include "profile.h"

namespace updater {

extern const UpdaterProfile kNodeProfile;    // quvant
extern const UpdaterProfile kHubProfile;     // quvar
extern const UpdaterProfile kPellixProfile;  // pelk
extern const UpdaterProfile kAreasProfile;   // brimo

}  // namespace updater

// The entry of each Windows program; UPDATER_PROFILE names the program's profile.
#include "profiles.h"
#include "windows_main.h"

int main(int argc, char** argv) {
  return updater::RunProgram(updater::UPDATER_PROFILE, argc, argv);
}

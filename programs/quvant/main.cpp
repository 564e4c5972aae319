/*
 * Runs the shared Windows program with the node profile.
 */
#include "profiles.h"
#include "run_program.h"

int main(int argc, char** argv) {
  return updater::RunProgram(updater::kNodeProfile, argc, argv);
}

/*
 * Hands the Pellix profile to UpdateFlow and returns its result.
 */
#include "profiles.h"
#include "terminal_main.h"

int main() {
  return updater::UpdateFlow(updater::kPellixProfile);
}

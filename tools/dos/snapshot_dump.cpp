// A screen snapshot of a DOS run as the tests compare it: the dump of the golden
// files, or with --svg an SVG picture as in docs/.
//
//   snapshot_dump SNAPSHOT
//   snapshot_dump --svg TITLE SNAPSHOT

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "screen_dump.h"
#include "screen_svg.h"
#include "snapshot_screen.h"

int main(int argc, char** argv) {
  const bool svg = argc == 4 && std::string_view(argv[1]) == "--svg";
  if (argc != 2 && !svg) {
    std::fprintf(stderr, "usage: snapshot_dump [--svg TITLE] SNAPSHOT\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "snapshot_dump: cannot open %s\n", path);
    return 1;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::optional<updater::ScreenState> screen = updater::ScreenFromSnapshot(bytes);
  if (!screen) {
    std::fprintf(stderr, "snapshot_dump: %s is no screen snapshot (%zu bytes)\n", path,
                 bytes.size());
    return 1;
  }
  const std::string text =
      svg ? updater::ScreenToSvg(*screen, argv[2]) : updater::DumpScreen(*screen);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

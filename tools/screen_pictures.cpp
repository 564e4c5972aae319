// Draws the screens a user meets as SVG pictures for the documentation: the real flow
// of QUVANT on the demo files, with a scripted keyboard, each screen taken from the
// console model as the program left it.
//
//   screen_pictures DEMO_DIR OUTPUT_DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "keys.h"
#include "posix_file_system.h"
#include "profiles.h"
#include "screen_dump.h"
#include "screen_svg.h"
#include "scripted_host.h"
#include "update_flow.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTargetFolder = "corvan";  // typed at the directory prompt
constexpr std::string_view kTargetFile = "THORNLAY.CFG";

bool Shows(const ScreenState& screen, int row, std::string_view text) {
  return !text.empty() && RowText(screen, row).find(text) != std::string::npos;
}

// Keeps, besides the waits, the screen the pass leaves behind: the last one that shows
// a new line in the progress box while the backdrop's title bar still stands (the
// final screen's backdrop starts by shading row 1).
class PictureHost : public ScriptedHost {
 public:
  void Present(const ScreenState& screen, Urgency urgency) override {
    ScriptedHost::Present(screen, urgency);
    if (Shows(screen, 12, "New Line: ") && screen.At(1, 1).character == ' ') progress = screen;
  }
  std::optional<ScreenState> progress;
};

// The last wait whose row 10 shows `text`: a prompt with everything typed into it.
std::optional<ScreenState> LastWaitShowing(const PictureHost& host, std::string_view text) {
  std::optional<ScreenState> found;
  for (const ScriptedHost::Wait& wait : host.waits()) {
    if (Shows(wait.screen, 10, text)) found = wait.screen;
  }
  return found;
}

struct Picture {
  std::string fileName;
  std::string title;
  std::optional<ScreenState> screen;
};

// Runs the whole flow in `work`, a copy of the demo files with the file to update in
// a folder of its own, and returns the screens worth showing.
std::vector<Picture> TakePictures(const fs::path& demo, const fs::path& work) {
  fs::create_directories(work / kTargetFolder);
  fs::copy_file(demo / "UPDATE.DAT", work / "UPDATE.DAT");
  fs::copy_file(demo / kTargetFile, work / kTargetFolder / kTargetFile);
  fs::current_path(work);

  const UpdaterProfile& profile = kNodeProfile;
  PictureHost host;
  host.Type("x");  // any key ends the intro
  host.Type(kTargetFolder).Key(key::kEnter);
  host.Type(kTargetFile).Key(key::kEnter);
  host.Type("x");  // any key ends the final screen
  Console console(host);
  PosixFileSystem files;
  UpdateFlow(profile, console, files);

  const std::vector<ScriptedHost::Wait>& waits = host.waits();
  return {
      {"screen-intro.svg", "QUVANT: the intro screen",
       waits.empty() ? std::nullopt : std::optional(waits.front().screen)},
      {"screen-directory.svg", "QUVANT: the directory prompt",
       LastWaitShowing(host, profile.dirPrompt)},
      {"screen-file-name.svg", "QUVANT: the file-name prompt",
       LastWaitShowing(host, profile.namePrompt)},
      {"screen-progress.svg", "QUVANT: the progress box at the end of the pass", host.progress},
      {"screen-final.svg", "QUVANT: the final screen", LastWaitShowing(host, profile.savedMessage)},
  };
}

int Run(const fs::path& demo, const fs::path& output) {
  const fs::path work =
      fs::temp_directory_path() / ("screen-pictures-" + std::to_string(std::random_device()()));
  fs::remove_all(work);
  const fs::path start = fs::current_path();
  std::vector<Picture> pictures;
  try {
    pictures = TakePictures(fs::absolute(demo), work);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "screen_pictures: %s\n", error.what());
  }
  fs::current_path(start);
  fs::remove_all(work);
  if (pictures.empty()) return 1;
  int status = 0;
  fs::create_directories(output);
  for (const Picture& picture : pictures) {
    if (!picture.screen) {
      std::fprintf(stderr, "screen_pictures: the flow never showed %s\n", picture.title.c_str());
      status = 1;
      continue;
    }
    std::ofstream(output / picture.fileName, std::ios::binary)
        << ScreenToSvg(*picture.screen, picture.title);
  }
  return status;
}

}  // namespace
}  // namespace updater

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screen_pictures DEMO_DIR OUTPUT_DIR\n");
    return 2;
  }
  return updater::Run(argv[1], argv[2]);
}

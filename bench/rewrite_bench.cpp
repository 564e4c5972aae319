// The programs' pass on real files, with the screen model updated as on screen but a
// host that draws nothing: what the core costs without a terminal.
// Usage: rewrite_bench link|number|area MAP IN OUT

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console.h"
#include "failure.h"
#include "posix_file_system.h"
#include "profiles.h"
#include "pass_screens.h"
#include "rewrite_pass.h"

namespace updater {
namespace {

class DrawsNothing : public ConsoleHost {
 public:
  void Present(const ScreenState&, Urgency) override {}
  void Bell() override {}
  std::optional<KeyPress> NextKey(KeyWait) override { return std::nullopt; }
};

// Written and closed as a plain file: the new file's rename and fsync are not the pass.
class PlainOutputFile : public OutputFile {
 public:
  explicit PlainOutputFile(const std::string& path)
      : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (fd_ < 0) throw Failure(path + ": " + std::strerror(errno));
  }
  ~PlainOutputFile() override { close(fd_); }
  PlainOutputFile(const PlainOutputFile&) = delete;
  PlainOutputFile& operator=(const PlainOutputFile&) = delete;

  void Write(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t written = write(fd_, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw Failure(std::string("write: ") + std::strerror(errno));
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }
  void Commit() override {}

 private:
  int fd_;
};

const UpdaterProfile* ProfileFor(std::string_view rule) {
  if (rule == "link") return &kNodeProfile;
  if (rule == "number") return &kHubProfile;
  if (rule == "area") return &kAreasProfile;
  return nullptr;
}

int Run(const UpdaterProfile& profile, const char* mapPath, const char* inPath,
        const char* outPath) {
  PosixFileSystem fileSystem;
  const ConferenceMap map = OpenMap(fileSystem, mapPath);
  const std::unique_ptr<InputFile> input = fileSystem.OpenInput(inPath);
  PlainOutputFile output(outPath);
  DrawsNothing host;
  Console console(host);
  LineReader reader(*input);
  LineWriter writer(output);
  ProgressRows rows(profile, console);
  RunRewritePass(RuleFor(profile.lineRule), map, reader, writer, rows);
  writer.Flush();
  return 0;
}

}  // namespace
}  // namespace updater

int main(int argc, char** argv) {
  const updater::UpdaterProfile* profile = argc == 5 ? updater::ProfileFor(argv[1]) : nullptr;
  if (profile == nullptr) {
    std::fprintf(stderr, "usage: rewrite_bench link|number|area MAP IN OUT\n");
    return 2;
  }
  try {
    return updater::Run(*profile, argv[2], argv[3], argv[4]);
  } catch (const updater::Failure& failure) {
    std::fprintf(stderr, "rewrite_bench: %s\n", failure.what());
    return 1;
  }
}

// The pass over large files, through the console model, with a host that draws
// nothing: the cost of the core alone. Run: build/bin/rewrite_pass_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "console.h"
#include "profiles.h"
#include "rewrite_pass.h"

namespace updater {
namespace {

class QuietHost : public ConsoleHost {
 public:
  void Present(const ScreenState&, bool) override {}
  void Bell() override {}
  std::optional<KeyPress> NextKey(bool) override { return KeyPress::Character(13); }
};

// Generates the file to update on the fly, so memory use is the pass's own.
class GeneratedInput : public InputFile {
 public:
  explicit GeneratedInput(std::int64_t lines) : lines_(lines) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t n = 0;
    while (n < size) {
      if (pending_.empty()) {
        if (made_ == lines_) break;
        pending_ = made_ % 4 == 0 ? "; a comment line of the configuration\r\n"
                                  : "CONF=" + std::to_string(made_ % 300) + " Conference\r\n";
        ++made_;
      }
      const std::size_t take = std::min(size - n, pending_.size());
      std::memcpy(buffer + n, pending_.data(), take);
      pending_.erase(0, take);
      n += take;
    }
    return n;
  }
  std::uint64_t Length() override { return 0; }

 private:
  std::int64_t lines_;
  std::int64_t made_ = 0;
  std::string pending_;
};

class CountingOutput : public OutputFile {
 public:
  void Write(const char*, std::size_t size) override { bytes += size; }
  void Commit() override {}
  std::size_t bytes = 0;
};

void BM_PassOverLines(benchmark::State& state) {
  std::string mapBytes;
  for (int k = 0; k < 32767; ++k) {  // the largest map, the matching records at its end
    const auto oldNumber = static_cast<std::uint16_t>(32767 - k);
    const auto newNumber = static_cast<std::uint16_t>(k % 500);
    for (std::uint16_t v : {oldNumber, newNumber}) {
      mapBytes += static_cast<char>(v & 0xFF);
      mapBytes += static_cast<char>(v >> 8);
    }
  }
  const ConferenceMap map = ConferenceMap::FromBytes(mapBytes);
  for (auto _ : state) {
    QuietHost host;
    Console console(host);
    GeneratedInput input(state.range(0));
    CountingOutput output;
    LineReader reader(input);
    LineWriter writer(output);
    RunRewritePass(kHubProfile, console, map, reader, writer);
    writer.Flush();
    benchmark::DoNotOptimize(output.bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PassOverLines)->Arg(10)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace updater

BENCHMARK_MAIN();

// Times the progress record at a size: a record of N answers (the sample record of the
// docs repeated) is made in a temporary folder, then the recorder starts on it, takes
// answers (its writer reads the record to number the session at the first one, then
// appends them) and closes, and the report is made as text and as a page.
//
//   record_bench SAMPLE N     for example: record_bench docs/sample-record.jsonl 100000
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/record/progress_report.h"
#include "host/record/recorder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace heshbon::record;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: record_bench SAMPLE N\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream sample_text;
  sample_text << in.rdbuf();
  std::vector<std::string> lines;
  std::istringstream sample(sample_text.str());
  for (std::string line; std::getline(sample, line);)
    if (!line.empty()) lines.push_back(line);
  const long n = std::atol(argv[2]);
  if (lines.empty() || n <= 0) {
    std::fprintf(stderr, "record_bench: no sample lines, or N is not above 0\n");
    return 2;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("record_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "record.jsonl";
  {
    std::ofstream out(file, std::ios::binary);
    for (long i = 0; i < n; ++i) out << lines[static_cast<std::size_t>(i) % lines.size()] << '\n';
  }
  std::printf("record of %ld answers, %.1f MB\n", n, static_cast<double>(std::filesystem::file_size(file)) / 1e6);

  auto t0 = Clock::now();
  {
    Recorder recorder(file, false);
    std::printf("recorder start:                      %8.2f ms\n", ms_since(t0));
    constexpr int kAnswers = 1000;
    Entry e;
    e.activity = 3;
    e.question = "3 + 4 = ?";
    e.expected = "7";
    e.answer = "7";
    e.right = true;
    for (int i = 0; i < kAnswers; ++i) recorder.add(e);
    std::printf("one answer handed to the writer:     %8.2f us\n", ms_since(t0) * 1000 / kAnswers);
    t0 = Clock::now();
  }
  std::printf("all written and closed:              %8.2f ms\n", ms_since(t0));
  t0 = Clock::now();
  const ReadResult read = read_record(file);
  const Summary summary = summarize(*read.lines);
  std::printf("record read and summed up:           %8.2f ms\n", ms_since(t0));
  t0 = Clock::now();
  const std::string text = text_report(summary);
  const std::string page = html_report(summary);
  std::printf("table and page made:                 %8.2f ms (page %zu bytes)\n", ms_since(t0), page.size());
  std::filesystem::remove_all(dir);
  return 0;
}

// heshbon-voice: makes a voice clip the program plays from a recording of one's own, and
// turns a voice clip back into a WAV file.
//
//   heshbon-voice to-voc IN OUT.voc     WAV, FLAC, Ogg (anything libsndfile reads)
//   heshbon-voice to-wav IN.voc OUT.wav
//
// Every failure prints one line to standard error, exits with a non-zero code and leaves
// no output file: the output is written beside its name and renamed when whole, so an
// existing file there is kept until then, and a folder made for it is removed again.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "host/output_file.h"
#include "voice_tools.h"

namespace {

namespace tools = heshbon::tools;
namespace format = heshbon::format;

constexpr const char* kUsage =
    "Usage: heshbon-voice COMMAND IN OUT\n"
    "Makes heshbon's voice clips (tov.voc for a right answer, taut.voc for a wrong one)\n"
    "from recordings of your own.\n"
    "\n"
    "  to-voc IN OUT.voc    a WAV, FLAC or Ogg recording to a voice clip: the silence at\n"
    "                       both ends cut, the level made that of the bundled clips,\n"
    "                       resampled to 20000 Hz, 8-bit\n"
    "  to-wav IN.voc OUT.wav  a voice clip to a WAV file, to listen to or edit\n"
    "\n"
    "A recording may last up to 2 minutes at up to 384000 Hz; a clip, up to 60 seconds\n"
    "of sound after its silence is cut. A voice clip read by to-wav may play for up to\n"
    "60 seconds (silences and repeats included) and hold up to 32 MiB; one that repeats\n"
    "a part without end is refused. OUT must not be IN.\n"
    "\n"
    "Put the clip in ~/.local/share/heshbon/ (or $XDG_DATA_HOME/heshbon/): the program\n"
    "plays it in place of the bundled one, for example:\n"
    "  heshbon-voice to-voc well-done.wav ~/.local/share/heshbon/tov.voc\n";

// The exit code tells a mistake in the command line (2) from a failure while working on the files
// (1).
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// Returns the code it is given, so that a caller can report and leave in one statement.
int fail(const std::string& message, int code = kFailure) {
  std::fprintf(stderr, "heshbon-voice: %s\n", message.c_str());
  return code;
}

// Removes a temporary output and ends by the signal itself, so that a shell sees what
// ended the conversion.
extern "C" void end_on_signal(int signal_number) {
  heshbon::host::remove_temporary_files();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The output names the input itself (the same file, through a link or another path to it).
bool is_input(const std::filesystem::path& in, const std::filesystem::path& out) {
  std::error_code ec;
  return std::filesystem::equivalent(in, out, ec) && !ec;
}

// Writes the bytes under path once they are whole, making the folder it goes in; on a
// failure the folders it made are removed again.
bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::error_code ec;
  // The highest folder that is missing, to remove with what it holds when the write fails.
  std::filesystem::path made;
  for (auto folder = path.parent_path(); !folder.empty() && !std::filesystem::exists(folder, ec);
       folder = folder.parent_path()) {
    made = folder;
    if (folder == folder.parent_path()) break;
  }
  if (!made.empty()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
      error = path.string() + ": cannot make its folder (" + ec.message() + ")";
      return false;
    }
  }
  heshbon::host::OutputFile out;
  if (out.open(path)) out.write(bytes.data(), bytes.size());
  if (!out.commit()) {
    error = path.string() + ": cannot write (" + out.error() + ")";
    // Only empty folders go: the ones made above hold nothing once the temporary is gone.
    for (auto folder = path.parent_path(); !made.empty(); folder = folder.parent_path()) {
      std::filesystem::remove(folder, ec);
      if (folder == made || ec) break;
    }
    return false;
  }
  return true;
}

int to_voc(const std::string& in, const std::string& out) {
  if (is_input(in, out)) return fail(out + ": is the recording itself; name another file for the clip");
  std::string error;
  auto sound = tools::read_sound(in, error);
  if (!sound) return fail(in + ": cannot read it as a sound file (" + error + ")");
  const format::Clip clip = format::make_clip(std::move(*sound), tools::resample);
  switch (clip.fault) {
    case format::Clip::kMade: break;
    case format::Clip::kSilent: return fail(in + ": it is silent");
    case format::Clip::kTooLong:
      return fail(in + ": " + std::to_string(std::lround(clip.sound.seconds())) +
                  " s of sound; a clip may last up to " + std::to_string(static_cast<int>(tools::kMaxClipSeconds)) +
                  " s");
    case format::Clip::kRateFailed: return fail(in + ": cannot resample it (" + clip.error + ")");
  }
  if (!write_file(out, clip.file, error)) return fail(error);
  std::printf("%s: %.2f s at %d Hz, level %.1f dB of full scale\n", out.c_str(), clip.sound.seconds(), clip.sound.rate,
              format::gated_level_db(clip.sound.samples, clip.sound.rate));
  return 0;
}

int to_wav(const std::string& in, const std::string& out) {
  if (is_input(in, out)) return fail(out + ": is the voice clip itself; name another file for the WAV");
  std::string error;
  const auto sound = tools::read_voc(in, error);
  if (!sound) return fail(in + ": cannot read it as a voice clip (" + error + ")");
  if (!write_file(out, tools::wav_file(*sound), error)) return fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command != "to-voc" && command != "to-wav")
    return fail("unknown command " + std::string(command) + "; try heshbon-voice --help", kUsageError);
  if (argc != 4) return fail(std::string(command) + " needs IN and OUT", kUsageError);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, end_on_signal);
  return command == "to-voc" ? to_voc(argv[2], argv[3]) : to_wav(argv[2], argv[3]);
}

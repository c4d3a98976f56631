// flvhost's exit codes and messages for files it cannot use, and its help texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "flv_assembly.h"
#include "tone_sweep.h"

namespace flvhost_e2e {
namespace {

// Runs flvhost through RunFlvhost and checks the exit code, stdout and stderr of each run. Three
// failure codes are told apart: 1 for a file that cannot be used, 3 for a plug-in that does not
// load, 64 for a wrong command line. The file tests write their inputs into a test folder first,
// and the refused ones go through every file-reading command by way of a shared check. The
// truncated file, the help texts and the plug-in's description are runs that must succeed. Failure
// messages must be a single line, which is checked by counting newlines, so a message without its
// final newline fails too.
int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Every command that reads a file, with the arguments it needs besides the file.
std::vector<std::vector<std::string>> FileCommands(const std::string& folder) {
  // The first word of each entry must be the command and the rest its options, because
  // ExpectOneLineFailure puts the file right after the first word.
  return {{"info"},
          {"info", "--json"},
          {"frames", "--index", "0", "--out", folder + "/frames"},
          {"contact-sheet", "--out", folder + "/sheet.png"},
          {"audio", "--out", folder + "/a.wav"},
          {"bench", "--frames", "2", "--random", "2"}};
}

// Uses EXPECT throughout, so one command's mismatch does not keep the remaining commands and files
// from being checked.
void ExpectOneLineFailure(const std::vector<std::string>& command, const std::string& file, const std::string& what) {
  std::vector<std::string> args = command;
  // {"info", "--json"} becomes info FILE --json. The insertion needs a command of at least one
  // word.
  args.insert(args.begin() + 1, file);
  const RunResult run = RunFlvhost(args);
  // Labels the failure output only: the command and its first option, enough to tell "info" from
  // "info --json".
  const std::string name = command[0] + (command.size() > 1 ? " " + command[1] : "");
  EXPECT_EQ(run.exitCode, 1) << name << "\n" << run.err;
  EXPECT_EQ(LineCount(run.err), 1) << name << "\n" << run.err;
  // Searching backwards from position 0 can match only at the very start, so the line has to begin
  // with the program's name and the path exactly as it was passed.
  EXPECT_EQ(run.err.rfind("flvhost: " + file + ": ", 0), 0u) << name << "\n" << run.err;
  EXPECT_NE(run.err.find(what), std::string::npos) << name << "\n" << run.err;
  EXPECT_EQ(run.out, "") << name;
}

// An MP3 tone in an FLV without video.
flvwriter::Bytes AudioOnlyFlv() {
  const auto pcm = demogen::StereoToneSweep(22050, 44100, 220, 880);
  const auto mp3 = flvwriter::EncodeMp3(pcm, 2, 44100);
  demogen::FlvContent content;
  // The content holds only a pointer to the MP3 data, so the FLV is assembled while that local is
  // still alive.
  content.audio = &mp3;
  return demogen::AssembleFlv(content);
}

// Files the plug-in refuses, and what flvhost finds in the file to say why: one line naming the file, the
// reason and the plug-in's answer, for every command that reads a file.
TEST(FlvhostErrors, TheFileItselfExplainsTheResult) {
  const std::string folder = TestFolder();
  struct Case {
    const char* name;
    std::optional<flvwriter::Bytes> bytes;  // none: the file is not created
    std::string what;
  };
  // Declared outside the block because the case table below needs the bytes after the block's
  // locals are gone.
  flvwriter::Bytes screen;
  {
    const auto pcm = demogen::StereoToneSweep(22050, 44100, 220, 880);
    const auto mp3 = flvwriter::EncodeMp3(pcm, 2, 44100);
    demogen::FlvContent content;
    content.width = 176;
    content.height = 144;
    content.codec = flvwriter::kScreenVideo;
    for (int k = 0; k < 10; ++k) content.video.push_back({k == 0, flvwriter::Bytes(40, 0), {}});
    // The MP3 track is one the plug-in can import, as the truncated-file test shows, so this case
    // checks that undecodable video makes the whole file fail even beside usable audio.
    content.audio = &mp3;
    screen = demogen::AssembleFlv(content);
  }
  // AAC frames without the configuration they need, and Nellymoser, which has no decoder here.
  flvwriter::FlvWriter aac, nellymoser;
  for (uint32_t k = 0; k < 20; ++k) aac.Audio(k * 23, flvwriter::AudioData(flvwriter::kAac, flvwriter::Bytes(50, 1)));
  nellymoser.Audio(0, flvwriter::AudioData(flvwriter::kNellymoser, flvwriter::Bytes(64, 1)));
  // The number in each text shows which call refused the file: OpenFile for files that are not FLV
  // at all, GetFileInfo once the header was accepted but no stream can be used. For AAC the build
  // setting changes only the reason, not the answer 6.
  const std::vector<Case> cases = {
      {"missing.flv", std::nullopt, "no such file (OpenFile answered 2)"},
      {"empty.flv", flvwriter::Bytes{}, "the file is empty (OpenFile answered 2)"},
      {"short.flv", flvwriter::Bytes{'F', 'L', 'V', 1},
       "the file is too short for an FLV header: 4 bytes (OpenFile answered 2)"},
      {"notes.flv", flvwriter::Bytes{'N', 'o', 't', 'e', 's', '\n'},
       "not an FLV file: it starts with \"Not\" instead of \"FLV\" (OpenFile answered 2)"},
      {"screen.flv", screen,
       "the video is Screen Video (codec id 3), which this plug-in does not decode (GetFileInfo answered 30)"},
      {"aac.flv", aac.bytes(),
       FLVIMPORT_HAVE_AAC ? "the only stream is AAC audio (sound format 10), whose first tags this plug-in cannot "
                            "decode (GetFileInfo answered 6)"
                          : "the only stream is AAC audio (sound format 10), which this plug-in does not decode "
                            "(GetFileInfo answered 6)"},
      {"nellymoser.flv", nellymoser.bytes(),
       "the only stream is Nellymoser audio (sound format 6), which this plug-in does not decode (GetFileInfo answered "
       "6)"},
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name;
    // An empty byte vector still counts as present, so empty.flv is created with zero length,
    // while missing.flv is never written.
    if (c.bytes) {
      ASSERT_TRUE(WriteFile(path, *c.bytes));
    }
    for (const auto& command : FileCommands(folder)) ExpectOneLineFailure(command, path, c.what);
  }
  // The folder carries the .flv extension, so its name alone does not give it away.
  std::filesystem::create_directories(folder + "/folder.flv");
  for (const auto& command : FileCommands(folder))
    ExpectOneLineFailure(command, folder + "/folder.flv", "this is a folder, not a file (OpenFile answered 2)");
}

// An audio-only FLV cut in the middle of a tag's data imports what it holds; info says where it ends.
TEST(FlvhostErrors, TruncatedFileImportsAndSaysWhereItEnds) {
  const std::string folder = TestFolder();
  auto bytes = AudioOnlyFlv();
  // Multiplying before dividing keeps the cut at two thirds: 9000 bytes become 6000. The cut has
  // to fall inside a tag, not between two, for the note expected below to appear.
  bytes.resize(bytes.size() * 2 / 3);
  const std::string path = folder + "/cut.flv";
  ASSERT_TRUE(WriteFile(path, bytes));
  const RunResult run = RunFlvhost({"info", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("audio: MP3"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("note: the file is cut short: it ends inside tag "), std::string::npos) << run.out;
  // After the resize, the size is the offset where the file ends. The newline closes the number,
  // so 6000 cannot match a longer one such as 60001.
  EXPECT_NE(run.out.find("at byte " + std::to_string(bytes.size()) + "\n"), std::string::npos) << run.out;
  const RunResult json = RunFlvhost({"info", "--json", path});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["cut_short_at_byte"], bytes.size());
}

TEST(FlvhostErrors, PluginThatCannotBeLoadedIsNamed) {
  // The plug-in option comes before the command, and describe takes no file, so the load failure
  // is the only thing to report.
  const RunResult run = RunFlvhost({"--plugin", "/no/such/plugin.so", "describe"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(LineCount(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("/no/such/plugin.so: cannot load the plug-in"), std::string::npos) << run.err;
}

TEST(FlvhostErrors, CommandLineMistakesGiveOneLineAndTheUsageCode) {
  struct Case {
    std::vector<std::string> args;
    std::string what;
  };
  // No x.flv is created here, so these errors must come from the arguments before the file is
  // looked at; a missing file would give exit code 1 instead. The lower bounds differ: --every
  // starts at 1, while --random accepts 0.
  const std::vector<Case> cases = {
      {{}, "no command given (commands: info, frames, contact-sheet, audio, bench, describe)"},
      {{"frobnicate", "x.flv"}, "unknown command \"frobnicate\""},
      {{"frames", "x.flv", "--out", "d"}, "one of --at, --index, --every or --all"},
      {{"frames", "x.flv", "--out", "d", "--all", "--index", "3"}, "--index excludes --all"},
      {{"frames", "x.flv", "--out", "d", "--every", "0"},
       "--every: \"0\" is not allowed: give a whole number of at least 1"},
      {{"bench", "x.flv", "--random", "-2"}, "--random: \"-2\" is not allowed: give a whole number of at least 0"},
      {{"contact-sheet", "x.flv", "--out", "s.png", "--columns", "0"}, "--columns"},
      {{"info"}, "FILE is required; see flvhost info --help"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunFlvhost(c.args);
    EXPECT_EQ(run.exitCode, 64) << c.what << "\n" << run.err;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("flvhost: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.what), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(FlvhostHelp, EveryCommandHasHelpPointingToTheDecoderTool) {
  for (const char* command : {"", "info", "frames", "contact-sheet", "audio", "bench", "describe"}) {
    std::vector<std::string> args;
    // The first entry adds no command word, so flvhost gets --help alone and must print its
    // general help.
    if (*command != '\0') args.push_back(command);
    args.push_back("--help");
    const RunResult run = RunFlvhost(args);
    EXPECT_EQ(run.exitCode, 0) << command;
    EXPECT_NE(run.out.find("vp6dec"), std::string::npos) << command;
    EXPECT_NE(run.out.find("Usage"), std::string::npos) << command;
  }
}

TEST(FlvhostDescribe, ShowsThePluginAndItsFileType) {
  const RunResult run = RunFlvhost({"describe"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The 400 is the plug-in's own answer and counts as success, so flvhost still exits with 0.
  EXPECT_NE(run.out.find("DescribePlugin answered 400: the plug-in loaded and described itself"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("it reads 1 file type:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("files named *.flv, shown to users as \"FLV\""), std::string::npos) << run.out;
  // The hexadecimal number is the four characters of "FLV " with the first in the highest byte: 46
  // 4C 56 20, the last being the space.
  EXPECT_NE(run.out.find("\"FLV \" (0x464C5620), flags 0xE008, name \"FLV\", short name \"FLV\", extension \"flv\""),
            std::string::npos)
      << run.out;
  const RunResult json = RunFlvhost({"describe", "--json"});
  ASSERT_EQ(json.exitCode, 0);
  EXPECT_NE(json.out.find("\"extension\": \"flv\""), std::string::npos) << json.out;
}

}  // namespace
}  // namespace flvhost_e2e

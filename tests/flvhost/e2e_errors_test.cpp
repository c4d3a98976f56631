// flvhost's exit codes and messages for files it cannot use, and its help texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_support.h"
#include "flv_assembly.h"
#include "tone_sweep.h"

namespace flvhost_e2e {
namespace {

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Every command that reads a file, with the arguments it needs besides the file.
std::vector<std::vector<std::string>> FileCommands(const std::string& folder) {
  return {{"info"},
          {"info", "--json"},
          {"frames", "--index", "0", "--out", folder + "/frames"},
          {"contact-sheet", "--out", folder + "/sheet.png"},
          {"audio", "--out", folder + "/a.wav"},
          {"bench", "--frames", "2", "--random", "2"}};
}

void ExpectOneLineFailure(const std::vector<std::string>& command, const std::string& file, const std::string& what) {
  std::vector<std::string> args = command;
  args.insert(args.begin() + 1, file);
  const RunResult run = RunFlvhost(args);
  const std::string name = command[0] + (command.size() > 1 ? " " + command[1] : "");
  EXPECT_EQ(run.exitCode, 1) << name << "\n" << run.err;
  EXPECT_EQ(LineCount(run.err), 1) << name << "\n" << run.err;
  EXPECT_EQ(run.err.rfind("flvhost: " + file + ": ", 0), 0u) << name << "\n" << run.err;
  EXPECT_NE(run.err.find(what), std::string::npos) << name << "\n" << run.err;
  EXPECT_EQ(run.out, "") << name;
}

TEST(FlvhostErrors, MissingFileNamesTheFileTheResultAndItsMeaning) {
  const std::string folder = TestFolder();
  for (const auto& command : FileCommands(folder))
    ExpectOneLineFailure(command, folder + "/missing.flv",
                         "OpenFile answered 2: the file cannot be opened, is not FLV, or a read failed (no such file)");
}

TEST(FlvhostErrors, FileThatIsNotFlvIsRejectedByOpenFile) {
  const std::string folder = TestFolder();
  const std::string path = folder + "/notes.flv";
  ASSERT_TRUE(WriteFile(path, {'N', 'o', 't', ' ', 'a', 'n', ' ', 'F', 'L', 'V', '\n'}));
  for (const auto& command : FileCommands(folder))
    ExpectOneLineFailure(command, path, "OpenFile answered 2: the file cannot be opened, is not FLV, or a read failed");
}

// An audio-only FLV cut in the middle of a tag's data: the tag walk fails at the next back pointer.
TEST(FlvhostErrors, TruncatedFileFailsInGetFileInfo) {
  const std::string folder = TestFolder();
  const auto pcm = demogen::StereoToneSweep(22050, 44100, 220, 880);
  const auto mp3 = flvwriter::EncodeMp3(pcm, 2, 44100);
  demogen::FlvContent content;
  content.audio = &mp3;
  auto bytes = demogen::AssembleFlv(content);
  bytes.resize(bytes.size() * 2 / 3);
  const std::string path = folder + "/cut.flv";
  ASSERT_TRUE(WriteFile(path, bytes));
  for (const auto& command : FileCommands(folder))
    ExpectOneLineFailure(command, path, "GetFileInfo answered 2: the file cannot be opened, is not FLV, or a read failed");
}

TEST(FlvhostErrors, UnsupportedVideoCodecIsReportedEvenWithAudio) {
  const std::string folder = TestFolder();
  const auto pcm = demogen::StereoToneSweep(22050, 44100, 220, 880);
  const auto mp3 = flvwriter::EncodeMp3(pcm, 2, 44100);
  demogen::FlvContent content;
  content.width = 176;
  content.height = 144;
  content.codec = flvwriter::kH263;
  for (int k = 0; k < 10; ++k) content.video.push_back({k == 0, flvwriter::Bytes(40, 0), {}});
  content.audio = &mp3;
  const std::string path = folder + "/h263.flv";
  ASSERT_TRUE(WriteFile(path, demogen::AssembleFlv(content)));
  for (const auto& command : FileCommands(folder))
    ExpectOneLineFailure(command, path, "GetFileInfo answered 30: unsupported video codec");
}

TEST(FlvhostErrors, PluginThatCannotBeLoadedIsNamed) {
  const RunResult run = RunFlvhost({"--plugin", "/no/such/plugin.so", "describe"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(LineCount(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("/no/such/plugin.so: cannot load the plug-in"), std::string::npos) << run.err;
}

TEST(FlvhostErrors, CommandLineMistakesFailWithoutRunning) {
  EXPECT_NE(RunFlvhost({}).exitCode, 0);
  EXPECT_NE(RunFlvhost({"frobnicate"}).exitCode, 0);
  EXPECT_NE(RunFlvhost({"frames", "x.flv", "--out", "d"}).exitCode, 0);  // no frame choice
  EXPECT_NE(RunFlvhost({"frames", "x.flv", "--out", "d", "--all", "--index", "3"}).exitCode, 0);
  EXPECT_NE(RunFlvhost({"contact-sheet", "x.flv", "--out", "s.png", "--columns", "0"}).exitCode, 0);
}

TEST(FlvhostHelp, EveryCommandHasHelpPointingToTheDecoderTool) {
  for (const char* command : {"", "info", "frames", "contact-sheet", "audio", "bench", "describe"}) {
    std::vector<std::string> args;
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
  EXPECT_NE(run.out.find("DescribePlugin answered 400"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"FLV \" (0x464C5620), flags 0xE008, name \"FLV\", short name \"FLV\", extension \"flv\""),
            std::string::npos)
      << run.out;
  const RunResult json = RunFlvhost({"describe", "--json"});
  ASSERT_EQ(json.exitCode, 0);
  EXPECT_NE(json.out.find("\"extension\": \"flv\""), std::string::npos) << json.out;
}

}  // namespace
}  // namespace flvhost_e2e

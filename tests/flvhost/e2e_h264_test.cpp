// flvhost on H.264 files from libx264: the codec named, and a stream the plug-in refuses explained
// by the decoder's own reason.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "h264fixture/h264_fixture.h"

namespace flvhost_e2e {
namespace {

// A failed build of the fixture is only recorded by EXPECT_EQ, since ASSERT cannot be used in a
// function that returns a value, so the caller still gets a Fixture. TestFolder() empties the
// test's folder at each call, so a caller must not have files there yet.
h264fixture::Fixture Stream(bool interlaced) {
  h264fixture::Options o;
  o.segments = {{64, 48, 6}};
  o.bframes = 2;
  o.interlaced = interlaced;
  o.workFolder = TestFolder();
  h264fixture::Fixture f;
  EXPECT_EQ(h264fixture::MakeFixture(o, &f), "");
  return f;
}

TEST(FlvhostH264, InfoNamesTheCodecAndCountsThePictures) {
  const std::string path = TestFolder() + "/h264.flv";
  // Stream() runs as an argument, before WriteFile opens the path, so its clearing of the folder
  // cannot remove the file written here.
  ASSERT_TRUE(WriteFile(path, Stream(false).file));
  const RunResult run = RunFlvhost({"info", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("video: H.264, 64x48, 25 fps (25/1), 6 frames"), std::string::npos) << run.out;
}

TEST(FlvhostH264, ARefusedStreamIsExplainedByTheDecoder) {
  const std::string path = TestFolder() + "/fields.flv";
  ASSERT_TRUE(WriteFile(path, Stream(true).file));
  const RunResult run = RunFlvhost({"info", path});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("the H.264 video cannot be decoded: interlaced (field) coding is not supported "
                         "(GetFileInfo answered 30)"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace flvhost_e2e

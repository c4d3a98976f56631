// Real files nobody here wrote: every picture of every H.263 sample decodes (or is rejected) as the
// independent reference listing says, and its MD5 matches, at every CPU level the machine has.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "h263/decoder.h"
#include "picture_input.h"
#include "picture_output.h"
#include "sample_files.h"
#include "test_support.h"

namespace {

// Each sample becomes one parameterized test that decodes its pictures in file order and compares
// each outcome with one line of a text listing. Pictures and listing are loaded once, then decoded
// again for each distinct CPU level, so the same expectations hold for each set of routines.
// Listing line i belongs to picture i, which the count check and the index check enforce together.
struct ReferenceLine {
  long index = 0;
  std::string kind;
  std::string md5;  // "ERROR" for a rejected picture
};

std::vector<ReferenceLine> ReadReference(const std::filesystem::path& path) {
  std::vector<ReferenceLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ReferenceLine r;
    // A blank line, or one with fewer than three fields, fails the extraction and is dropped. A
    // file that cannot be opened gives an empty list, which the count comparison in the test then
    // catches.
    if (fields >> r.index >> r.kind >> r.md5) lines.push_back(r);
  }
  return lines;
}

const char* Kind(h263::PictureType type) {
  return type == h263::PictureType::kIntra ? "key" : type == h263::PictureType::kInter ? "inter" : "disp";
}

class H263Samples : public ::testing::TestWithParam<h263test::Sample> {};

TEST_P(H263Samples, EveryPictureMatchesTheReferenceAtEveryCpuLevel) {
  const std::filesystem::path dir(FLVIMPORT_SAMPLES_DIR);
  const std::filesystem::path file = dir / GetParam().file;
  const std::filesystem::path md5 = dir / "md5" / (std::string(GetParam().file) + ".md5");
  if (!std::filesystem::exists(file) || !std::filesystem::exists(md5)) SAMPLE_ABSENT() << "samples folder absent";
  h263dec::PictureInput input;
  std::string error;
  ASSERT_TRUE(h263dec::LoadPictures(file.string(), input, error)) << error;
  const std::vector<ReferenceLine> reference = ReadReference(md5);
  ASSERT_EQ(input.pictures.size(), reference.size());

  for (const std::uint32_t flags : h263test::DistinctCpuLevels()) {
    SCOPED_TRACE("cpu flags " + std::to_string(flags));
    // A fresh decoder for each level, so that no reference picture decoded by another level's
    // routines can hide a difference.
    h263::Decoder decoder(flags);
    int mismatches = 0;
    for (std::size_t i = 0; i < input.pictures.size(); ++i) {
      const h263dec::PictureSpan& span = input.pictures[i];
      const ReferenceLine& expected = reference[i];
      ASSERT_EQ(expected.index, static_cast<long>(i));
      const h263::DecodeError result = decoder.Decode(input.bytes.data() + span.offset, span.length);
      // No picture is fetched after a rejection, but the same decoder goes on, so the pictures
      // after it also test the state that the rejection left behind.
      if (expected.md5 == "ERROR") {
        EXPECT_NE(result, h263::DecodeError::kNone) << "picture " << i << " should be rejected";
        continue;
      }
      ASSERT_EQ(result, h263::DecodeError::kNone) << "picture " << i << ": " << h263::DecodeErrorText(result);
      const h263::DecodedPicture picture = decoder.Picture();
      EXPECT_EQ(picture.width, GetParam().width);
      EXPECT_EQ(picture.height, GetParam().height);
      EXPECT_EQ(Kind(picture.type), expected.kind) << "picture " << i;
      // The counter moves only when the MD5 differs. With ten differing pictures, the first three
      // get a message each and the check after the loop reports the total of 10.
      if (h263dec::PictureMd5(picture) != expected.md5 && mismatches++ < 3) {
        ADD_FAILURE() << "picture " << i << " MD5 differs";
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFiles, H263Samples, ::testing::ValuesIn(h263test::kSamples),
                         [](const ::testing::TestParamInfo<h263test::Sample>& info) {
                           return h263test::SampleTestName(info.param.file);
                         });

}  // namespace

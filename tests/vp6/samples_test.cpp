// Real files: every frame of every sample decodes, and its MD5 matches the
// independent reference (post-processing off).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame_output.h"
#include "stream_input.h"
#include "test_decoder.h"
#include "vp6/output/dsp_table.h"

namespace {

using namespace vp6;

struct ReferenceLine {
    std::string kind;
    std::string md5;
};

std::vector<ReferenceLine> ReadReference(const std::filesystem::path& path) {
    std::vector<ReferenceLine> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long index;
        ReferenceLine r;
        if (fields >> index >> r.kind >> r.md5) lines.push_back(r);
    }
    return lines;
}

class SampleFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleFiles, EveryFrameDecodesAndMatchesTheReferenceMd5) {
    const std::filesystem::path dir(FLVIMPORT_SAMPLES_DIR);
    const std::filesystem::path file = dir / GetParam();
    const std::filesystem::path md5 = dir / "md5" / (GetParam() + ".pp0.md5");
    if (!std::filesystem::exists(file) || !std::filesystem::exists(md5)) GTEST_SKIP() << "samples folder absent";
    vp6dec::StreamInput input;
    std::string error;
    ASSERT_TRUE(vp6dec::LoadStream(file.string(), vp6dec::FlvPayloadKind::Picture, input, error)) << error;
    const std::vector<ReferenceLine> reference = ReadReference(md5);
    ASSERT_EQ(input.payloads.size(), reference.size());

    vp6test::DecoderPtr d(CreateDecoder());
    int mismatches = 0;
    for (std::size_t i = 0; i < input.payloads.size(); ++i) {
        const vp6dec::PayloadSpan& span = input.payloads[i];
        ASSERT_EQ(DecodePayload(d.get(), input.bytes.data() + span.offset, static_cast<std::uint32_t>(span.length)), 0)
            << "payload " << i << " rejected";
        const Vp6DecoderState& s = *DecoderState(d.get());
        ASSERT_EQ(GetFrame(d.get(), nullptr, s.width, s.height), 0);
        const std::string got = vp6dec::FrameMd5(LastOutputPlanes(d.get()));
        EXPECT_EQ(s.isInterFrame ? "inter" : "key", reference[i].kind) << "frame " << i;
        if (got != reference[i].md5 && mismatches++ < 3) ADD_FAILURE() << "frame " << i << " MD5 differs";
    }
    EXPECT_EQ(mismatches, 0) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleFiles,
                         ::testing::Values("digits-608x400-5frames-mp3.flv", "laugh-352x288-10fps-mp3.flv",
                                           "meta360-coded368.flv", "no-size-metadata.flv",
                                           "odd-416x304-cuepoints.flv", "tiny-304x48.flv",
                                           "train-640x480-mono-mp3.flv", "truncated-keyframe-stub.flv"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.find('-'));
                             return name;
                         });

}  // namespace

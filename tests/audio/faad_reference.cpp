#include "faad_reference.h"

#include <gtest/gtest.h>
#include <neaacdec.h>

namespace audiotest {

// libfaad2 directly: the first configuration, every raw frame, float output, no down-mix, no
// implicit-SBR upsampling; a mono configuration's duplicated channel left out.
std::vector<float> DirectFaadDecode(const std::vector<flvwriter::Bytes>& tags) {
  std::vector<float> out;
  NeAACDecHandle handle = nullptr;
  bool mono = false;
  for (const flvwriter::Bytes& tag : tags) {
    flvwriter::Bytes body(tag.begin() + 2, tag.end());
    if (tag[1] == 0) {
      if (handle != nullptr) continue;
      handle = NeAACDecOpen();
      NeAACDecConfigurationPtr c = NeAACDecGetCurrentConfiguration(handle);
      c->outputFormat = FAAD_FMT_FLOAT;
      c->downMatrix = 0;
      c->dontUpSampleImplicitSBR = 1;
      NeAACDecSetConfiguration(handle, c);
      unsigned long rate = 0;
      unsigned char channels = 0;
      EXPECT_GE(NeAACDecInit2(handle, body.data(), static_cast<unsigned long>(body.size()), &rate, &channels), 0);
      // The channel configuration of a two-byte configuration (the samples' object types and rates
      // need no escapes).
      mono = body.size() >= 2 && ((body[1] >> 3) & 0x0F) == 1;
      continue;
    }
    if (handle == nullptr) continue;
    body.resize(body.size() + 64, 0);
    NeAACDecFrameInfo info{};
    const auto* samples = static_cast<const float*>(NeAACDecDecode(handle, &info, body.data(), tag.size() - 2));
    EXPECT_EQ(info.error, 0);
    if (samples == nullptr || info.error != 0) continue;
    const size_t step = mono && info.channels == 2 && info.ps == 0 ? 2 : 1;
    for (size_t i = 0; i < info.samples; i += step) out.push_back(samples[i]);
  }
  if (handle != nullptr) NeAACDecClose(handle);
  return out;
}

}  // namespace audiotest

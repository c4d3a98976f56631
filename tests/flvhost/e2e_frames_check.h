#pragma once
// Checks that flvhost's PNG files hold exactly the pictures the host gets from the plug-in.
#include <cstdint>
#include <string>
#include <vector>

namespace flvhost_e2e {

// Runs `flvhost frames FILE --index i ... --out folder` and checks each PNG (size, channels) against the
// picture the test host receives from ReadVideoFrame at the time of that frame. Both must be, pixel for pixel,
// the decoder library's picture of that frame at one of the post-processing levels the plug-in may have
// chosen from its decode timing.
void ExpectFramesMatchHost(const std::string& file, const std::vector<std::int64_t>& indices,
                           const std::string& folder);

// Checks that folder/frame_NNNNNN.png, for each of `indices`, is the decoder library's picture of coded
// frame NNNNNN (the NNNNNN-th video payload in file order) at one of the post-processing levels.
void ExpectPngsAreCodedFrames(const std::string& file, const std::vector<std::int64_t>& indices,
                              const std::string& folder);

}  // namespace flvhost_e2e

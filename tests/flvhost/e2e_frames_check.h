#pragma once
// Checks that flvhost's PNG files hold exactly the pictures the host gets from the plug-in.
#include <cstdint>
#include <string>
#include <vector>

namespace flvhost_e2e {

// Runs `flvhost frames FILE --index i ... --out folder` and compares each PNG (size, channels, every
// pixel) with the picture the test host receives from ReadVideoFrame at the time of that frame. The pictures
// must be equal, or, when one of the runs chose another post-processing level, nearly equal (PSNR > 32 dB).
void ExpectFramesMatchHost(const std::string& file, const std::vector<std::int64_t>& indices,
                           const std::string& folder);

}  // namespace flvhost_e2e

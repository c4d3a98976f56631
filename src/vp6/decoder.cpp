// Decoder instance: creation, destruction and the six operations.
#include "vp6/decoder.h"

#include "vp6/decoder_internal.h"

namespace vp6 {

Vp6Decoder* CreateDecoder() { return nullptr; }
int DestroyDecoder(Vp6Decoder*) { return 0; }
int ProbeDimensions(Vp6Decoder*, const std::uint8_t*, std::uint32_t, std::int32_t*, std::int32_t*) { return 5; }
int DecodePayload(Vp6Decoder*, const std::uint8_t*, std::uint32_t) { return 7; }
int GetFrame(Vp6Decoder*, const BgraOutputDesc*, std::int32_t, std::int32_t) { return 7; }
int LinkAlpha(Vp6Decoder*, Vp6Decoder*) { return 0; }
DecodedPlanes LastOutputPlanes(const Vp6Decoder*) { return {}; }
void SetDecoderClock(Vp6Decoder*, CounterReader, std::uint64_t) {}

}  // namespace vp6

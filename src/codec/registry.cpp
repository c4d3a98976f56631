#include "codec/registry.h"

#include "h263/h263_video_decoder.h"
#include "h264/h264_decoder.h"
#include "vp6/vp6_video_decoder.h"

namespace codec {

std::unique_ptr<VideoDecoder> CreateVideoDecoder(std::uint8_t codecId, const VideoSettings& settings) {
  switch (static_cast<VideoCodecId>(codecId)) {
    case VideoCodecId::SorensonH263: return h263::CreateH263VideoDecoder(settings);
    case VideoCodecId::Vp6: return vp6::CreateVp6VideoDecoder(false, settings);
    case VideoCodecId::Vp6Alpha: return vp6::CreateVp6VideoDecoder(true, settings);
    case VideoCodecId::H264: return h264::CreateH264Decoder(settings);
    default: return nullptr;
  }
}

bool IsVideoCodecDecodable(std::uint8_t codecId) {
  switch (static_cast<VideoCodecId>(codecId)) {
    case VideoCodecId::SorensonH263:
    case VideoCodecId::Vp6:
    case VideoCodecId::Vp6Alpha:
    case VideoCodecId::H264: return true;
    default: return false;
  }
}

const char* VideoCodecName(std::uint8_t codecId) {
  switch (codecId) {
    case 1: return "JPEG";
    case 2: return "H.263";
    case 3: return "Screen Video";
    case 4: return "VP6";
    case 5: return "VP6 with alpha";
    case 6: return "Screen Video 2";
    case 7: return "H.264";
    case 12: return "HEVC";
    default: return "unknown";
  }
}

}  // namespace codec

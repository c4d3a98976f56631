// Stream information, video and audio delivery and the decoders they create are built on the
// tag index. Until they are in place these operations answer that nothing can be delivered.
#include "flv/flv_clip_reader.h"

namespace FlvClipReader {

using host::HostResult;

HostResult FlvClipReader::GetFileInfo(host::FileInfoRecord* /*record*/) {
  if (!file) return HostResult::FileError;  // a fresh instance has no open file to describe
  return HostResult::NotHandled;
}

HostResult FlvClipReader::ReadVideoFrame(host::VideoRequestRecord* /*record*/) {
  return HostResult::NoInstanceOrFrame;
}

HostResult FlvClipReader::ReadAudio(host::AudioRequestRecord* /*record*/) { return HostResult::NotHandled; }

// Nothing creates decoders yet, so there is nothing to destroy.
void FlvClipReader::DestroyVideoDecoders() {
  pictureDecoder = nullptr;
  alphaDecoder = nullptr;
}

void FlvClipReader::DestroyMp3Decoder() { mp3Decoder = nullptr; }

}  // namespace FlvClipReader

/*
 * Builds a demo clip frame by frame: SourcePicture and SourceAlpha draw the raw pictures,
 * MakeDemoClip encodes them in order and gathers the coded frames, then adds the MP3 sound and
 * hands everything to AssembleFlv. The scene cuts depend only on the frame count, so drawing,
 * encoding and the report agree on them.
 */
#include "demo_clip.h"

#include "flv_assembly.h"
#include "tone_sweep.h"
#include "vp6enc/writer/encoder.h"

namespace demogen {
namespace {

// The second scene runs from 48 % to 72 % of the clip.
int FirstCut(const DemoOptions& o) { return o.frames * 12 / 25; }
// Both cuts round down: 250 frames give 120 and 180, 50 frames give 24 and 36.
int CutBack(const DemoOptions& o) { return o.frames * 18 / 25; }

bool IsGoldenMode(int mode) { return mode == 5 || mode == 6 || mode == 8 || mode == 9; }

}  // namespace

DemoOptions MainClipOptions() { return DemoOptions{}; }

DemoOptions AlphaClipOptions() {
  DemoOptions o;
  o.width = 320;
  o.height = 240;
  o.frames = 50;
  o.keyInterval = 25;
  o.audio = false;
  o.alpha = true;
  return o;
}

vp6writer::Picture SourcePicture(const DemoOptions& options, int frame) {
  using vp6writer::Motion;
  // The alpha clip has one continuous scene, so the cut positions don't affect its pictures.
  if (options.alpha) return vp6writer::MakeScene(Motion::Zoom, options.width, options.height, frame, 3);
  // Objects moving over a still background, a cut to a panning view, and a cut back.
  if (frame >= FirstCut(options) && frame < CutBack(options))
    return vp6writer::MakeScene(Motion::Pan, options.width, options.height, frame - FirstCut(options), 7);
  // The frame number runs on through the cut, so frame 180 shows the objects where they would be
  // had the first scene never been interrupted.
  return vp6writer::MakeScene(Motion::MovingObject, options.width, options.height, frame, 1);
}

vp6writer::Picture SourceAlpha(const DemoOptions& options, int frame) {
  return vp6writer::MakeAlphaScene(options.width, options.height, frame);
}

flvwriter::Bytes MakeDemoClip(const DemoOptions& options, DemoReport* report) {
  DemoReport local;
  // With no report asked for, the figures go to a local one, so the code below needs no null
  // checks.
  DemoReport& r = report != nullptr ? *report : local;
  r = DemoReport{};
  r.firstCut = FirstCut(options);
  r.cutBack = CutBack(options);
  // Partial macroblocks count as whole ones: 640x368 gives 40 x 23 = 920.
  r.macroblocks = ((options.width + 15) / 16) * ((options.height + 15) / 16);

  vp6writer::EncoderConfig config;
  vp6writer::Encoder picture(config);
  // Alpha is a separate sequence of pictures with its own encoder, but gets the same control,
  // because one key flag covers both parts of a coded frame.
  vp6writer::Encoder alpha(config);
  FlvContent content;
  content.width = options.width;
  content.height = options.height;
  content.frameRate = options.frameRate;
  content.codec = options.alpha ? flvwriter::kVp6Alpha : flvwriter::kVp6;
  for (int k = 0; k < options.frames; ++k) {
    vp6writer::FrameControl control;
    // An interval of zero or less leaves frame 0 as the only key frame.
    control.keyFrame = options.keyInterval > 0 ? k % options.keyInterval == 0 : k == 0;
    control.quantiser = options.quantiser;
    vp6writer::FrameReport frameReport;
    CodedFrame coded;
    coded.key = control.keyFrame;
    coded.picture = picture.Encode(SourcePicture(options, k), control, &frameReport);
    if (options.alpha) coded.alpha = alpha.Encode(SourceAlpha(options, k), control);
    if (control.keyFrame) ++r.keyFrames;
    if (k == r.cutBack)
      for (int mode = 0; mode < 10; ++mode)
        if (IsGoldenMode(mode)) r.goldenModesAtCutBack += frameReport.modeCounts[static_cast<std::size_t>(mode)];
    r.videoBytes += coded.picture.size() + coded.alpha.size();
    content.video.push_back(std::move(coded));
  }

  flvwriter::Mp3Stream mp3;
  if (options.audio) {
    constexpr std::uint32_t kRate = 44100;
    const auto frames = static_cast<std::uint32_t>(options.frames / options.frameRate * kRate);
    mp3 = flvwriter::EncodeMp3(StereoToneSweep(frames, kRate, 220, 1760), 2, kRate);
    // Only a pointer is stored, so mp3 is declared outside this block to live until AssembleFlv
    // has run.
    content.audio = &mp3;
    r.audioFrames = mp3.frames.size();
  }
  return AssembleFlv(content);
}

}  // namespace demogen

#pragma once
// The demo clips: a VP6 clip with a moving scene, a cut away and a cut back (answered by golden-frame
// modes, since the golden frame still holds the first scene), with a stereo MP3 tone sweep; and a short
// VP6-with-alpha clip of a soft-edged disc moving over a zooming picture.
#include <array>
#include <cstdint>
#include <vector>

#include "flvwriter/flv_writer.h"
#include "vp6enc/writer/picture.h"

namespace demogen {

struct DemoOptions {
  int width = 640;
  int height = 368;
  int frames = 250;  // at frameRate: 10 s
  double frameRate = 25;
  int keyInterval = 100;  // frames from one key frame to the next; none may fall in the second scene
  int quantiser = 24;
  bool audio = true;   // the MP3 tone sweep, 44100 Hz stereo
  bool alpha = false;  // VP6 with alpha instead (no audio)
};

// The options of the two demo clips.
DemoOptions MainClipOptions();
DemoOptions AlphaClipOptions();

struct DemoReport {
  int keyFrames = 0;
  int firstCut = 0;              // first frame of the second scene
  int cutBack = 0;               // first frame back in the first scene
  int goldenModesAtCutBack = 0;  // macroblocks of frame cutBack coded from the golden frame
  int macroblocks = 0;           // per frame
  std::size_t videoBytes = 0;
  std::size_t audioFrames = 0;  // MP3 frames
};

// The source picture of frame k (the picture the writer was given, before coding).
vp6writer::Picture SourcePicture(const DemoOptions& options, int frame);
// The alpha plane of frame k (luma; for VP6 with alpha).
vp6writer::Picture SourceAlpha(const DemoOptions& options, int frame);

// Encodes the clip and answers the whole FLV file.
flvwriter::Bytes MakeDemoClip(const DemoOptions& options, DemoReport* report = nullptr);

}  // namespace demogen

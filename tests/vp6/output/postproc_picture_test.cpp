// The post-processing schedule over whole pictures.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "test_dsp.h"
#include "test_planes.h"
#include "vp6/dsp_table.h"
#include "vp6/postproc/postproc.h"

namespace vp6 {
namespace {

using testing::TestPlane;

struct YuvPicture {
  TestPlane source[3], target[3];
  std::vector<std::int32_t> activity;
  std::vector<std::int32_t> boundTable = std::vector<std::int32_t>(512);
  YuvPicture(int w, int h)
      : source{TestPlane(w, h, 48), TestPlane(w / 2, h / 2, 24), TestPlane(w / 2, h / 2, 24)},
        target{TestPlane(w, h, 48, 7), TestPlane(w / 2, h / 2, 24, 7), TestPlane(w / 2, h / 2, 24, 7)},
        activity(static_cast<size_t>(w / 8) * (h / 8) * 3 / 2) {}
  PostProcPicture Picture(int planeCount = 3) {
    PostProcPicture p{};
    for (int i = 0; i < 3; ++i) {
      p.planes[i] = {source[i].data(), source[i].stride, target[i].data(),
                     target[i].stride, source[i].width,  source[i].height};
    }
    p.planeCount = planeCount;
    return p;
  }
  void Run(const DspTable& dsp, int level, int quantiser, int planeCount = 3) {
    PostProcessPicture(Picture(planeCount), level, quantiser, {activity.data(), boundTable.data()}, dsp);
  }
};

const DspTable& ReferenceDsp() { return *DspTableFor(0); }

TEST(PostProcessPicture, FlatPictureIsUnchangedAtEveryLevel) {
  for (const DspTable* dsp : {&ReferenceDsp(), &vp6test::Dsp()}) {
    for (int level = 1; level <= 4; ++level) {
      for (int q : {0, 30, 63}) {
        YuvPicture pic(48, 32);
        for (int i = 0; i < 3; ++i) {
          std::fill(pic.source[i].bytes.begin(), pic.source[i].bytes.end(), static_cast<std::uint8_t>(77 + 40 * i));
        }
        pic.Run(*dsp, level, q);
        for (int i = 0; i < 3; ++i)
          EXPECT_TRUE(pic.target[i].SamePicture(pic.source[i])) << level << " " << q << " " << i;
      }
    }
  }
}

TEST(PostProcessPicture, LevelOneDeblocksEveryBlockEdge) {
  YuvPicture pic(32, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) pic.source[0].at(x, y) = (x / 8) % 2 ? 120 : 100;
  }
  pic.Run(vp6test::Dsp(), 1, 0, 1);
  // Every vertical block edge from 100 to 120 becomes 104, 108, 112, 116; from 120 to 100 the
  // floor of (d + 4) >> 3 = -7 gives 116, 113, 107, 104. Rows 6 and 7 then meet the horizontal
  // edge at y = 8, whose lower side is still unfiltered when it is filtered, so only rows 0-5
  // show the vertical result alone.
  for (int y = 0; y < 6; ++y) {
    EXPECT_EQ(pic.target[0].at(6, y), 104);
    EXPECT_EQ(pic.target[0].at(7, y), 108);
    EXPECT_EQ(pic.target[0].at(8, y), 112);
    EXPECT_EQ(pic.target[0].at(9, y), 116);
    EXPECT_EQ(pic.target[0].at(14, y), 116);
    EXPECT_EQ(pic.target[0].at(15, y), 113);
    EXPECT_EQ(pic.target[0].at(16, y), 107);
    EXPECT_EQ(pic.target[0].at(17, y), 104);
    EXPECT_EQ(pic.target[0].at(3, y), 100);
    EXPECT_EQ(pic.target[0].at(0, y), 100);  // the picture's own boundary is not an edge
  }
  // Column 6 at the horizontal edge y = 8: p0 = p1 = 104 (already filtered), q0 = q1 = 100 (not
  // yet): d = -12, f = (-12 + 4) >> 3 = -1, so rows 6 and 7 become 103.
  EXPECT_EQ(pic.target[0].at(6, 6), 103);
  EXPECT_EQ(pic.target[0].at(6, 7), 103);
}

TEST(PostProcessPicture, SourcePlanesAreOnlyRead) {
  std::mt19937 rng(21);
  for (int level = 1; level <= 4; ++level) {
    YuvPicture pic(64, 48);
    for (auto& p : pic.source) testing::FillVaried(p, rng);
    const std::vector<std::uint8_t> before[3] = {pic.source[0].bytes, pic.source[1].bytes, pic.source[2].bytes};
    pic.Run(vp6test::Dsp(), level, 10);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pic.source[i].bytes, before[i]) << level;
  }
}

TEST(PostProcessPicture, LumaOnlyPictureLeavesChromaTargetsAlone) {
  std::mt19937 rng(22);
  YuvPicture pic(32, 32);
  for (auto& p : pic.source) testing::FillVaried(p, rng);
  pic.Run(vp6test::Dsp(), 4, 5, 1);
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(
        std::all_of(pic.target[i].bytes.begin(), pic.target[i].bytes.end(), [](std::uint8_t b) { return b == 7; }));
  }
}

// Whole pictures at every post-processing level and a spread of quantisers: the table of the CPU
// level the program runs at gives exactly the reference table's picture, activity included.
TEST(PostProcessPicture, TableOfTheLevelMatchesReferenceTable) {
  std::mt19937 rng(23);
  const std::pair<int, int> sizes[] = {{16, 16}, {48, 32}, {176, 144}, {32, 80}};
  for (const auto& [w, h] : sizes) {
    for (int level = 1; level <= 4; ++level) {
      for (int q : {0, 7, 20, 35, 50, 62}) {
        YuvPicture a(w, h), b(w, h);
        for (int i = 0; i < 3; ++i) {
          testing::FillVaried(a.source[i], rng);
          b.source[i] = a.source[i];
        }
        a.Run(ReferenceDsp(), level, q);
        b.Run(vp6test::Dsp(), level, q);
        for (int i = 0; i < 3; ++i) {
          ASSERT_TRUE(a.target[i].SamePicture(b.target[i]))
              << w << "x" << h << " level " << level << " q " << q << " plane " << i;
        }
        if (level >= 2) {
          ASSERT_EQ(a.activity, b.activity);
        }
      }
    }
  }
}

TEST(PostProcessPicture, DeringingChangesOnlyActiveBlocks) {
  // A picture with one busy block among flat ones: levels 3 and 4 may change the busy block and
  // its edges, level 2 output stays the base of levels 3 and 4 elsewhere.
  std::mt19937 rng(24);
  YuvPicture l2(64, 64), l3(64, 64);
  for (int i = 0; i < 3; ++i) {
    std::fill(l2.source[i].bytes.begin(), l2.source[i].bytes.end(), 128);
  }
  std::uniform_int_distribution<int> any(0, 255);
  for (int y = 24; y < 32; ++y) {
    for (int x = 24; x < 32; ++x) l2.source[0].at(x, y) = static_cast<std::uint8_t>(any(rng));
  }
  for (int i = 0; i < 3; ++i) l3.source[i] = l2.source[i];
  l2.Run(vp6test::Dsp(), 2, 0);
  l3.Run(vp6test::Dsp(), 3, 0);
  int changedFar = 0, changedNear = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      if (l2.target[0].at(x, y) == l3.target[0].at(x, y)) continue;
      const bool near = x >= 16 && x < 40 && y >= 16 && y < 40;
      (near ? changedNear : changedFar)++;
    }
  }
  EXPECT_GT(changedNear, 0);
  EXPECT_EQ(changedFar, 0);
}

}  // namespace
}  // namespace vp6

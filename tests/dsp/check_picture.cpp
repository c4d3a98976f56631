// Checks of the picture stage's BGRA routines: random pictures of every small size, with and
// without alpha, and every (Y, U, V) triple.
#include <random>
#include <vector>

#include "bgra_test_picture.h"
#include "checker.h"

namespace dspcheck {
namespace {

VP6_DSP_CHECKED(bgraConvert);
VP6_DSP_CHECKED(bgraConvertWithAlpha);

using picture_test::TestPicture;
using picture_test::TestTarget;

picture::BgraTables Bt601Tables() {
  picture::BgraTables tables{};
  picture::BuildBt601VideoRangeTables(tables);
  return tables;
}

TEST(DspCheck, BgraConvertOnRandomPictures) {
  const picture::BgraTables tables = Bt601Tables();
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> size(1, 70);
  for (int trial = 0; trial < 200; ++trial) {
    const int w = size(rng), h = size(rng) / 4 + 1;
    TestPicture pic(w, h, rng);
    for (const bool alpha : {false, true}) {
      TestTarget ref(w, h), fast(w, h);
      if (alpha) {
        PictureRef().convertWithAlpha(tables, pic.View(true), ref.TopDown());
        PictureFast().convertWithAlpha(tables, pic.View(true), fast.TopDown());
      } else {
        PictureRef().convert(tables, pic.View(false), ref.TopDown());
        PictureFast().convert(tables, pic.View(false), fast.TopDown());
      }
      ASSERT_EQ(ref.words, fast.words) << w << "x" << h << " alpha " << alpha;
      ASSERT_TRUE(fast.GuardsIntact());
    }
  }
}

// Every (Y, U, V) triple: one picture per V, U along the chroma columns, the four luma samples
// of a 2x2 block and the chroma rows spanning all 256 luma values.
TEST(DspCheck, BgraConvertForEveryTriple) {
  const picture::BgraTables tables = Bt601Tables();
  const int w = 512, h = 128;
  std::vector<std::uint8_t> y(w * h), u(256 * 64), v(256 * 64);
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) y[row * w + x] = static_cast<std::uint8_t>(4 * (row / 2) + 2 * (row % 2) + x % 2);
  }
  for (int i = 0; i < 256 * 64; ++i) u[i] = static_cast<std::uint8_t>(i % 256);
  std::vector<std::uint32_t> ref(w * h), fast(w * h);
  const picture::BgraTarget refTarget{reinterpret_cast<std::uint8_t*>(ref.data()), w * 4, w, h};
  const picture::BgraTarget fastTarget{reinterpret_cast<std::uint8_t*>(fast.data()), w * 4, w, h};
  for (int vv = 0; vv < 256; ++vv) {
    std::fill(v.begin(), v.end(), static_cast<std::uint8_t>(vv));
    const picture::PictureView view{y.data(), u.data(), v.data(), nullptr, w, 256, 0, w, h};
    PictureRef().convert(tables, view, refTarget);
    PictureFast().convert(tables, view, fastTarget);
    ASSERT_EQ(ref, fast) << "V " << vv;
  }
  Time(
      "bgraConvert (512x128)",
      [&] {
        const picture::PictureView view{y.data(), u.data(), v.data(), nullptr, w, 256, 0, w, h};
        PictureRef().convert(tables, view, refTarget);
      },
      [&] {
        const picture::PictureView view{y.data(), u.data(), v.data(), nullptr, w, 256, 0, w, h};
        PictureFast().convert(tables, view, fastTarget);
      });
}

}  // namespace
}  // namespace dspcheck

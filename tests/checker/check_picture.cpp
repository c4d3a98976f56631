// Checks of the picture stage's BGRA routines: random pictures of every small size, with and
// without alpha, and every (Y, U, V) triple.
#include <random>
#include <string>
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

// Every colour space the tables are built for: BT.601 and BT.709, video and full range.
constexpr picture::ColourSpace kSpaces[] = {
    {picture::ColourMatrix::Bt601, false},
    {picture::ColourMatrix::Bt601, true},
    {picture::ColourMatrix::Bt709, false},
    {picture::ColourMatrix::Bt709, true},
};

picture::BgraTables TablesFor(picture::ColourSpace space) {
  picture::BgraTables tables{};
  picture::BuildBgraTables(tables, space);
  return tables;
}

std::string SpaceName(picture::ColourSpace space) {
  return std::string(space.matrix == picture::ColourMatrix::Bt709 ? "BT.709" : "BT.601") +
         (space.fullRange ? " full range" : " video range");
}

TEST_P(DspCheck, BgraConvertOnRandomPictures) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("bgraConvert", "bgraConvertWithAlpha");
  for (const picture::ColourSpace space : kSpaces) {
    SCOPED_TRACE(SpaceName(space));
    const picture::BgraTables tables = TablesFor(space);
    std::mt19937 rng(11);
    // Widths up to three of the widest steps (64 pixels) and a tail.
    std::uniform_int_distribution<int> width(1, 200), height(1, 18);
    for (int trial = 0; trial < 200; ++trial) {
      const int w = width(rng), h = height(rng);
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
}

// Every (Y, U, V) triple: one picture per V, U along the chroma columns, the four luma samples
// of a 2x2 block and the chroma rows spanning all 256 luma values.
TEST_P(DspCheck, BgraConvertForEveryTriple) {
  DSP_CHECK_SKIP_UNLESS_REPLACED("bgraConvert");
  const int w = 512, h = 128;
  std::vector<std::uint8_t> y(w * h), u(256 * 64), v(256 * 64);
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) y[row * w + x] = static_cast<std::uint8_t>(4 * (row / 2) + 2 * (row % 2) + x % 2);
  }
  for (int i = 0; i < 256 * 64; ++i) u[i] = static_cast<std::uint8_t>(i % 256);
  std::vector<std::uint32_t> ref(w * h), fast(w * h);
  const picture::BgraTarget refTarget{reinterpret_cast<std::uint8_t*>(ref.data()), w * 4, w, h};
  const picture::BgraTarget fastTarget{reinterpret_cast<std::uint8_t*>(fast.data()), w * 4, w, h};
  for (const picture::ColourSpace space : kSpaces) {
    const picture::BgraTables spaceTables = TablesFor(space);
    for (int vv = 0; vv < 256; ++vv) {
      std::fill(v.begin(), v.end(), static_cast<std::uint8_t>(vv));
      const picture::PictureView view{y.data(), u.data(), v.data(), nullptr, w, 256, 0, w, h};
      PictureRef().convert(spaceTables, view, refTarget);
      PictureFast().convert(spaceTables, view, fastTarget);
      ASSERT_EQ(ref, fast) << SpaceName(space) << ", V " << vv;
    }
  }
  const picture::BgraTables tables = Bt601Tables();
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

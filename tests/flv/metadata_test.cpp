// The onMetaData reader: which tags and properties it takes, what it steps over, where it stops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "flv/metadata.h"
#include "flvwriter/flv_writer.h"

namespace {

using flvwriter::AmfArray;
using flvwriter::Bytes;

struct Fields {
  double frameRate = 0;
  double durationSeconds = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  void Parse(const Bytes& data) {
    flv::ParseOnMetaData(data.data(), static_cast<uint32_t>(data.size()),
                         flv::MetadataTargets{frameRate, durationSeconds, width, height});
  }
};

AmfArray FourKeys() {
  return AmfArray().Number("framerate", 25).Number("duration", 12.5).Number("width", 640).Number("height", 368);
}

TEST(OnMetaData, ReadsTheFourKeys) {
  Fields f;
  f.Parse(flvwriter::OnMetaData(FourKeys()));
  EXPECT_EQ(f.frameRate, 25);
  EXPECT_EQ(f.durationSeconds, 12.5);
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 368u);
}

TEST(OnMetaData, StepsOverEveryPropertyTypeItKnows) {
  AmfArray array;
  array.Number("videodatarate", 400).Boolean("stereo", true).String("encoder", "writer 1.0")
      .Reference("ref", 3).Date("creationdate", 1.6e12, -60).String("framerate", "29.97")
      .Number("framerate", 25).Number("duration", 12.5).Number("width", 640).Number("height", 368);
  Fields f;
  f.Parse(flvwriter::OnMetaData(array));
  EXPECT_EQ(f.frameRate, 25);
  EXPECT_EQ(f.durationSeconds, 12.5);
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 368u);
}

TEST(OnMetaData, AKeyGivenAsAnotherTypeIsSteppedOver) {
  Fields f;
  f.frameRate = 10;
  f.Parse(flvwriter::OnMetaData(AmfArray().String("framerate", "30").Boolean("width", true).Number("height", 200)));
  EXPECT_EQ(f.frameRate, 10);
  EXPECT_EQ(f.width, 0u);
  EXPECT_EQ(f.height, 200u);
}

TEST(OnMetaData, ValuesThatCannotBeSteppedOverEndTheReading) {
  const AmfArray members = AmfArray().Number("x", 1);
  const double values[] = {1, 2};
  AmfArray arrays[] = {AmfArray().Number("framerate", 24).Null("cue"),
                       AmfArray().Number("framerate", 24).Undefined("cue"),
                       AmfArray().Number("framerate", 24).Object("cue", members),
                       AmfArray().Number("framerate", 24).StrictArray("keyframes", values)};
  for (AmfArray& array : arrays) {
    array.Number("width", 320);
    Fields f;
    f.Parse(flvwriter::OnMetaData(array));
    EXPECT_EQ(f.frameRate, 24);  // read before the stopper
    EXPECT_EQ(f.width, 0u);      // not read after it
  }
}

TEST(OnMetaData, ChecksTheTagName) {
  struct NameCase {
    const char* name;
    bool read;
  };
  const NameCase cases[] = {
      {"onMetaData", true}, {"onMeta", true}, {"", true},  // a prefix of the name passes
      {"onMetaDataX", false}, {"onCuePoint", false}, {"onmetadata", false},
  };
  for (const NameCase& c : cases) {
    Fields f;
    f.Parse(flvwriter::ScriptData(c.name, FourKeys().EcmaArray()));
    EXPECT_EQ(f.width, c.read ? 640u : 0u) << c.name;
  }
}

TEST(OnMetaData, OnlyAnEcmaArrayIsRead) {
  Bytes object = flvwriter::ScriptData("onMetaData", {});
  object.push_back(3);  // object marker, then the same properties
  const AmfArray keys = FourKeys();
  const Bytes& props = keys.properties();
  object.insert(object.end(), props.begin(), props.end());
  Fields f;
  f.Parse(object);
  EXPECT_EQ(f.width, 0u);
  EXPECT_EQ(f.frameRate, 0);

  Bytes notAString = flvwriter::OnMetaData(FourKeys());
  notAString[0] = 0;
  f.Parse(notAString);
  EXPECT_EQ(f.width, 0u);

  f.Parse(flvwriter::OnMetaData(FourKeys().DeclaredCount(0)));
  EXPECT_EQ(f.width, 0u);
}

TEST(OnMetaData, KeepsTheSmallestNonZeroSize) {
  Fields f;
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 640)));
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 800)));
  EXPECT_EQ(f.width, 640u);
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 320)));
  EXPECT_EQ(f.width, 320u);
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 0)));  // 0 empties the field ...
  EXPECT_EQ(f.width, 0u);
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 900)));  // ... and the next value is taken
  EXPECT_EQ(f.width, 900u);
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 479.9)));  // truncated toward zero
  EXPECT_EQ(f.width, 479u);
}

TEST(OnMetaData, StoresRatesAndDurationsAsTheyStand) {
  Fields f;
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("framerate", -3).Number("duration", 0)));
  EXPECT_EQ(f.frameRate, -3);
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("framerate", std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isinf(f.frameRate));
}

TEST(OnMetaData, SizesOutsideTheIntegerRangeBecomeZero) {
  EXPECT_EQ(flv::TruncateToU32(std::nan("")), 0u);
  EXPECT_EQ(flv::TruncateToU32(1e300), 0u);
  EXPECT_EQ(flv::TruncateToU32(-1), 0xFFFFFFFFu);
  EXPECT_EQ(flv::TruncateToU32(4294967296.0 + 7), 7u);
}

TEST(OnMetaData, NeverReadsPastTheTagData) {
  // Every cut of a full tag reads only whole properties before the cut, from an exactly sized copy
  // (the sanitizer build catches any read past it).
  const Bytes full = flvwriter::OnMetaData(
      AmfArray().String("encoder", "x").Date("d", 0, 0).Number("framerate", 25).Number("width", 640).DeclaredCount(100));
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    std::vector<uint8_t> exact(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    Fields f;
    flv::ParseOnMetaData(exact.data(), static_cast<uint32_t>(exact.size()),
                         flv::MetadataTargets{f.frameRate, f.durationSeconds, f.width, f.height});
    const bool widthComplete = cut >= full.size() - 3;  // everything but the end marker
    EXPECT_EQ(f.width, widthComplete ? 640u : 0u) << cut;
  }
}

}  // namespace

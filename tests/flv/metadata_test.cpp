// The onMetaData reader: which tags and properties it takes, what it steps over, where it stops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "flv/metadata.h"
#include "flvwriter/flv_writer.h"

namespace {

using flvwriter::AmfArray;
using flvwriter::Bytes;

// Holds the reader's four outputs and outlives a single parse: the targets refer to these fields,
// so a second Parse on the same object starts from what the first one left. The zeros stand for
// "not known yet", which the size and duration rules below depend on.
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

// The four values differ from one another, so a value stored in the wrong target shows up. 25 and
// 12.5 have exact binary forms, which lets the checks compare doubles with EXPECT_EQ.
AmfArray FourKeys() {
  return AmfArray().Number("framerate", 25).Number("duration", 12.5).Number("width", 640).Number("height", 368);
}

void ExpectFourKeys(const Fields& f) {
  EXPECT_EQ(f.frameRate, 25);
  EXPECT_EQ(f.durationSeconds, 12.5);
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 368u);
}

TEST(OnMetaData, ReadsTheFourKeys) {
  Fields f;
  f.Parse(flvwriter::OnMetaData(FourKeys()));
  ExpectFourKeys(f);
}

TEST(OnMetaData, StepsOverEveryPropertyTypeItKnows) {
  AmfArray array;
  // The values differ in encoded length, and the reader finds the next name only by stepping
  // exactly over the one before. A wrong step anywhere here would misalign the four numeric keys
  // at the end. The text "29.97" shares a key with the later number 25, and only the number may
  // count.
  array.Number("videodatarate", 400)
      .Boolean("stereo", true)
      .String("encoder", "writer 1.0")
      .Reference("ref", 3)
      .Date("creationdate", 1.6e12, -60)
      .String("framerate", "29.97")
      .Number("framerate", 25)
      .Number("duration", 12.5)
      .Number("width", 640)
      .Number("height", 368);
  Fields f;
  f.Parse(flvwriter::OnMetaData(array));
  ExpectFourKeys(f);
}

TEST(OnMetaData, AKeyGivenAsAnotherTypeIsSteppedOver) {
  Fields f;
  // A preset of 10 tells "left alone" apart from "reset to 0", which a fresh field could not show.
  f.frameRate = 10;
  f.Parse(flvwriter::OnMetaData(AmfArray().String("framerate", "30").Boolean("width", true).Number("height", 200)));
  EXPECT_EQ(f.frameRate, 10);
  EXPECT_EQ(f.width, 0u);
  EXPECT_EQ(f.height, 200u);
}

// A property list as raw bytes: the properties, then the object end marker.
Bytes PropertiesWithEnd(const AmfArray& members) {
  Bytes bytes = members.properties();
  // The end marker is an empty name, given as a two-byte length of 0, followed by the type byte 9.
  bytes.insert(bytes.end(), {0, 0, 9});
  return bytes;
}

// `depth` objects nested in one another, the innermost holding one number.
AmfArray NestedObjects(int depth) {
  AmfArray inner = AmfArray().Number("leaf", 1);
  // The object added under "nest" counts as the first level, so the loop adds depth - 1 more. For
  // depth 3 it runs twice and gives nest > level > level, three objects, with the leaf in the
  // innermost. The array returned around them is the tag's own top level and is not counted.
  for (int level = 1; level < depth; ++level) inner = AmfArray().Object("level", inner);
  return AmfArray().Object("nest", inner);
}

TEST(OnMetaData, LayoutsBeforeTheKeys) {
  // Each layout stands before the four keys; `keysRead` tells whether the reader reaches them.
  struct Layout {
    const char* name;
    AmfArray before;
    bool keysRead;
  };
  const double times[] = {0, 1.5, 3};
  const AmfArray cuePoint = AmfArray()
                                .String("name", "cue")
                                .Number("time", 1.5)
                                .Object("parameters", AmfArray().String("lang", "en").Null("none"));
  const AmfArray cuePoints[] = {cuePoint, cuePoint};
  // 70000 characters exceed the 65535 that a short string's two-byte length can express, so this
  // value needs the long form with its four-byte length.
  const std::string longText(70000, 'x');
  const uint8_t unsupported[] = {13};
  const uint8_t movieClip[] = {4};
  const uint8_t recordSet[] = {14};
  const uint8_t amf3[] = {17, 0x01};
  // The length reads as 0x7FFFFFFF, about two billion bytes, so it has to be checked against what
  // is left of the tag before the position moves.
  const uint8_t longStringPastTheEnd[] = {12, 0x7F, 0xFF, 0xFF, 0xFF, 'a'};
  // The count claims 4294967295 elements. Even at one byte for each null the tag cannot hold them,
  // so the walk has to end with the data and not with the count.
  const uint8_t strictArrayOfManyNulls[] = {10, 0xFF, 0xFF, 0xFF, 0xFF, 5, 5, 5};
  const uint8_t objectWithoutEnd[] = {3, 0, 1, 'a', 0};  // one property, then the tag's keys inside it
  // The layouts marked true have an end the reader can find, so it lands on the next name. Those
  // marked false leave it no position to go on from, or go deeper than it follows; it then gives
  // up the rest of the tag and does not search for the keys.
  Layout layouts[] = {
      {"nothing", AmfArray(), true},
      {"null and undefined", AmfArray().Null("a").Undefined("b"), true},
      {"keyframes object with strict arrays",
       AmfArray().Object("keyframes", AmfArray().StrictArray("times", times).StrictArray("filepositions", times)),
       true},
      {"cue points: strict array of objects with nested objects",
       AmfArray().StrictArrayOfObjects("cuePoints", cuePoints), true},
      {"nested ECMA array",
       AmfArray().Array(
           "trackinfo",
           AmfArray().Number("timescale", 1000).Array("sampledescription", AmfArray().String("type", "avc1"))),
       true},
      {"long string", AmfArray().LongString("comment", longText), true},
      {"XML document", AmfArray().Xml("xmp", "<x:xmpmeta/>"), true},
      {"typed object", AmfArray().TypedObject("custom", "com.example.Info", AmfArray().Number("n", 2)), true},
      {"unsupported marker", AmfArray().Raw("u", unsupported), true},
      {"objects nested to the limit", NestedObjects(flv::kMetadataNestingLimit), true},
      {"objects nested past the limit", NestedObjects(flv::kMetadataNestingLimit + 1), false},
      {"reserved movie clip marker", AmfArray().Raw("m", movieClip), false},
      {"reserved record set marker", AmfArray().Raw("r", recordSet), false},
      {"switch to AMF3", AmfArray().Raw("a3", amf3), false},
      {"long string longer than the tag", AmfArray().Raw("s", longStringPastTheEnd), false},
      {"strict array counting past the tag", AmfArray().Raw("s", strictArrayOfManyNulls), false},
      {"object without its end marker", AmfArray().Raw("o", objectWithoutEnd), false},
  };
  for (Layout& layout : layouts) {
    AmfArray array = layout.before;
    array.Number("framerate", 24).Number("duration", 7).Number("width", 320).Number("height", 240);
    // Fresh fields for each layout, so a 0 means that this tag delivered nothing and no value
    // carries over from the layout before.
    Fields f;
    f.Parse(flvwriter::OnMetaData(array));
    EXPECT_EQ(f.frameRate, layout.keysRead ? 24 : 0) << layout.name;
    EXPECT_EQ(f.durationSeconds, layout.keysRead ? 7 : 0) << layout.name;
    EXPECT_EQ(f.width, layout.keysRead ? 320u : 0u) << layout.name;
    EXPECT_EQ(f.height, layout.keysRead ? 240u : 0u) << layout.name;
  }
}

TEST(OnMetaData, KeysBeforeAValueThatCannotBeSteppedOverStay) {
  const uint8_t amf3[] = {17, 0x01};
  Fields f;
  // Values are stored as they are met, not held back until the whole tag has been read: framerate
  // is already in place when the AMF3 value ends the reading, and width behind it is lost.
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("framerate", 24).Raw("a3", amf3).Number("width", 320)));
  EXPECT_EQ(f.frameRate, 24);
  EXPECT_EQ(f.width, 0u);
}

TEST(OnMetaData, OnlyTopLevelKeysAreApplied) {
  Fields f;
  // The nested width of 16 is below the real 640. As the smallest size is kept, a leak from the
  // nested object would leave 16 here whatever followed.
  f.Parse(flvwriter::OnMetaData(AmfArray()
                                    .Object("video", AmfArray().Number("width", 16).Number("framerate", 5))
                                    .Array("more", AmfArray().Number("height", 2).Number("duration", 1))
                                    .Number("width", 640)));
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 0u);
  EXPECT_EQ(f.frameRate, 0);
  EXPECT_EQ(f.durationSeconds, 0);
}

TEST(OnMetaData, DeepNestingWithinAStrictArrayIsLimitedToo) {
  // Strict arrays nested in one another far past the limit: the reading ends without going deep.
  Bytes deep;
  // Each round adds a strict array of one element, and that element is the array added by the next
  // round: 100000 levels in 500000 bytes. A reader recursing without a limit could exhaust the
  // stack on this.
  for (int level = 0; level < 100000; ++level) deep.insert(deep.end(), {10, 0, 0, 0, 1});
  Fields f;
  f.Parse(flvwriter::OnMetaData(AmfArray().Raw("deep", deep).Number("width", 320)));
  EXPECT_EQ(f.width, 0u);
}

TEST(OnMetaData, ChecksTheTagName) {
  struct NameCase {
    const char* name;
    bool read;
  };
  // The comparison covers only as many characters as the tag's name has, which is why the empty
  // name matches as well. It is case-sensitive, and one character beyond the full name is enough
  // to fail.
  const NameCase cases[] = {
      {"onMetaData", true},   {"onMeta", true},      {"", true},  // a prefix of the name passes
      {"onMetaDataX", false}, {"onCuePoint", false}, {"onmetadata", false},
  };
  for (const NameCase& c : cases) {
    Fields f;
    f.Parse(flvwriter::ScriptData(c.name, FourKeys().EcmaArray()));
    EXPECT_EQ(f.width, c.read ? 640u : 0u) << c.name;
  }
}

TEST(OnMetaData, AnObjectIsReadLikeAnEcmaArray) {
  Fields f;
  // An AMF object carries no property count, so here the end marker alone closes the list.
  f.Parse(flvwriter::ScriptData("onMetaData", FourKeys().AmfObject()));
  ExpectFourKeys(f);
}

TEST(OnMetaData, OtherValuesAndCountsAreNotRead) {
  Fields f;
  Bytes strictArray = flvwriter::ScriptData("onMetaData", {10, 0, 0, 0, 1});
  const Bytes props = PropertiesWithEnd(FourKeys());
  strictArray.insert(strictArray.end(), props.begin(), props.end());
  f.Parse(strictArray);
  EXPECT_EQ(f.width, 0u);

  Bytes notAString = flvwriter::OnMetaData(FourKeys());
  // Byte 0 is the type marker of the tag name. Turned into 0 it announces a number, so there is no
  // name to compare and the intact properties behind it stay unread.
  notAString[0] = 0;
  f.Parse(notAString);
  EXPECT_EQ(f.width, 0u);

  // A declared count of 0 is taken literally, although four properties follow it.
  f.Parse(flvwriter::OnMetaData(FourKeys().DeclaredCount(0)));
  EXPECT_EQ(f.width, 0u);

  // An ECMA array is read for as many properties as it declares.
  f.Parse(flvwriter::OnMetaData(FourKeys().DeclaredCount(2)));
  // The count of 2 covers framerate and duration, the first two that FourKeys writes; width comes
  // third and is left out.
  EXPECT_EQ(f.frameRate, 25);
  EXPECT_EQ(f.durationSeconds, 12.5);
  EXPECT_EQ(f.width, 0u);
}

TEST(OnMetaData, KeepsTheSmallestNonZeroSize) {
  Fields f;
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 640)));
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 800)));
  EXPECT_EQ(f.width, 640u);
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 320)));
  EXPECT_EQ(f.width, 320u);
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 0)));  // 0 never replaces a known size
  EXPECT_EQ(f.width, 320u);
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 479.9)));  // truncated toward zero
  EXPECT_EQ(f.width, 320u);
  // Back to "not known", so that the truncated value can be seen: 479 was not stored above because
  // 320 is smaller.
  f.width = 0;
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("width", 479.9)));
  EXPECT_EQ(f.width, 479u);
}

// Frame rates pass through without the filter that durations get, so whoever uses the value has to
// cope with negative and infinite ones. The later rate also replaces the earlier one, with no
// smallest-value rule as for sizes.
TEST(OnMetaData, StoresRatesAsTheyStand) {
  Fields f;
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("framerate", -3)));
  EXPECT_EQ(f.frameRate, -3);
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("framerate", std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isinf(f.frameRate));
}

TEST(OnMetaData, ANegativeOrNonFiniteDurationCountsAsAbsent) {
  // -0.001 is in the list because truncating it first would give 0 and hide its sign.
  const double absent[] = {-1, -0.001, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::nan("")};
  for (double duration : absent) {
    Fields f;
    f.Parse(flvwriter::OnMetaData(AmfArray().Number("duration", duration)));
    EXPECT_EQ(f.durationSeconds, 0) << duration;
    // Absent means that the target is not written at all: a duration known from before survives,
    // where storing 0 would wipe it out.
    f.durationSeconds = 12.5;
    f.Parse(flvwriter::OnMetaData(AmfArray().Number("duration", duration)));
    EXPECT_EQ(f.durationSeconds, 12.5) << duration;
  }
  Fields f;
  f.Parse(flvwriter::OnMetaData(AmfArray().Number("duration", 0)));
  EXPECT_EQ(f.durationSeconds, 0);
}

// The results match a truncation to a 64-bit integer of which the low 32 bits are kept: -1 becomes
// all ones, and 4294967296 + 7 leaves 7. NaN and 1e300 fit no 64-bit integer and give 0. A direct
// cast of such doubles to uint32_t would be undefined behaviour in C++.
TEST(OnMetaData, SizesOutsideTheIntegerRangeBecomeZero) {
  EXPECT_EQ(flv::TruncateToU32(std::nan("")), 0u);
  EXPECT_EQ(flv::TruncateToU32(1e300), 0u);
  EXPECT_EQ(flv::TruncateToU32(-1), 0xFFFFFFFFu);
  EXPECT_EQ(flv::TruncateToU32(4294967296.0 + 7), 7u);
}

TEST(OnMetaData, NeverReadsPastTheTagData) {
  // Every cut of a full tag reads only whole properties before the cut, from an exactly sized copy
  // (the sanitizer build catches any read past it).
  const Bytes full = flvwriter::OnMetaData(AmfArray()
                                               .String("encoder", "x")
                                               .Date("d", 0, 0)
                                               .Number("framerate", 25)
                                               .Number("width", 640)
                                               .DeclaredCount(100));
  // With 100 properties declared and four present, the count cannot end the reading; the data size
  // must. The cuts run from an empty tag to the full one, so they fall inside names, lengths and
  // numbers alike. One byte short of a complete width value, the field still has to be 0.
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

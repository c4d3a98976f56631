// The selector table: every selector answered without an open file, by a table of cases.
#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "plugin_fixture.h"

namespace {

// A record filled with a pattern, to see whether a call touched it.
struct SentinelRecord {
  explicit SentinelRecord(std::uint8_t fill) { bytes.fill(fill); }
  // Callers get a raw pointer through Data, so the 512 bytes are plain storage with no fields laid
  // over them.
  std::array<std::uint8_t, 512> bytes;
  void* Data() { return bytes.data(); }
  // The record does not remember its fill, so the caller must pass the value it was built with.
  // One changed byte is enough to give false, though a write of the fill value itself goes unseen.
  bool Untouched(std::uint8_t fill) const {
    for (auto b : bytes) {
      if (b != fill) return false;
    }
    return true;
  }
};

// Zero bytes make any slot or first word read as null or 0. A vector is returned so that a copy
// can be taken and compared after the call.
std::vector<std::uint8_t> ZeroRecord() { return std::vector<std::uint8_t>(512, 0); }

}  // namespace

TEST_F(PluginTest, FixedAnswers) {
  struct Case {
    std::int32_t selector;
    std::int32_t result;
  };
  // These two selectors answer with a constant, 100 and 101, whatever the records hold.
  const Case cases[] = {{28, 100}, {36, 101}};
  for (const Case& c : cases) {
    // Different fills also expose a copy from one record to the other, which a shared fill would
    // hide.
    SentinelRecord p1(0xAB), p2(0xCD);
    EXPECT_EQ(host.Call(c.selector, p1.Data(), p2.Data()), c.result) << "selector " << c.selector;
    EXPECT_TRUE(p1.Untouched(0xAB)) << "selector " << c.selector;
    EXPECT_TRUE(p2.Untouched(0xCD)) << "selector " << c.selector;
  }
}

TEST_F(PluginTest, FirstWordSelectorsAnswerByTheRightParameter) {
  struct Case {
    std::int32_t selector;
    int wordParam;  // 1 or 2: which parameter's first word decides
  };
  // The split does not follow the numeric order: 59 and 60 look at the first parameter, while 58
  // and 61 to 64 look at the second.
  const Case cases[] = {{46, 1}, {56, 1}, {59, 1}, {60, 1}, {58, 2}, {61, 2}, {62, 2}, {63, 2}, {64, 2}};
  for (const Case& c : cases) {
    for (const bool nonZero : {false, true}) {
      std::vector<std::uint8_t> deciding = ZeroRecord();
      // A plug-in that tested just the low 32 bits would see 0 here and answer 5 instead of 3.
      if (nonZero) deciding[7] = 1;  // only the most significant byte of the 64-bit word
      SentinelRecord other(0x00);
      // The pass with a zero deciding word is the one that catches a mix-up: reading the wrong
      // parameter would find 0x55 and give 3 instead of 5.
      other.bytes[0] = 0x55;  // the other parameter's first word is non-zero and must not matter
      const std::vector<std::uint8_t> before = deciding;
      void* p1 = c.wordParam == 1 ? static_cast<void*>(deciding.data()) : other.Data();
      void* p2 = c.wordParam == 2 ? static_cast<void*>(deciding.data()) : other.Data();
      EXPECT_EQ(host.Call(c.selector, p1, p2), nonZero ? 3 : 5) << "selector " << c.selector << " word " << nonZero;
      EXPECT_EQ(deciding, before) << "selector " << c.selector;
    }
  }
}

TEST_F(PluginTest, EmptyInstanceSlotsAnswerFive) {
  struct Case {
    std::int32_t selector;
    int slotParam;  // the parameter whose record holds the slot
  };
  const Case cases[] = {{25, 2}, {27, 2}, {45, 1}, {47, 2}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> record = ZeroRecord();
    const std::vector<std::uint8_t> before = record;
    // The parameter without the slot is null, so the selector has to answer without reading
    // through it.
    void* p1 = c.slotParam == 1 ? record.data() : nullptr;
    void* p2 = c.slotParam == 2 ? record.data() : nullptr;
    EXPECT_EQ(host.Call(c.selector, p1, p2), 5) << "selector " << c.selector;
    EXPECT_EQ(record, before) << "selector " << c.selector;
  }
}

TEST_F(PluginTest, CloseAndDisposeWithoutInstanceAnswerThreeAndTouchNothing) {
  for (const std::int32_t selector : {8, 9}) {
    // A recognisable non-zero value, so that clearing the reference would show as well as
    // overwriting it.
    std::int64_t fileRef = 0x1234;
    EXPECT_EQ(host.Call(selector, &fileRef, nullptr), 3) << "selector " << selector;
    EXPECT_EQ(fileRef, 0x1234) << "selector " << selector;
  }
  EXPECT_EQ(host.OutstandingSuites(), 0);
  // A balanced obtain and release would also leave the outstanding count at 0, so the event list
  // has to be empty too.
  EXPECT_TRUE(host.SuiteEvents().empty());
}

TEST_F(PluginTest, UnhandledSelectorsAnswerThreeAndTouchNothing) {
  // Selectors in this set are left out of the check below. One from 2 to 66 that gains an answer
  // other than 3 must be added here, or the test fails.
  const std::set<std::int32_t> handled = {0,  1,  8,  9,  14, 25, 27, 28, 36, 37, 39,
                                          45, 46, 47, 56, 58, 59, 60, 61, 62, 63, 64};
  // Values outside the swept range: negatives, the two just past its end at 66, and both limits of
  // the 32-bit type.
  std::vector<std::int32_t> selectors = {INT32_MIN, -100, -2, -1, 67, 68, 100, 1000, INT32_MAX};
  for (std::int32_t s = 2; s <= 66; ++s) {
    if (handled.count(s) == 0) selectors.push_back(s);
  }
  for (const std::int32_t selector : selectors) {
    SentinelRecord p1(0xAB), p2(0xCD);
    // 3 is also what some handled selectors return, so the untouched records and the empty event
    // list are checked as well.
    EXPECT_EQ(host.Call(selector, p1.Data(), p2.Data()), 3) << "selector " << selector;
    EXPECT_TRUE(p1.Untouched(0xAB)) << "selector " << selector;
    EXPECT_TRUE(p2.Untouched(0xCD)) << "selector " << selector;
  }
  EXPECT_TRUE(host.SuiteEvents().empty());
}

TEST_F(PluginTest, UnhandledSelectorsIgnoreMissingRecords) {
  // One negative selector, two gaps inside the handled range and one past its end. With both
  // records null, any read or write through them would crash.
  for (const std::int32_t selector : {-1, 2, 26, 67}) {
    EXPECT_EQ(host.Call(selector, nullptr, nullptr), 3) << "selector " << selector;
  }
}

TEST_F(PluginTest, GetFileInfoWithEmptySlotCreatesAnInstanceThatHasNoFile) {
  testhost::Clip clip(host);
  testhost::FileInfo info;
  // The call reports 2 because there is no file, yet it still leaves an instance behind that must
  // be disposed of.
  EXPECT_EQ(clip.GetFileInfo(&info), 2);
  EXPECT_NE(clip.Instance(), nullptr);  // the slot keeps the new instance
  // Dispose gives 0 now that an instance exists, unlike the 3 expected above when there is none.
  EXPECT_EQ(clip.Dispose(), 0);
}

TEST_F(SeamPluginTest, ShutdownReleasesTheModuleReferenceOnce) {
  EXPECT_EQ(host.ModuleReferenceCount(), 1);  // taken when the library was loaded
  EXPECT_EQ(host.Shutdown(), 0);
  // The expected count after the release is -1, not 0. Staying at -1 after the next call shows
  // that nothing was released twice.
  EXPECT_EQ(host.ModuleReferenceCount(), -1);
  EXPECT_EQ(host.Shutdown(), 0);  // a second Shutdown finds nothing to release
  EXPECT_EQ(host.ModuleReferenceCount(), -1);
  // Selectors after the release are still dispatched.
  testhost::FileType type;
  EXPECT_EQ(host.DescribeFileType(0, &type), 0);
  EXPECT_EQ(type.name, "FLV");
}

TEST_F(SeamPluginTest, ReloadingTakesAFreshModuleReference) {
  // Shutting down first brings the count to -1, so the 1 read after loading again must come from
  // the new load and not from a leftover.
  EXPECT_EQ(host.Shutdown(), 0);
  EXPECT_EQ(host.ModuleReferenceCount(), -1);
  host.Unload();
  // An ASSERT, because the count that follows can be read only from a loaded plug-in.
  ASSERT_TRUE(host.Load(testhost::BuiltSeamPluginPath()));
  EXPECT_EQ(host.ModuleReferenceCount(), 1);
}

// OpenFile, CloseFile and DisposeInstance through the entry, with the suites they obtain
// and give back.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "flv_bytes.h"
#include "os/open_files.h"
#include "plugin_fixture.h"

namespace {

// Compared as a whole vector, so the order counts as well as names and versions: a reordered
// request in the plug-in fails the tests that use this list.
const std::vector<testhost::SuiteEvent> kObtained = {
    {true, "Zantrope Time Suite", 1},
    {true, "Zantrope ZPix Cache Suite", 6},
    {true, "Zantrope ZPix Creator 2 Suite", 3},
    {true, "Zantrope ZPix Suite", 1},
};

// The same suites, given back.
std::vector<testhost::SuiteEvent> Returned(const std::vector<testhost::SuiteEvent>& obtained) {
  std::vector<testhost::SuiteEvent> events;
  // The order is kept, not reversed: the plug-in gives the suites back in the order it obtained
  // them.
  for (auto event : obtained) {
    event.obtained = false;
    events.push_back(event);
  }
  return events;
}

}  // namespace

class OpenCloseTest : public PluginTest {
 protected:
  // Writes a small clip with two video tags and one audio tag and returns its UTF-8 path. Calling
  // it again with the same name overwrites the file.
  std::string Flv(const std::string& name = "clip.flv") {
    flvtest::FlvBytes().Video(0).Video(40).Audio(40).Write(dir / name);
    return dir.File(name);
  }
  flvtest::TempDir dir;
};

TEST_F(OpenCloseTest, OpeningAValidFlvStoresTheInstanceAndTheFileObject) {
  testhost::Clip clip(host);
  EXPECT_EQ(clip.Open(Flv()), 0);
  EXPECT_NE(clip.Instance(), nullptr);
  // -1 marks a closed file and 0 would be a null file object, so an open file must differ from
  // both.
  EXPECT_NE(clip.FileRef(), -1);
  EXPECT_NE(clip.FileRef(), 0);
  EXPECT_EQ(host.SuiteEvents().size(), 4u);
  EXPECT_EQ(clip.Close(), 0);
  EXPECT_EQ(clip.FileRef(), -1);
  // Close leaves the instance alive in its slot; Dispose is still needed to end it.
  EXPECT_EQ(clip.Dispose(), 0);
}

TEST_F(OpenCloseTest, FailedOpensAnswerTwoLeaveTheSlotEmptyAndFileRefMinusOne) {
  flvtest::WriteFile(dir / "text.flv", "This is not a video file at all.");
  flvtest::WriteFile(dir / "short.flv", "FLV");
  flvtest::WriteFile(dir / "empty.flv", "");
  std::filesystem::create_directory(dir / "folder.flv");
  // The cases fail at different steps: no file, a wrong signature, a right signature cut off after
  // three bytes, no bytes, a folder, and an empty path.
  const std::string paths[] = {dir.File("missing.flv"), dir.File("text.flv"),   dir.File("short.flv"),
                               dir.File("empty.flv"),   dir.File("folder.flv"), ""};
  for (const std::string& path : paths) {
    host.ClearSuiteEvents();
    testhost::Clip clip(host);
    // A value that is neither -1 nor a real file object shows that the failed open itself writes
    // the -1.
    clip.SetFileRef(1234);
    EXPECT_EQ(clip.Open(path), 2) << path;
    EXPECT_EQ(clip.Instance(), nullptr) << path;
    EXPECT_EQ(clip.FileRef(), -1) << path;
    // The destroyed instance gave back what it obtained.
    EXPECT_EQ(host.OutstandingSuites(), 0) << path;
  }
}

TEST_F(OpenCloseTest, CloseGivesBackExactlyTheSuitesObtained) {
  testhost::Clip clip(host);
  ASSERT_EQ(clip.Open(Flv()), 0);
  EXPECT_EQ(host.SuiteEvents(), kObtained);
  host.ClearSuiteEvents();
  EXPECT_EQ(clip.Close(), 0);
  EXPECT_EQ(host.SuiteEvents(), Returned(kObtained));
  // A second close finds fileRef -1 and gives back nothing more.
  host.ClearSuiteEvents();
  EXPECT_EQ(clip.Close(), 0);
  EXPECT_TRUE(host.SuiteEvents().empty());
  EXPECT_EQ(clip.Dispose(), 0);
  EXPECT_TRUE(host.SuiteEvents().empty());
}

TEST_F(OpenCloseTest, DisposeOfAnOpenFileClosesItAndGivesBackTheSuites) {
  testhost::Clip clip(host);
  ASSERT_EQ(clip.Open(Flv()), 0);
  host.ClearSuiteEvents();
  EXPECT_EQ(clip.Dispose(), 0);
  // Dispose does the work of Close first when the file is still open, so a host may skip Close.
  EXPECT_EQ(clip.FileRef(), -1);
  EXPECT_EQ(host.SuiteEvents(), Returned(kObtained));
}

TEST_F(OpenCloseTest, WithoutSuiteBrokerNothingIsObtainedAndTheFileStillOpens) {
  // Switched off before the clip is opened, as that is when the suites are obtained. Close must
  // then give back nothing either, which the empty event list checks for both calls.
  host.SetBrokerAvailable(false);
  testhost::Clip clip(host);
  EXPECT_EQ(clip.Open(Flv()), 0);
  EXPECT_EQ(clip.Close(), 0);
  EXPECT_TRUE(host.SuiteEvents().empty());
}

TEST_F(OpenCloseTest, ReopeningTheSameInstanceWorksAfterClose) {
  testhost::Clip clip(host);
  const std::string path = Flv();
  ASSERT_EQ(clip.Open(path), 0);
  void* instance = clip.Instance();
  ASSERT_EQ(clip.Close(), 0);
  EXPECT_EQ(clip.Open(path), 0);
  // The second open uses the instance already in the slot and does not create another.
  EXPECT_EQ(clip.Instance(), instance);
  EXPECT_NE(clip.FileRef(), -1);
  // A failed reopen keeps the instance in its slot and closes the file. (The file is removed
  // once closed: Windows does not delete a file that is open.)
  ASSERT_EQ(clip.Close(), 0);
  std::filesystem::remove(flvtest::PathFromUtf8(path));
  EXPECT_EQ(clip.Open(path), 2);
  // Compare the failed first open, which empties the slot: there the call made the instance itself
  // and destroys it. An instance that existed before the call stays, and the host must still
  // dispose of it.
  EXPECT_EQ(clip.Instance(), instance);
  EXPECT_EQ(clip.FileRef(), -1);
}

TEST_F(OpenCloseTest, NonAsciiPathsOpen) {
  // The names hold UTF-8 sequences of two, three and four bytes. The emoji needs a surrogate pair
  // in UTF-16, which a conversion of single units would break.
  const std::string names[] = {
      "clip-\xC3\xBC"
      "mlaut.flv",
      "\xE6\x97\xA5\xE6\x9C\xAC.flv", "emoji-\xF0\x9F\x98\x80.flv"};
  for (const std::string& name : names) {
    testhost::Clip clip(host);
    EXPECT_EQ(clip.Open(Flv(name)), 0) << name;
    EXPECT_NE(clip.Instance(), nullptr) << name;
  }
}

TEST_F(OpenCloseTest, BothAccessRequestsOpenAReadOnlyFileAndNeverWriteIt) {
  const std::string path = Flv();
  ::chmod(path.c_str(), 0444);
  const auto before = std::filesystem::last_write_time(flvtest::PathFromUtf8(path));
  const auto size = std::filesystem::file_size(flvtest::PathFromUtf8(path));
  // Mode 0444 denies writing, so an open that asked for write access would normally fail here,
  // whichever access value the host passes.
  for (const std::int32_t access : {0, 1, 2}) {
    testhost::Clip clip(host);
    EXPECT_EQ(clip.Open(path, access), 0) << access;
    EXPECT_EQ(clip.Close(), 0);
  }
  EXPECT_EQ(std::filesystem::last_write_time(flvtest::PathFromUtf8(path)), before);
  EXPECT_EQ(std::filesystem::file_size(flvtest::PathFromUtf8(path)), size);
}

TEST_F(OpenCloseTest, OpenTwiceWithoutCloseKeepsOneInstanceAndOneOpenFile) {
  testhost::Clip clip(host);
  const std::string path = Flv();
  ASSERT_EQ(clip.Open(path), 0);
  void* instance = clip.Instance();
  EXPECT_EQ(clip.Open(path), 0);
  EXPECT_EQ(clip.Instance(), instance);
  EXPECT_NE(clip.FileRef(), -1);
  EXPECT_TRUE(toolos::IsFileHeldOpen(path));
  ASSERT_EQ(clip.Close(), 0);
  // One Close must be enough after two opens. If the second open had dropped the first file object
  // without closing it, the file would still be held here.
  EXPECT_FALSE(toolos::IsFileHeldOpen(path));  // the earlier file was closed, not leaked
}

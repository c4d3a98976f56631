// The dispatcher guard and the creation guard: their messages, flags and re-throws, with
// exceptions provoked through the test plug-in's seam.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "flv_bytes.h"
#include "plugin_fixture.h"

namespace {

using testhost::Fault;
using testhost::FaultPoint;

// A fake instance address: the seam throws before the dispatcher uses it.
void* FakeInstance() { return reinterpret_cast<void*>(std::uintptr_t{0x7f12abcdef0}); }

}  // namespace

// Sends the plug-in's alerts to a recorder, so tests can count and compare the messages. The
// recorder's setFlag and rethrow members choose how it answers the guard.
class GuardTest : public SeamPluginTest {
 protected:
  void SetUp() override {
    SeamPluginTest::SetUp();
    host.RouteAlerts(&alerts);
  }
  testhost::AlertRecorder alerts;
};

TEST_F(GuardTest, StandardExceptionInDispatchGivesTheExactMessageAndAnswersThree) {
  // Arms one throw at the dispatcher for this selector only. Later tests pass a fourth argument to
  // make several calls in a row throw.
  host.InjectFault(Fault::BadAlloc, FaultPoint::Dispatch, testhost::kCloseFile);
  std::int64_t fileRef = 5;
  EXPECT_EQ(host.Call(testhost::kCloseFile, &fileRef, FakeInstance()), 3);
  ASSERT_EQ(alerts.messages.size(), 1u);
  // The address shows just the low 32 bits of the instance: 0x7f12abcdef0 is printed as
  // 0x2abcdef0. Selector 8 is kCloseFile.
  EXPECT_EQ(alerts.messages[0],
            "plugin.ZtImportModule  importmod:0x2abcdef0 Threw an EXCEPTION during  selector:8. "
            "what() returned std::bad_alloc\n");
  // A CloseFile that ran would have set this to -1, so the 5 shows that the throw came before the
  // handler.
  EXPECT_EQ(fileRef, 5);
}

TEST_F(GuardTest, NonStandardExceptionInDispatchGivesTheUnknownMessage) {
  host.InjectFault(Fault::NonStandard, FaultPoint::Dispatch, testhost::kDisposeInstance);
  std::int64_t fileRef = 5;
  EXPECT_EQ(host.Call(testhost::kDisposeInstance, &fileRef, FakeInstance()), 3);
  ASSERT_EQ(alerts.messages.size(), 1u);
  // A non-standard exception has no what(), so this message ends right after the selector, with no
  // full stop.
  EXPECT_EQ(alerts.messages[0],
            "plugin.ZtImportModule  importmod:0x2abcdef0 Threw an unknown EXCEPTION during  selector:9\n");
}

TEST_F(GuardTest, MessageNamesTheSlotInstanceOrZero) {
  struct Case {
    std::int32_t selector;
    int slotParam;       // where the slot lies: 1 or 2
    std::size_t offset;  // slot offset in that record
    bool named;          // the message shows the slot's instance
  };
  // In the first four rows the guard knows where the instance slot lies and prints it. In the last
  // four an address is planted as well, yet the message must show 0x0, so adding a selector to the
  // guard's lookup means changing its row here.
  const Case cases[] = {
      {testhost::kReadAudio, 2, 20, true},      {testhost::kGetPixelFormat, 2, 0, true},
      {testhost::kGetFrameSize, 1, 0, true},    {testhost::kReadVideoFrame, 2, 0, true},
      {testhost::kGetFileInfo, 2, 198, false},  {testhost::kOpenFile, 2, 36, false},
      {testhost::kDescribePlugin, 1, 0, false}, {2, 1, 0, false},
  };
  for (const Case& c : cases) {
    // The recorder keeps its messages across calls, so it is emptied for each row to keep the
    // count at one.
    alerts.messages.clear();
    std::vector<std::uint8_t> record(256, 0);
    // The record must hold the furthest slot: offset 198 plus an eight-byte pointer ends at 206,
    // inside the 256 bytes.
    testhost::SetField(record, c.offset, FakeInstance());
    host.InjectFault(Fault::BadAlloc, FaultPoint::Dispatch, c.selector);
    // Just one parameter carries the record and the other stays null, so the guard has to look in
    // the right one for each selector.
    void* p1 = c.slotParam == 1 ? record.data() : nullptr;
    void* p2 = c.slotParam == 2 ? record.data() : nullptr;
    EXPECT_EQ(host.Call(c.selector, p1, p2), 3) << c.selector;
    ASSERT_EQ(alerts.messages.size(), 1u) << c.selector;
    const std::string address = c.named ? "0x2abcdef0" : "0x0";
    EXPECT_EQ(alerts.messages[0], "plugin.ZtImportModule  importmod:" + address +
                                      " Threw an EXCEPTION during  selector:" + std::to_string(c.selector) +
                                      ". what() returned std::bad_alloc\n")
        << c.selector;
  }
}

TEST_F(GuardTest, SetFlagSilencesLaterExceptionsOfThatKindOnly) {
  alerts.setFlag = true;
  // The count of 2 makes both calls below throw. Both still answer 3; the flag suppresses the
  // message, not the error code.
  host.InjectFault(Fault::BadAlloc, FaultPoint::Dispatch, testhost::kCloseFile, 2);
  std::int64_t fileRef = 5;
  EXPECT_EQ(host.Call(testhost::kCloseFile, &fileRef, FakeInstance()), 3);
  EXPECT_EQ(host.Call(testhost::kCloseFile, &fileRef, FakeInstance()), 3);
  EXPECT_EQ(alerts.messages.size(), 1u);  // the second was swallowed silently

  // The unknown-exception flag is separate: still reported once.
  host.InjectFault(Fault::NonStandard, FaultPoint::Dispatch, testhost::kCloseFile, 2);
  EXPECT_EQ(host.Call(testhost::kCloseFile, &fileRef, FakeInstance()), 3);
  EXPECT_EQ(host.Call(testhost::kCloseFile, &fileRef, FakeInstance()), 3);
  // Four throws give two messages: one for the first standard exception and one for the first
  // unknown one.
  EXPECT_EQ(alerts.messages.size(), 2u);
  EXPECT_NE(alerts.messages[1].find("unknown EXCEPTION"), std::string::npos);
}

TEST_F(GuardTest, WithoutTheFlagEveryExceptionIsReported) {
  // The recorder leaves the flag unset by default, so three throws must give three messages.
  host.InjectFault(Fault::BadAlloc, FaultPoint::Dispatch, testhost::kCloseFile, 3);
  std::int64_t fileRef = 5;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(host.Call(testhost::kCloseFile, &fileRef, FakeInstance()), 3);
  EXPECT_EQ(alerts.messages.size(), 3u);
}

TEST_F(GuardTest, AlertAskingForRethrowPassesTheSameExceptionToTheHost) {
  alerts.rethrow = true;
  std::int64_t fileRef = 5;
  host.InjectFault(Fault::BadAlloc, FaultPoint::Dispatch, testhost::kCloseFile);
  EXPECT_THROW(host.Call(testhost::kCloseFile, &fileRef, FakeInstance()), std::bad_alloc);
  host.InjectFault(Fault::NonStandard, FaultPoint::Dispatch, testhost::kCloseFile);
  // The catch by value is needed to look at the thrown number: 42 is what the seam throws as its
  // non-standard exception. Reaching ADD_FAILURE means the guard swallowed it.
  try {
    host.Call(testhost::kCloseFile, &fileRef, FakeInstance());
    ADD_FAILURE() << "no exception";
  } catch (int value) {
    EXPECT_EQ(value, 42);
  }
  // Each exception was reported before it was passed on, so a re-throw does not replace the
  // message.
  EXPECT_EQ(alerts.messages.size(), 2u);
}

TEST_F(GuardTest, StandardExceptionWhileCreatingGivesTheCreationMessageAndAnswer99) {
  flvtest::TempDir dir;
  flvtest::FlvBytes().Video(0).Write(dir / "clip.flv");
  // The creation point is not tied to a selector: with 0 given here, the fault strikes in OpenFile
  // and, further down, in GetFileInfo.
  host.InjectFault(Fault::BadAlloc, FaultPoint::CreateInstance, 0);
  testhost::Clip clip(host);
  // 99 sets a failed creation apart from 2, a file that cannot be opened, and 3, an exception
  // caught by the dispatcher guard.
  EXPECT_EQ(clip.Open(dir.File("clip.flv")), 99);
  EXPECT_EQ(clip.Instance(), nullptr);
  ASSERT_EQ(alerts.messages.size(), 1u);
  EXPECT_EQ(alerts.messages[0],
            "<plugin.ZtImportModule> An exception occured creating ImportModule class FlvClipReader::FlvClipReader "
            "what() returned std::bad_alloc\n");
  EXPECT_TRUE(host.SuiteEvents().empty());  // no instance, so no suites

  // GetFileInfo creates too: 99 and an empty slot.
  host.InjectFault(Fault::BadAlloc, FaultPoint::CreateInstance, 0);
  EXPECT_EQ(clip.GetFileInfo(nullptr), 99);
  EXPECT_EQ(clip.Instance(), nullptr);
  EXPECT_EQ(alerts.messages.size(), 2u);

  // The next creation works again.
  EXPECT_EQ(clip.Open(dir.File("clip.flv")), 0);
  EXPECT_NE(clip.Instance(), nullptr);
}

TEST_F(GuardTest, CreationFlagSilencesLaterCreationFailures) {
  alerts.setFlag = true;
  testhost::Clip clip(host);
  // Both calls below try to create an instance, since the first leaves the slot empty; the second
  // failure answers 99 without a message.
  host.InjectFault(Fault::BadAlloc, FaultPoint::CreateInstance, 0, 2);
  EXPECT_EQ(clip.GetFileInfo(nullptr), 99);
  EXPECT_EQ(clip.GetFileInfo(nullptr), 99);
  EXPECT_EQ(alerts.messages.size(), 1u);
  // The dispatcher's own flag is untouched by the creation flag.
  host.InjectFault(Fault::BadAlloc, FaultPoint::Dispatch, testhost::kCloseFile);
  std::int64_t fileRef = 5;
  EXPECT_EQ(host.Call(testhost::kCloseFile, &fileRef, FakeInstance()), 3);
  // One message from creation and one from the dispatcher. With a shared flag the second would be
  // missing and the count would stay at 1.
  EXPECT_EQ(alerts.messages.size(), 2u);
}

TEST_F(GuardTest, CreationRethrowReachesTheHost) {
  alerts.rethrow = true;
  testhost::Clip clip(host);
  host.InjectFault(Fault::BadAlloc, FaultPoint::CreateInstance, 0);
  // The creation guard re-throws; the dispatcher guard then reports it too and re-throws.
  EXPECT_THROW(clip.GetFileInfo(nullptr), std::bad_alloc);
  ASSERT_EQ(alerts.messages.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // address is 0x0 because no instance reached the slot; 37 is the GetFileInfo selector.
  EXPECT_EQ(alerts.messages[1].rfind("plugin.ZtImportModule  importmod:0x0 Threw an EXCEPTION during  selector:37.", 0),
            0u);
}

TEST_F(GuardTest, NonStandardExceptionWhileCreatingPassesToTheDispatcherGuard) {
  testhost::Clip clip(host);
  host.InjectFault(Fault::NonStandard, FaultPoint::CreateInstance, 0);
  // The creation guard handles standard exceptions only. The thrown int goes past it to the
  // dispatcher guard, hence 3 instead of 99 and a single message.
  EXPECT_EQ(clip.GetFileInfo(nullptr), 3);
  ASSERT_EQ(alerts.messages.size(), 1u);
  EXPECT_EQ(alerts.messages[0],
            "plugin.ZtImportModule  importmod:0x0 Threw an unknown EXCEPTION during  selector:37\n");
}

// Uses the base fixture on purpose: without a recorder the alert takes its default route.
TEST_F(SeamPluginTest, DefaultAlertWritesToStandardErrorAndSwallows) {
  host.InjectFault(Fault::BadAlloc, FaultPoint::Dispatch, testhost::kCloseFile);
  std::int64_t fileRef = 5;
  ::testing::internal::CaptureStderr();
  // The result is kept and checked later, so the capture holds nothing but the plug-in's own
  // output.
  const std::int32_t result = host.Call(testhost::kCloseFile, &fileRef, FakeInstance());
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 3);
  EXPECT_EQ(written,
            "plugin.ZtImportModule  importmod:0x2abcdef0 Threw an EXCEPTION during  selector:8. what() returned "
            "std::bad_alloc\n");
}

// The test host's side of the interface, seen through the plug-in's own record and suite
// layouts: two independent descriptions of the same bytes must agree.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "host/records.h"
#include "host/suites.h"
#include "tools/testhost/test_host.h"

namespace {

// The result code is ignored: the pointer starts as null, so a refusal that leaves it alone reads
// as null. The cast is unchecked, so Suite must be the layout that belongs to the given name and
// version. Nothing here gives the suite back.
template <class Suite>
const Suite* Obtain(host::SuiteBroker* broker, const host::SuiteName& name) {
  const void* suite = nullptr;
  broker->ObtainSuite(name.name, name.version, &suite);
  return static_cast<const Suite*>(suite);
}

}  // namespace

TEST(TestHost, RecordChainLeadsToTheBrokerAndItsFourSuites) {
  testhost::TestHost testHost;
  auto* params = static_cast<host::HostParams*>(testHost.HostParams());
  host::SuiteBroker* broker = host::FindSuiteBroker(params);
  // The later calls go through this pointer, so the test stops here if the chain does not lead to
  // a broker.
  ASSERT_NE(broker, nullptr);
  EXPECT_NE(Obtain<host::TimeSuite>(broker, host::kTimeSuiteName), nullptr);
  EXPECT_NE(Obtain<host::ZPixCacheSuite>(broker, host::kZPixCacheSuiteName), nullptr);
  EXPECT_NE(Obtain<host::ZPixCreator2Suite>(broker, host::kZPixCreator2SuiteName), nullptr);
  EXPECT_NE(Obtain<host::ZPixSuite>(broker, host::kZPixSuiteName), nullptr);
  // A suite by another version is refused.
  EXPECT_EQ(Obtain<host::TimeSuite>(broker, {"Zantrope Time Suite", 2}), nullptr);
  // One more than the four Obtain calls that succeeded, none of which has been released at this
  // point.
  EXPECT_EQ(testHost.OutstandingSuites(), 5);

  testHost.SetBrokerAvailable(false);
  // The same params record is searched again, so the switch must act on a record that was handed
  // out earlier.
  EXPECT_EQ(host::FindSuiteBroker(params), nullptr);
}

TEST(TestHost, TimeSuiteAnswersTheTickRateAndTheFrameTicksOfEveryRateCode) {
  testhost::TestHost testHost;
  host::SuiteBroker* broker = host::FindSuiteBroker(static_cast<host::HostParams*>(testHost.HostParams()));
  const auto* time = Obtain<host::TimeSuite>(broker, host::kTimeSuiteName);
  ASSERT_NE(time, nullptr);
  std::int64_t rate = 0;
  EXPECT_EQ(time->QueryTickRate(&rate), 0);
  EXPECT_EQ(rate, testhost::kDefaultTickRate);

  // Ticks per second divided by the frame rate. Code 3 is 25 frames: 254016000000 / 25 =
  // 10160640000. The fractional rates multiply by 1001 before dividing, which stays exact:
  // 254016000000 * 1001 / 24000 = 10594584000. The literal is too big for 32 bits, so the products
  // are worked out in 64.
  const std::int64_t expected[8] = {254016000000 * 1001 / 24000, 254016000000 / 24, 254016000000 / 25,
                                    254016000000 * 1001 / 30000, 254016000000 / 30, 254016000000 / 50,
                                    254016000000 * 1001 / 60000, 254016000000 / 60};
  // Rate codes start at 1, hence the index code - 1.
  for (std::int32_t code = 1; code <= 8; ++code) {
    std::int64_t ticks = 0;
    EXPECT_EQ(time->QueryFrameTicks(code, &ticks), 0) << code;
    EXPECT_EQ(ticks, expected[code - 1]) << code;
  }
  std::int64_t ticks = 0;
  // Code 9 is just past the last rate and must give a negative result.
  EXPECT_LT(time->QueryFrameTicks(9, &ticks), 0);

  // The suite pointer obtained earlier is used again, so a new rate has to reach suites already
  // handed out. Code 3 then gives 90000 / 25 = 3600.
  testHost.SetTickRate(90000);
  EXPECT_EQ(time->QueryTickRate(&rate), 0);
  EXPECT_EQ(rate, 90000);
  EXPECT_EQ(time->QueryFrameTicks(3, &ticks), 0);
  EXPECT_EQ(ticks, 3600);
}

TEST(TestHost, FrameBuffersAreHostOwnedWithRowsRoundedToSixteenPixels) {
  testhost::TestHost testHost;
  host::SuiteBroker* broker = host::FindSuiteBroker(static_cast<host::HostParams*>(testHost.HostParams()));
  const auto* creator = Obtain<host::ZPixCreator2Suite>(broker, host::kZPixCreator2SuiteName);
  const auto* zpix = Obtain<host::ZPixSuite>(broker, host::kZPixSuiteName);
  ASSERT_NE(creator, nullptr);
  ASSERT_NE(zpix, nullptr);

  host::FrameHandle handle = nullptr;
  // The size is 100 by 3: a width that is not a multiple of 16, so that the rounding shows.
  creator->CreateFrameBuffer(&handle, host::kZPixAccess, host::kPixelFormatBgra, 100, 3, false, 0, 1, 1);
  ASSERT_NE(handle, nullptr);
  const testhost::FrameBuffer* buffer = testHost.FindFrameBuffer(handle);
  ASSERT_NE(buffer, nullptr);
  // 100 pixels round up to 112, which is 7 * 16, and each pixel takes 4 bytes.
  EXPECT_EQ(buffer->rowBytes, 448u);  // 4 x 112
  EXPECT_EQ(buffer->pixels.size(), 448u * 3);
  EXPECT_EQ(buffer->pixelFormat, host::kPixelFormatBgra);

  void* pixels = nullptr;
  EXPECT_GE(zpix->GetPixelAddress(handle, host::kZPixAccess, &pixels), 0);
  // The suite must hand out the host's own storage and not a copy, so the two addresses are
  // compared.
  EXPECT_EQ(pixels, buffer->pixels.data());
  testHost.SetPixelAddressFails(true);
  // The handle is still valid, so this failure comes from the switch alone.
  EXPECT_LT(zpix->GetPixelAddress(handle, host::kZPixAccess, &pixels), 0);

  // Absurd sizes give no buffer.
  host::FrameHandle none = reinterpret_cast<host::FrameHandle>(1);
  // The width is 0. The handle starts as a non-null dummy, so finding null afterwards proves that
  // the failing call cleared it.
  EXPECT_LT(creator->CreateFrameBuffer(&none, host::kZPixAccess, host::kPixelFormatBgra, 0, 3, false, 0, 1, 1), 0);
  EXPECT_EQ(none, nullptr);
  testHost.ReleaseFrameBuffer(handle);
  // Zero after one release also shows that the refused request left no buffer behind.
  EXPECT_EQ(testHost.FrameBufferCount(), 0u);
}

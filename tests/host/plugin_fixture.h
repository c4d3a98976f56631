#pragma once
// Fixtures that load a freshly built plug-in for each test (and unload it after).
#include <gtest/gtest.h>

#include "tools/testhost/test_host.h"

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError(); }
  testhost::TestHost host;
};

// The same plug-in with the fault-injection export.
class SeamPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(testhost::BuiltSeamPluginPath())) << host.LoadError();
    ASSERT_TRUE(host.HasSeam());
  }
  testhost::TestHost host;
};

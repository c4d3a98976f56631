/*
 * Checks what the built plug-in libraries make visible from outside. On systems other than Windows
 * it lists their dynamic symbols with nm and compares the whole set, so an extra export fails as
 * surely as a missing one. The remaining tests load libraries through the test host and check the
 * entry, the seam and the load error.
 */
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tools/testhost/test_host.h"

#if !defined(_WIN32)
namespace {

// The names of the dynamic symbols a library defines, from the tool chain's nm.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = std::string(FLVIMPORT_NM) + " -D --defined-only --format=posix '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // The empty set returned here cannot pass, since both expected sets hold names.
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    // In the posix format the name comes first, up to the first space.
    names.insert(text.substr(0, text.find(' ')));
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

}  // namespace
#endif

// The Windows DLL's export table is checked with objdump in tests/windows.
#if !defined(_WIN32)
TEST(PluginExports, ProductLibraryExportsOnlyTheEntry) {
  EXPECT_EQ(DefinedDynamicSymbols(testhost::BuiltPluginPath()), std::set<std::string>{"xImportEntry"});
}

TEST(PluginExports, TestLibraryAddsOnlyTheSeam) {
  EXPECT_EQ(DefinedDynamicSymbols(testhost::BuiltSeamPluginPath()),
            (std::set<std::string>{"xImportEntry", "xImportTestSeam"}));
}

#endif

TEST(PluginExports, TestHostFindsTheEntryAndNoSeamInTheProduct) {
  testhost::TestHost host;
  ASSERT_TRUE(host.Load(testhost::BuiltPluginPath())) << host.LoadError();
  EXPECT_TRUE(host.IsLoaded());
  EXPECT_FALSE(host.HasSeam());
}

TEST(PluginExports, LoadingAMissingLibraryFails) {
  testhost::TestHost host;
  EXPECT_FALSE(host.Load("/nonexistent/flvimport.so"));
  EXPECT_FALSE(host.LoadError().empty());
  EXPECT_FALSE(host.IsLoaded());
}

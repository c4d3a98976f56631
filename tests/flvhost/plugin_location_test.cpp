/*
 * Checks the order in which ChoosePluginPath looks for the plug-in: first at a path relative to
 * the executable's folder, then in the build tree. The fixture makes the empty folders of both
 * trees, and each test creates just the files its case needs, so what exists on disk decides the
 * answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "plugin_location.h"

namespace flvhost {
namespace {

namespace fs = std::filesystem;

// An installed tree (bin/flvhost beside lib/flvimport/) and a build tree, in a folder of this test's own.
class PluginLocation : public ::testing::Test {
 protected:
  // The executable's path is only a string and no such file is created: the choice must work from
  // the path alone.
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("flvhost_plugin_location_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "install" / "bin");
    fs::create_directories(root_ / "install" / "lib" / "flvimport");
    fs::create_directories(root_ / "build");
    executable_ = (root_ / "install" / "bin" / "flvhost").string();
    installed_ = (root_ / "install" / "lib" / "flvimport" / "flvimport.so").string();
    built_ = (root_ / "build" / "flvimport.so").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // The content is a placeholder, since the tests look only at which path is chosen and load
  // nothing.
  static void Touch(const std::string& path) { std::ofstream(path) << "library"; }

  fs::path root_;
  std::string executable_;
  std::string installed_;
  std::string built_;
};

TEST_F(PluginLocation, InstalledPluginBesideTheToolsComesFirst) {
  Touch(installed_);
  Touch(built_);
  // Comparing as fs::path ignores which kind of slash Windows uses, but it does not resolve "..",
  // so the returned path must already be free of it.
  EXPECT_EQ(fs::path(ChoosePluginPath(executable_, "../lib/flvimport/flvimport.so", built_)), fs::path(installed_));
}

TEST_F(PluginLocation, BuildTreePluginWhenNothingIsInstalledBesideTheTool) {
  Touch(built_);
  EXPECT_EQ(ChoosePluginPath(executable_, "../lib/flvimport/flvimport.so", built_), built_);
}

TEST_F(PluginLocation, NeitherPresentNamesTheInstalledPlace) {
  EXPECT_EQ(fs::path(ChoosePluginPath(executable_, "../lib/flvimport/flvimport.so", built_)), fs::path(installed_));
}

TEST_F(PluginLocation, ArchiveLayoutWithThePluginAtTheRoot) {
  const std::string atRoot = (root_ / "install" / "flvimport.dll").string();
  Touch(atRoot);
  Touch(built_);
  EXPECT_EQ(fs::path(ChoosePluginPath(executable_, "../flvimport.dll", built_)), fs::path(atRoot));
}

TEST_F(PluginLocation, UnknownExecutableLeavesTheBuildTreePlugin) {
  Touch(installed_);
  // Without the executable's path there is nothing to resolve the relative path against, so the
  // installed file is passed over although it exists.
  EXPECT_EQ(ChoosePluginPath("", "../lib/flvimport/flvimport.so", built_), built_);
}

TEST_F(PluginLocation, AFolderWhereThePluginShouldBeIsNotAPlugin) {
  // A folder takes the library's own name, so a bare test for existence would choose it wrongly.
  fs::create_directories(installed_);
  Touch(built_);
  EXPECT_EQ(ChoosePluginPath(executable_, "../lib/flvimport/flvimport.so", built_), built_);
}

}  // namespace
}  // namespace flvhost

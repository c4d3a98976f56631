/*
 * Checks small platform services: default text lookup, the alert for unhandled exceptions, counted
 * module references and readable type names. The alert handler is process-wide state, so the test
 * that replaces it must put the default back before it ends. Module references are counted by
 * hand: a holder adds to the count before copying and releases once.
 */
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "platform/alert.h"
#include "platform/localizer.h"
#include "platform/module.h"

TEST(Localizer, AnswersTheDefaultTextAfterTheEqualsSign) {
  const Localizer& localizer = Localizer::Get();
  EXPECT_EQ(localizer.Localize("$$$/Lumivox/Importers/FlvClipReader/Name=FLV"), u"FLV");
  // Only the first equals sign separates key from text; later ones belong to the text.
  EXPECT_EQ(localizer.Localize("$$$/A/B=Text = with equals"), u"Text = with equals");
  EXPECT_EQ(localizer.Localize("$$$/A/B="), u"");
  EXPECT_EQ(localizer.Localize("$$$/A/B=\xC3\xA9"), u"\u00E9");
  // Without an equals sign the whole input is the answer.
  EXPECT_EQ(localizer.Localize("no default"), u"no default");
  EXPECT_EQ(localizer.Localize(nullptr), u"");
}

TEST(UnhandledExceptionAlert, DefaultWritesTheMessageToStandardErrorAndSwallows) {
  bool flag = false;
  ::testing::internal::CaptureStderr();
  const bool rethrow = Vex::ThrowAfterUnhandledExceptionAlert("something threw\n", flag);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "something threw\n");
  EXPECT_FALSE(rethrow);
  EXPECT_FALSE(flag);
}

namespace {
// The handler is a plain function and cannot capture locals, so it leaves the message here for the
// test.
std::string g_seen;
// Sets the flag and returns true, the opposite of the default handler on both counts, so the test
// can tell which one ran.
bool Recording(const std::string& message, bool& flag) {
  g_seen = message;
  flag = true;
  return true;
}
}  // namespace

TEST(UnhandledExceptionAlert, TestsCanReplaceTheHandler) {
  const auto previous = Vex::SetUnhandledExceptionAlertHandler(&Recording);
  bool flag = false;
  EXPECT_TRUE(Vex::ThrowAfterUnhandledExceptionAlert("m", flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(g_seen, "m");
  // Setting a handler returns the one it replaces, which also proves that Recording was installed.
  EXPECT_EQ(Vex::SetUnhandledExceptionAlertHandler(previous), &Recording);
  // Null restores the default.
  Vex::SetUnhandledExceptionAlertHandler(nullptr);
  ::testing::internal::CaptureStderr();
  // The flag is still true from the earlier call, so only the return value and the output are
  // checked.
  EXPECT_FALSE(Vex::ThrowAfterUnhandledExceptionAlert("x", flag));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "x");
}

TEST(ModuleReference, CountsAndDestroysTheModuleOnce) {
  Vex::ModuleReference reference;
  ASSERT_TRUE(Vex::Module::Create(platform::CurrentModuleHandle(), reference));
  ASSERT_NE(reference.count, nullptr);
  ASSERT_NE(reference.object, nullptr);
  EXPECT_EQ(reference.count->load(), 1u);
  EXPECT_EQ(reference.object->Handle(), platform::CurrentModuleHandle());

  // A second holder: the first release only decrements.
  reference.count->fetch_add(1);
  // Copying the struct copies the pointers and leaves the count alone, which is why the count was
  // raised first: 2 holders, then 1 after the first release.
  Vex::ModuleReference second = reference;
  Vex::ReleaseModuleReference(reference);
  // Release clears the reference it is given, which makes a repeated release of it harmless.
  EXPECT_EQ(reference.count, nullptr);
  EXPECT_EQ(second.count->load(), 1u);
  Vex::ReleaseModuleReference(reference);  // empty: nothing happens
  EXPECT_EQ(second.count->load(), 1u);
  Vex::ReleaseModuleReference(second);  // the last one frees count and module (ASan sees leaks)
  EXPECT_EQ(second.count, nullptr);
}

TEST(ModuleHandle, NamesTheLoadedImage) { EXPECT_NE(platform::CurrentModuleHandle(), nullptr); }

TEST(ClassTypeName, ReadsLikeSourceCode) {
  // Searching backwards from position 0 can match only at the start. The rest of the name is left
  // open because it differs between standard libraries.
  EXPECT_EQ(platform::ClassTypeName(typeid(std::string)).rfind("class std::", 0), 0u);
  EXPECT_EQ(platform::ClassTypeName(typeid(Vex::Module)), "class Vex::Module");
}

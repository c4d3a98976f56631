#pragma once
// What a test does when a real sample file it needs is absent: skip, or fail
// when the build asks for the samples (FLVIMPORT_REQUIRE_SAMPLES, which CI on
// a machine that has them turns on). Stream the reason after it:
//
//   if (!std::filesystem::exists(path)) SAMPLE_ABSENT() << "no sample " << path;
#include <gtest/gtest.h>

#if FLVIMPORT_REQUIRE_SAMPLES
#define SAMPLE_ABSENT() FAIL() << "a required sample is absent: "
#else
#define SAMPLE_ABSENT() GTEST_SKIP()
#endif

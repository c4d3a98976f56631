#pragma once
// The host suites the importer uses: records of functions handed out by name and version
// through the suite broker. Entry numbers count from 0.
#include <cstdint>

#include "host/records.h"

namespace host {

using SuiteFunction = void (*)();  // an entry the importer does not call
using FrameHandle = void*;

struct SuiteBroker {
  std::int32_t (*ObtainSuite)(const char* name, std::int32_t version, const void** suite);
  std::int32_t (*ReturnSuite)(const char* name, std::int32_t version);
};

// "Zantrope ZPix Creator 2 Suite", version 3.
struct ZPixCreator2Suite {
  SuiteFunction entry0;
  std::int32_t (*CreateFrameBuffer)(FrameHandle* handlePlace, std::int32_t access, std::uint32_t pixelFormat,
                                    std::int32_t width, std::int32_t height, bool flag, std::int32_t zero,
                                    std::int32_t aspectNumerator, std::int32_t aspectDenominator);
};

// "Zantrope ZPix Suite", version 1.
struct ZPixSuite {
  SuiteFunction entry0;
  SuiteFunction entry1;
  std::int32_t (*GetPixelAddress)(FrameHandle frame, std::int32_t access, void** pixelAddress);  // < 0: failure
};

// "Zantrope ZPix Cache Suite", version 6: obtained and given back only.
struct ZPixCacheSuite {
  SuiteFunction entry0;
};

// "Zantrope Time Suite", version 1.
struct TimeSuite {
  SuiteFunction entry0;
  std::int32_t (*QueryTickRate)(std::int64_t* ticksPerSecond);
  std::int32_t (*QueryFrameTicks)(std::int32_t rateCode, std::int64_t* frameTicks);
};

inline constexpr std::int32_t kZPixAccess = 2;  // access code of frame-buffer calls

struct SuiteName {
  const char* name;
  std::int32_t version;
};
inline constexpr SuiteName kTimeSuiteName{"Zantrope Time Suite", 1};
inline constexpr SuiteName kZPixCacheSuiteName{"Zantrope ZPix Cache Suite", 6};
inline constexpr SuiteName kZPixCreator2SuiteName{"Zantrope ZPix Creator 2 Suite", 3};
inline constexpr SuiteName kZPixSuiteName{"Zantrope ZPix Suite", 1};

// The four suites an importer instance holds.
struct HostSuites {
  const TimeSuite* time = nullptr;
  const ZPixCacheSuite* zpixCache = nullptr;
  const ZPixCreator2Suite* zpixCreator = nullptr;
  const ZPixSuite* zpix = nullptr;
};

// The broker behind HostParams -> suites record -> utility record, or null when any link of
// that chain is missing.
SuiteBroker* FindSuiteBroker(const HostParams* host);

// Obtains all four suites into `suites`. Without a broker nothing is obtained and the
// references keep their values.
void ObtainSuites(const HostParams* host, HostSuites& suites);

// Gives back every suite whose reference is not empty (the references keep their values).
void ReturnSuites(const HostParams* host, const HostSuites& suites);

}  // namespace host

#pragma once
// Marks the functions the plug-in library exports (everything else stays hidden).
#if defined(_WIN32)
#define FLVIMPORT_EXPORT __declspec(dllexport)
#else
#define FLVIMPORT_EXPORT __attribute__((visibility("default")))
#endif

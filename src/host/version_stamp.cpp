// The plug-in's version and licence in a section of its own in the library file, for people and
// tools that inspect the file (readelf -p .flvimport.version flvimport.so). Nothing reads it at
// run time and it is not exported. (The Windows DLL carries them in its version resource.)
#include "flvimport_version.h"

[[gnu::used, gnu::section(".flvimport.version")]] static const char kVersionStamp[] =
    "flvimport " FLVIMPORT_VERSION " (" FLVIMPORT_PLUGIN_LICENCE ")";

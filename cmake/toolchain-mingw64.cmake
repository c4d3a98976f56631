# Cross build for 64-bit Windows with mingw-w64 (Debian g++-mingw-w64-x86-64-posix).
# The -posix compilers use the winpthreads thread model, which gives std::mutex and std::call_once.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FLVIMPORT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FLVIMPORT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FLVIMPORT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FLVIMPORT_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${FLVIMPORT_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${FLVIMPORT_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${FLVIMPORT_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

# Libraries built for Windows by scripts/build-windows-deps.sh (libmpg123, GoogleTest) live in
# one prefix; FLVIMPORT_WINDOWS_DEPS names its parent folder as it does for the script.
if(DEFINED ENV{FLVIMPORT_WINDOWS_DEPS})
  set(FLVIMPORT_WINDOWS_PREFIX "$ENV{FLVIMPORT_WINDOWS_DEPS}/prefix")
else()
  get_filename_component(FLVIMPORT_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix" ABSOLUTE)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${FLVIMPORT_MINGW_TRIPLE} ${FLVIMPORT_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${FLVIMPORT_WINDOWS_PREFIX})
# pkg-config must see the Windows libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${FLVIMPORT_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only; CMake's Windows settings would prefer import libraries (.dll.a).
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/mingw64-static-libraries.cmake")

# The runtime is linked in, so every DLL and program imports only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and tools run under wine on the build machine, in a wine prefix inside the build folder
# (scripts/wine-run.sh). Test lists are read when ctest runs, not while building, so a build
# needs no wine.
get_filename_component(FLVIMPORT_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${FLVIMPORT_WINE_RUN};${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

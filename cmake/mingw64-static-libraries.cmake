# Loaded after CMake's Windows platform settings (CMAKE_USER_MAKE_RULES_OVERRIDE): find_library
# finds static libraries only (libz.a, never the import library libz.dll.a), so nothing links
# against a DLL that Windows does not ship.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

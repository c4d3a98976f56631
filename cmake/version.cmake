# The release version, given to the code through a generated header. The number itself is set in
# one place only: the top-level project() call.
set(FLVIMPORT_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/flvimport_version.h.in" "${FLVIMPORT_GENERATED_DIR}/flvimport_version.h"
               @ONLY)

# Link this to see "flvimport_version.h".
add_library(flvimport_version INTERFACE)
target_include_directories(flvimport_version INTERFACE "${FLVIMPORT_GENERATED_DIR}")

# What `cmake --install` puts where (the places are set in install_layout.cmake), and the packages
# CPack makes from it: a Debian package on Linux, a .zip archive for Windows.

# The plug-in. On Windows the DLL only: its import library is never installed (nothing links
# against the plug-in; hosts load it).
if(TARGET flvimport)
  install(TARGETS flvimport
    LIBRARY DESTINATION "${FLVIMPORT_INSTALL_PLUGINDIR}"
    RUNTIME DESTINATION "${FLVIMPORT_INSTALL_PLUGINDIR}"
    ARCHIVE DESTINATION lib COMPONENT import_library EXCLUDE_FROM_ALL)
endif()

# The tools a user runs (FLVIMPORT_SHIPPED_TOOLS); a tool whose folder is not built here is left out.
foreach(tool IN LISTS FLVIMPORT_SHIPPED_TOOLS)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION "${FLVIMPORT_INSTALL_BINDIR}")
  endif()
endforeach()

# Licence texts, notices and release notes.
install(FILES
  "${CMAKE_SOURCE_DIR}/LICENSE"
  "${CMAKE_SOURCE_DIR}/THIRD_PARTY_NOTICES.md"
  "${CMAKE_SOURCE_DIR}/CHANGELOG.md"
  "${CMAKE_SOURCE_DIR}/README.md"
  "${FLVIMPORT_LICENCE_SUMMARY_FILE}"
  DESTINATION "${FLVIMPORT_INSTALL_DOCDIR}")

# Header-only libraries compiled into the tools: their notices go with every copy.
foreach(entry "cli11|libcli11-dev" "nlohmann-json|nlohmann-json3-dev")
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 package)
  if(EXISTS "/usr/share/doc/${package}/copyright")
    install(FILES "/usr/share/doc/${package}/copyright" DESTINATION "${FLVIMPORT_INSTALL_DOCDIR}/licences/${name}")
  endif()
endforeach()

# The Windows build contains its libraries and the compiler's runtime: their licence texts go
# with it, and the Debian source packages of the libraries as they were built
# (scripts/build-windows-deps.sh keeps them in its prefix).
if(WIN32)
  # libx264 makes test fixtures only: no shipped file contains it.
  foreach(kind licences sources)
    if(IS_DIRECTORY "${FLVIMPORT_WINDOWS_PREFIX}/share/${kind}")
      install(DIRECTORY "${FLVIMPORT_WINDOWS_PREFIX}/share/${kind}/" DESTINATION "${FLVIMPORT_INSTALL_DOCDIR}/${kind}"
              PATTERN "x264" EXCLUDE)
    endif()
  endforeach()
  # The runtime pieces linked in: libgcc, libstdc++ and winpthreads (GCC's runtime, with its
  # exception), the mingw-w64 C runtime start-up code (ZPL-2.1, public domain, ...), and zlib (in
  # the tools, through libpng).
  foreach(package gcc-mingw-w64-base mingw-w64-common libz-mingw-w64)
    if(EXISTS "/usr/share/doc/${package}/copyright")
      install(FILES "/usr/share/doc/${package}/copyright" DESTINATION "${FLVIMPORT_INSTALL_DOCDIR}/licences/${package}")
    endif()
  endforeach()
endif()
# Where the source of the GNU-licensed parts comes from, and flvimport's own source with the offer.
install(FILES "${CMAKE_SOURCE_DIR}/packaging/SOURCE-OFFER.txt" DESTINATION "${FLVIMPORT_INSTALL_DOCDIR}")
set(FLVIMPORT_SOURCE_ARCHIVE "flvimport-${PROJECT_VERSION}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/install_source_archive.cmake.in"
               "${CMAKE_BINARY_DIR}/install_source_archive.cmake" @ONLY)
install(SCRIPT "${CMAKE_BINARY_DIR}/install_source_archive.cmake")

# --- packages ----------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME "flvimport")
set(CPACK_PACKAGE_VENDOR "the flvimport developers")
set(CPACK_PACKAGE_CONTACT "the flvimport developers <flvimport@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FLV importer plug-in (VP6 video, MP3 audio) with its command-line host")
set(CPACK_PACKAGE_DESCRIPTION
    "An importer plug-in that reads FLV files for a host media application, with flvhost, a command-line host that loads it the same way, and the diagnostic decoder vp6dec.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "flvimport-${PROJECT_VERSION}-win64")
  # The DLL at the root of the archive, the tools in bin/.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "video")
  # dpkg-shlibdeps names the Debian packages of the shared libraries the files link
  # (libmpg123-0 for the plug-in, libpng, libsndfile, libmp3lame for the tools, ...).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

# Which licence the built plug-in carries as a whole. The project's own code is MIT; the plug-in
# also contains or links third-party decoder libraries, and the strongest of their licences
# decides the whole. The libraries are found by walking what the plug-in target links, so a
# decoder library added later is seen without changes here. The text is printed at configure
# time and installed as LICENSE-SUMMARY.txt beside LICENSE and THIRD_PARTY_NOTICES.md.

# Every target and library name that `target` links, directly or through the targets it links.
function(flvimport_linked_names target out)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${current}")
    if(NOT TARGET "${current}")
      continue()
    endif()
    get_target_property(type "${current}" TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct "${current}" LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface "${current}" INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:name> and similar wrappers around a plain name
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      list(APPEND pending "${link}")
    endforeach()
  endwhile()
  string(TOLOWER "${seen}" seen)
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

set(FLVIMPORT_LICENCE_SUMMARY_FILE "${CMAKE_BINARY_DIR}/LICENSE-SUMMARY.txt")

if(TARGET flvimport)
  flvimport_linked_names(flvimport plugin_links)
  if(WIN32)
    set(how "contained in the DLL (static)")
  else()
    set(how "linked as the system's shared library")
  endif()

  # name in the link list | library | licence | weak (permissive) or copyleft
  set(known
    "mpg123|libmpg123|LGPL-2.1"
    "openh264|libopenh264|BSD-2-Clause"
    "speex|libspeex|BSD-3-Clause"
    "faad|libfaad2|GPL-2.0-or-later")
  set(parts "")
  set(gpl_by "")
  set(lgpl_by "")
  foreach(entry IN LISTS known)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 pattern)
    list(GET fields 1 library)
    list(GET fields 2 licence)
    if(plugin_links MATCHES "${pattern}")
      string(APPEND parts "  - ${library}: ${licence}, ${how}\n")
      if(licence MATCHES "^GPL")
        list(APPEND gpl_by "${library}")
      elseif(licence MATCHES "^LGPL")
        list(APPEND lgpl_by "${library}")
      endif()
    endif()
  endforeach()
  # The AAC switch turns on the GPL decoder even when its library is reached in a way the walk
  # above does not see (a plain linker flag).
  if(FLVIMPORT_AAC AND NOT "libfaad2" IN_LIST gpl_by)
    string(APPEND parts "  - libfaad2: GPL-2.0-or-later (FLVIMPORT_AAC is ON)\n")
    list(APPEND gpl_by "libfaad2")
  endif()

  if(gpl_by)
    list(JOIN gpl_by ", " names)
    set(whole "GPL-2.0-or-later")
    string(CONCAT why "because it links ${names} (GPL-2.0-or-later). The project's own code stays MIT,\n"
            "but whoever ships this build ships it under the GPL-2.0-or-later: with its complete\n"
            "corresponding source (this project's and the GPL library's) or a written offer of it.\n"
            "Configure with -DFLVIMPORT_AAC=OFF for a plug-in under MIT with LGPL-2.1 parts.")
  elseif(lgpl_by)
    list(JOIN lgpl_by ", " names)
    set(whole "MIT + LGPL-2.1 parts")
    string(CONCAT why "the project's own code under MIT, ${names} under the LGPL-2.1, which asks whoever\n"
            "ships the plug-in for the library's licence text and source, and for the means to\n"
            "relink the plug-in with a modified library where it is contained statically.")
  else()
    set(whole "MIT")
    set(why "the project's own code only.")
  endif()
  set(FLVIMPORT_PLUGIN_LICENCE "${whole}")
  # For what is configured before this point (tests): $<TARGET_PROPERTY:flvimport,FLVIMPORT_LICENCE>
  set_property(TARGET flvimport PROPERTY FLVIMPORT_LICENCE "${whole}")
  string(CONCAT summary
    "flvimport ${PROJECT_VERSION}: licence of the plug-in as built\n\n"
    "The plug-in as a whole: ${whole}:\n${why}\n\n"
    "Third-party libraries in or linked by the plug-in:\n${parts}\n"
    "The tools (flvhost, vp6dec, h263dec, vp6enc, flvimport-demogen) are MIT code linking libpng,\n"
    "libsndfile, libmp3lame, CLI11 and nlohmann-json (see THIRD_PARTY_NOTICES.md).\n")
  file(WRITE "${FLVIMPORT_LICENCE_SUMMARY_FILE}" "${summary}")
  message(STATUS "flvimport ${PROJECT_VERSION}: the plug-in as built is licensed as a whole under ${whole}")
  if(gpl_by)
    message(STATUS "  (GPL-2.0-or-later because it links ${names}; -DFLVIMPORT_AAC=OFF gives MIT + LGPL-2.1 parts)")
  endif()
endif()

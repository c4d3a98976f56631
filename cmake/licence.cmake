# Which licence the built plug-in carries as a whole (licence_summary.cmake decides it). The
# libraries are found by walking what the plug-in target links, so a decoder library added later
# is seen without changes here. The text is printed at configure time and installed as
# LICENSE-SUMMARY.txt beside LICENSE and THIRD_PARTY_NOTICES.md.
include("${CMAKE_CURRENT_LIST_DIR}/licence_summary.cmake")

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
  flvimport_licence_summary("${plugin_links}" "${FLVIMPORT_AAC}" "${WIN32}" "${PROJECT_VERSION}" whole summary)
  set(FLVIMPORT_PLUGIN_LICENCE "${whole}")
  # For what is configured before this point (tests): $<TARGET_PROPERTY:flvimport,FLVIMPORT_LICENCE>
  set_property(TARGET flvimport PROPERTY FLVIMPORT_LICENCE "${whole}")
  file(WRITE "${FLVIMPORT_LICENCE_SUMMARY_FILE}" "${summary}")
  string(REPLACE "\n" "\n   " indented "${summary}")
  message(STATUS "${indented}")
endif()

# The licence of the plug-in, and of each tool, as a whole, from the names it links. The
# project's own code is MIT; the third-party libraries a file contains or links bring their
# licences, and the strongest decides the whole: GPL-2.0-or-later with libfaad2 (AAC), MIT with
# LGPL parts with libmpg123, libsndfile or libmp3lame, else MIT.

# The third-party libraries among `linked` (lower-case target and library names), each as
# "library|licence", in a fixed order.
function(flvimport_known_libraries linked out)
  # name in the link list | library | licence
  set(known
    "mpg123|libmpg123|LGPL-2.1"
    "openh264|libopenh264|BSD-2-Clause"
    "speex|libspeex|BSD-3-Clause"
    "faad|libfaad2|GPL-2.0-or-later"
    "sndfile|libsndfile|LGPL-2.1-or-later"
    "mp3lame|libmp3lame|LGPL-2.0-or-later")
  set(found "")
  foreach(entry IN LISTS known)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 pattern)
    list(GET fields 1 library)
    list(GET fields 2 licence)
    if(linked MATCHES "${pattern}")
      list(APPEND found "${library}|${licence}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The licence as a whole of a program or library that links `linked`: GPL-2.0-or-later with a GPL
# library, "MIT + LGPL parts" with an LGPL one, else MIT. OUT_BY: the libraries that decide it.
function(flvimport_licence_as_a_whole linked aac out_whole out_by)
  flvimport_known_libraries("${linked}" libraries)
  set(gpl_by "")
  set(lgpl_by "")
  foreach(entry IN LISTS libraries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 library)
    list(GET fields 1 licence)
    if(licence MATCHES "^GPL")
      list(APPEND gpl_by "${library}")
    elseif(licence MATCHES "^LGPL")
      list(APPEND lgpl_by "${library}")
    endif()
  endforeach()
  if(aac AND NOT "libfaad2" IN_LIST gpl_by)
    list(APPEND gpl_by "libfaad2")
  endif()
  if(gpl_by)
    set(${out_whole} "GPL-2.0-or-later" PARENT_SCOPE)
    set(${out_by} "${gpl_by}" PARENT_SCOPE)
  elseif(lgpl_by)
    set(${out_whole} "MIT + LGPL parts" PARENT_SCOPE)
    set(${out_by} "${lgpl_by}" PARENT_SCOPE)
  else()
    set(${out_whole} "MIT" PARENT_SCOPE)
    set(${out_by} "" PARENT_SCOPE)
  endif()
endfunction()

# The text of LICENSE-SUMMARY.txt and the plug-in's licence as a whole:
#   flvimport_licence_summary(LINKED_NAMES AAC_OPTION STATIC VERSION TOOLS OUT_WHOLE OUT_TEXT)
# LINKED_NAMES: what the plug-in links; AAC_OPTION: the FLVIMPORT_AAC switch (the GPL decoder
# counts even when the walk does not see its library); STATIC: the libraries are linked in
# (Windows); TOOLS: "name|linked,names" for each shipped tool.
function(flvimport_licence_summary linked aac static version tools out_whole out_text)
  if(static)
    set(how "contained in the DLL (static)")
  else()
    set(how "linked as the system's shared library")
  endif()
  flvimport_known_libraries("${linked}" libraries)
  set(parts "")
  foreach(entry IN LISTS libraries)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 library)
    list(GET fields 1 licence)
    string(APPEND parts "  - ${library}: ${licence}, ${how}\n")
  endforeach()
  if(aac AND NOT linked MATCHES "faad")
    string(APPEND parts "  - libfaad2: GPL-2.0-or-later (FLVIMPORT_AAC is ON)\n")
  endif()
  if(parts STREQUAL "")
    set(parts "  (none)\n")
  endif()

  flvimport_licence_as_a_whole("${linked}" "${aac}" whole by)
  list(JOIN by ", " names)
  if(whole MATCHES "^GPL")
    string(CONCAT why "because it links ${names} (GPL-2.0-or-later). The project's own code stays MIT,\n"
            "but whoever ships this build ships it under the GPL-2.0-or-later: with its complete\n"
            "corresponding source (this project's and the GPL library's) or a written offer of it.\n"
            "Configure with -DFLVIMPORT_AAC=OFF for a plug-in without the GPL library.")
  elseif(whole MATCHES "LGPL")
    string(CONCAT why "the project's own code under MIT, ${names} under the LGPL, which asks whoever\n"
            "ships the plug-in for the library's licence text and source, and for the means to\n"
            "relink the plug-in with a modified library where it is contained statically.")
  else()
    set(why "the project's own code only.")
  endif()

  # The tools, each "name|linked names" with commas between the names.
  set(tool_lines "")
  foreach(tool IN LISTS tools)
    string(REPLACE "|" ";" fields "${tool}")
    list(GET fields 0 name)
    list(LENGTH fields count)
    set(tool_links "")
    if(count GREATER 1)
      list(GET fields 1 tool_links)
      string(REPLACE "," ";" tool_links "${tool_links}")
    endif()
    flvimport_licence_as_a_whole("${tool_links}" OFF tool_whole tool_by)
    flvimport_known_libraries("${tool_links}" tool_libraries)
    set(listed "")
    foreach(entry IN LISTS tool_libraries)
      string(REGEX REPLACE "\\|.*" "" library "${entry}")
      list(APPEND listed "${library}")
    endforeach()
    list(JOIN listed ", " listed)
    if(listed STREQUAL "")
      string(APPEND tool_lines "  - ${name}: ${tool_whole}\n")
    else()
      string(APPEND tool_lines "  - ${name}: ${tool_whole} (links ${listed})\n")
    endif()
  endforeach()
  if(tool_lines STREQUAL "")
    set(tool_lines "  (none built)\n")
  endif()

  string(CONCAT text
    "flvimport ${version}: licence of the plug-in as built\n\n"
    "The plug-in as a whole: ${whole}:\n${why}\n\n"
    "Third-party libraries in or linked by the plug-in:\n${parts}\n"
    "The tools as built, each as a whole (their own code is MIT; THIRD_PARTY_NOTICES.md lists\n"
    "the permissive libraries they also use):\n${tool_lines}")
  set(${out_whole} "${whole}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

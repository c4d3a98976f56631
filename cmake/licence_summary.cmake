# The licence of the plug-in as a whole, from the names it links. The project's own code is MIT;
# the third-party decoder libraries it contains or links bring their licences, and the strongest
# decides the whole: GPL-2.0-or-later with libfaad2 (AAC), MIT with LGPL-2.1 parts with libmpg123.
#   flvimport_licence_summary(LINKED_NAMES AAC_OPTION STATIC VERSION OUT_WHOLE OUT_TEXT)
# LINKED_NAMES: lower-case target and library names; AAC_OPTION: the FLVIMPORT_AAC switch (the
# GPL decoder counts even when the walk does not see its library); STATIC: the libraries are
# linked in (Windows).
function(flvimport_licence_summary linked aac static version out_whole out_text)
  if(static)
    set(how "contained in the DLL (static)")
  else()
    set(how "linked as the system's shared library")
  endif()

  # name in the link list | library | licence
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
    if(linked MATCHES "${pattern}")
      string(APPEND parts "  - ${library}: ${licence}, ${how}\n")
      if(licence MATCHES "^GPL")
        list(APPEND gpl_by "${library}")
      elseif(licence MATCHES "^LGPL")
        list(APPEND lgpl_by "${library}")
      endif()
    endif()
  endforeach()
  if(aac AND NOT "libfaad2" IN_LIST gpl_by)
    string(APPEND parts "  - libfaad2: GPL-2.0-or-later (FLVIMPORT_AAC is ON)\n")
    list(APPEND gpl_by "libfaad2")
  endif()
  if(parts STREQUAL "")
    set(parts "  (none)\n")
  endif()

  if(gpl_by)
    list(JOIN gpl_by ", " names)
    set(whole "GPL-2.0-or-later")
    string(CONCAT why "because it links ${names} (GPL-2.0-or-later). The project's own code stays MIT,\n"
            "but whoever ships this build ships it under the GPL-2.0-or-later: with its complete\n"
            "corresponding source (this project's and the GPL library's) or a written offer of it.\n"
            "Configure with -DFLVIMPORT_AAC=OFF for a plug-in without the GPL library.")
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
  string(CONCAT text
    "flvimport ${version}: licence of the plug-in as built\n\n"
    "The plug-in as a whole: ${whole}:\n${why}\n\n"
    "Third-party libraries in or linked by the plug-in:\n${parts}\n"
    "The tools (flvhost, vp6dec, h263dec, vp6enc, flvimport-demogen) are MIT code linking libpng,\n"
    "libsndfile, libmp3lame, CLI11 and nlohmann-json (see THIRD_PARTY_NOTICES.md).\n")
  set(${out_whole} "${whole}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

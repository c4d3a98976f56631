# cmake -DMODULE=.../licence_summary.cmake -P licence_summary_test.cmake
cmake_minimum_required(VERSION 3.25)
# The licence of the plug-in as a whole for the libraries it may link, with and without AAC, and
# the tools' licences.
include("${MODULE}")

# linked names (comma-separated) | AAC switch | static | licence as a whole | a line the text must hold
set(cases
  "flvimport_mp3,pkgconfig::mpg123|OFF|OFF|MIT + LGPL parts|  - libmpg123: LGPL-2.1, linked as the system's shared library"
  "flvimport_mp3,pkgconfig::mpg123|OFF|ON|MIT + LGPL parts|  - libmpg123: LGPL-2.1, contained in the DLL (static)"
  "pkgconfig::mpg123,pkgconfig::openh264,pkgconfig::speex|OFF|OFF|MIT + LGPL parts|  - libspeex: BSD-3-Clause, linked as the system's shared library"
  "pkgconfig::mpg123,faad|ON|OFF|GPL-2.0-or-later|  - libfaad2: GPL-2.0-or-later, linked as the system's shared library"
  "pkgconfig::mpg123,faad|OFF|OFF|GPL-2.0-or-later|because it links libfaad2 (GPL-2.0-or-later). The project's own code stays MIT,"
  "pkgconfig::mpg123|ON|OFF|GPL-2.0-or-later|  - libfaad2: GPL-2.0-or-later (FLVIMPORT_AAC is ON)"
  "pkgconfig::openh264|OFF|OFF|MIT|  - libopenh264: BSD-2-Clause, linked as the system's shared library"
  "flvimport_platform||OFF|MIT|  (none)"
  "pkgconfig::sndfile|OFF|OFF|MIT + LGPL parts|  - libsndfile: LGPL-2.1-or-later, linked as the system's shared library")

# Two tools: one with the decoder libraries and libsndfile, one with none.
set(tools "flvhost|flvhost_core,pkgconfig::sndfile,faad,pkgconfig::mpg123" "vp6dec|flvimport_vp6")

set(failures 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 links)
  string(REPLACE "," ";" links "${links}")
  list(GET fields 1 aac)
  list(GET fields 2 static)
  list(GET fields 3 expected)
  list(GET fields 4 line)
  flvimport_licence_summary("${links}" "${aac}" "${static}" "9.8.7" "${tools}" whole text)
  string(FIND "${text}" "${line}\n" at)
  string(FIND "${text}" "flvimport 9.8.7: licence of the plug-in as built\n" titled)
  string(FIND "${text}" "The plug-in as a whole: ${expected}:\n" stated)
  string(FIND "${text}" "  - flvhost: GPL-2.0-or-later (links libmpg123, libfaad2, libsndfile)\n" gpl_tool)
  string(FIND "${text}" "  - vp6dec: MIT\n" mit_tool)
  if(NOT whole STREQUAL expected OR at LESS 0 OR NOT titled EQUAL 0 OR stated LESS 0 OR gpl_tool LESS 0 OR
     mit_tool LESS 0)
    message(SEND_ERROR "links [${links}], AAC ${aac}, static ${static}: '${whole}', expected '${expected}' "
                       "with the line '${line}':\n${text}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()

# Reads a PE image's export and import tables (objdump -p) and fails unless the exports are
# exactly EXPECTED_EXPORTS and every imported DLL is one that Windows itself ships: the C and
# C++ runtimes must be linked in, not imported.
#   cmake -DOBJDUMP=... -DLIBRARY=... -DEXPECTED_EXPORTS=a;b -P check_pe_tables.cmake
cmake_minimum_required(VERSION 3.25)

# Windows' own DLLs that a mingw-w64 build may import (compared in lower case).
set(system_dlls
  kernel32.dll msvcrt.dll ntdll.dll user32.dll advapi32.dll shell32.dll shlwapi.dll
  ole32.dll bcrypt.dll ws2_32.dll ucrtbase.dll)

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed (${status})")
endif()
string(REPLACE "\n" ";" lines "${dump}")

set(exports)
set(imports)
set(in_names OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names ON)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] ([^ \t]+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names OFF)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND imports "${dll}")
  endif()
endforeach()

if(NOT exports STREQUAL EXPECTED_EXPORTS)
  message(FATAL_ERROR "${LIBRARY} exports [${exports}], expected exactly [${EXPECTED_EXPORTS}]")
endif()
if(NOT "kernel32.dll" IN_LIST imports)
  message(FATAL_ERROR "no import of KERNEL32.dll found in ${LIBRARY}: the import table was not read")
endif()
foreach(dll IN LISTS imports)
  if(NOT dll IN_LIST system_dlls AND NOT dll MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${LIBRARY} imports ${dll}, which is not a Windows system DLL")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")

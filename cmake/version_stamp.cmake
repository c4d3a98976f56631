# The version and the licence as built, carried in the plug-in's own file: the version resource
# of the DLL on Windows, a section of its own (.flvimport.version) in the shared library elsewhere.
# The host's description records have no field for them.
foreach(plugin flvimport flvimport_seam)
  if(NOT TARGET ${plugin})
    continue()
  endif()
  if(WIN32)
    enable_language(RC)
    configure_file("${CMAKE_SOURCE_DIR}/src/host/version_resource.rc.in"
                   "${FLVIMPORT_GENERATED_DIR}/version_resource.rc" @ONLY)
    target_sources(${plugin} PRIVATE "${FLVIMPORT_GENERATED_DIR}/version_resource.rc")
  else()
    target_sources(${plugin} PRIVATE "${CMAKE_SOURCE_DIR}/src/host/version_stamp.cpp")
    target_link_libraries(${plugin} PRIVATE flvimport_version)
    set_source_files_properties("${CMAKE_SOURCE_DIR}/src/host/version_stamp.cpp" TARGET_DIRECTORY ${plugin}
      PROPERTIES COMPILE_DEFINITIONS "FLVIMPORT_PLUGIN_LICENCE=\"${FLVIMPORT_PLUGIN_LICENCE}\"")
  endif()
endforeach()

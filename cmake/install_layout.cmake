# Where `cmake --install` and the packages put things. Linux: the plug-in in lib/flvimport/ (a
# folder of its own, outside the linker's search path: hosts load it by its path); Windows: the
# DLL at the root of the archive. Tools in bin/, licence texts and notices in share/doc/flvimport/.
set(FLVIMPORT_INSTALL_BINDIR "bin")
set(FLVIMPORT_INSTALL_DOCDIR "share/doc/flvimport")
if(WIN32)
  set(FLVIMPORT_INSTALL_PLUGINDIR ".")
else()
  set(FLVIMPORT_INSTALL_PLUGINDIR "lib/flvimport")
endif()
# The tools a user runs, installed into bin/ when they are built.
set(FLVIMPORT_SHIPPED_TOOLS flvhost vp6dec h263dec vp6enc flvimport-demogen)
# The plug-in's folder as seen from the tools' folder (flvhost looks there first).
cmake_path(RELATIVE_PATH FLVIMPORT_INSTALL_PLUGINDIR BASE_DIRECTORY "${FLVIMPORT_INSTALL_BINDIR}"
           OUTPUT_VARIABLE FLVIMPORT_PLUGIN_FROM_BINDIR)
cmake_path(NORMAL_PATH FLVIMPORT_PLUGIN_FROM_BINDIR)

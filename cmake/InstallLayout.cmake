# Where the installed pieces go, relative to the install prefix, and the ABI
# version the shared libraries carry.

# Headers under a directory of their own: their "fm/", "host/" and "vtengine/"
# folders are too generic to stand at the top of a shared include directory.
set(FMC_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/fm_correlate_vt)
# The example rules, network and alarms.
set(FMC_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/fm_correlate_vt)
# The example configuration, where an installed fmcorr looks first, relative
# to the prefix: ../etc/fm_correlate_vt for /usr, so that an install under
# another --prefix keeps it where it stands beside the programs.
file(RELATIVE_PATH FMC_INSTALL_CONFIGDIR ${CMAKE_INSTALL_PREFIX} ${FMC_INSTALLED_CONFIG_DIR})
set(FMC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/fm_correlate_vt)
set(FMC_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# A $KORVU_ROOT that holds the sample plug-in: the engines load plug-ins from
# $KORVU_ROOT/${FMC_PLUGIN_SUBDIR}. Under the library directory, since
# plug-ins are machine code.
set(FMC_INSTALL_KORVU_ROOT ${CMAKE_INSTALL_LIBDIR}/fm_correlate_vt)
set(FMC_PLUGIN_SUBDIR common/alarm/plugins/fm/productCorrelation)

# While the version is 0.x every minor release may change the ABI, so the
# SONAME carries major and minor (libfmhost.so.0.1); from 1.0 on, the major.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(FMC_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  set(FMC_VERSION_COMPATIBILITY SameMinorVersion)
else()
  set(FMC_SOVERSION ${PROJECT_VERSION_MAJOR})
  set(FMC_VERSION_COMPATIBILITY SameMajorVersion)
endif()

# Installed programs find the installed libraries relative to themselves, so
# that a prefix moved as a whole (cmake --install --prefix, a .deb) still runs.
file(RELATIVE_PATH FMC_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(FMC_PROGRAM_RPATH "$ORIGIN/${FMC_BIN_TO_LIB}")

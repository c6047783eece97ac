# What `cmake --install` adds beside the targets: the public headers, the
# example data, and the two ways for another build to find the libraries,
# a CMake package (find_package(fm_correlate_vt CONFIG)) and a pkg-config file.
include(CMakePackageConfigHelpers)

# Each file belongs to one of three components, which the Debian packages
# follow (cmake/DebianPackage.cmake): runtime (the shared libraries and the
# plug-in), dev (what a build against them needs) and tools (the programs,
# the configuration and the examples).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${FMC_INSTALL_INCLUDEDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/config/ DESTINATION ${FMC_INSTALL_CONFIGDIR} COMPONENT tools)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/network ${PROJECT_SOURCE_DIR}/examples/rules
        DESTINATION ${FMC_INSTALL_DATADIR} COMPONENT tools)

install(EXPORT fm_correlate_vt_targets
        NAMESPACE fm_correlate_vt::
        FILE fm_correlate_vtTargets.cmake
        DESTINATION ${FMC_INSTALL_CMAKEDIR}
        COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/fm_correlate_vtConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/fm_correlate_vtConfig.cmake
                              INSTALL_DESTINATION ${FMC_INSTALL_CMAKEDIR}
                              PATH_VARS FMC_INSTALL_DATADIR FMC_INSTALL_CONFIGDIR FMC_INSTALL_KORVU_ROOT)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fm_correlate_vtConfigVersion.cmake
                                 COMPATIBILITY ${FMC_VERSION_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/fm_correlate_vtConfig.cmake
              ${PROJECT_BINARY_DIR}/fm_correlate_vtConfigVersion.cmake
        DESTINATION ${FMC_INSTALL_CMAKEDIR} COMPONENT dev)

# The .pc file finds the prefix from its own place, like the CMake package,
# so that an install with another --prefix than the configured one works.
file(RELATIVE_PATH FMC_PKGCONFIG_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${FMC_INSTALL_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" FMC_PKGCONFIG_TO_PREFIX "${FMC_PKGCONFIG_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/fm_correlate_vt.pc.in ${PROJECT_BINARY_DIR}/fm_correlate_vt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fm_correlate_vt.pc DESTINATION ${FMC_INSTALL_PKGCONFIGDIR} COMPONENT dev)
# fmlive, the static library of the live server's pieces, has a module of its own
# that requires the one above (pkg-config puts -lfmlive before the libraries).
configure_file(${PROJECT_SOURCE_DIR}/cmake/fm_correlate_vt_live.pc.in ${PROJECT_BINARY_DIR}/fm_correlate_vt_live.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fm_correlate_vt_live.pc DESTINATION ${FMC_INSTALL_PKGCONFIGDIR} COMPONENT dev)

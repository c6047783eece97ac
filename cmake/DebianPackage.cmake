# The Debian packages (cpack -G DEB; see scripts/package.sh), one per install
# component:
#   libfm-correlate-vt0.1    runtime  the shared libraries and the sample plug-in
#   libfm-correlate-vt-dev   dev      headers, .so links, the static fmlive, CMake
#                                     package, pkg-config
#   fm-correlate-vt-tools    tools    fmcorr, fmcorr_gen, their man pages, the
#                                     configuration (/etc/fm_correlate_vt), the
#                                     examples and the docs
# Each has its copyright and changelog.Debian.gz under /usr/share/doc/PACKAGE.
set(FMC_DEB_RUNTIME libfm-correlate-vt${FMC_SOVERSION})
set(FMC_DEB_DEV libfm-correlate-vt-dev)
set(FMC_DEB_TOOLS fm-correlate-vt-tools)
set(FMC_DEB_REVISION 1)
set(FMC_DEB_DIR ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${FMC_DEB_DIR})

# The changelog's newest entry must be the version the packages carry.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog fmc_changelog_head LIMIT_COUNT 1)
if(NOT fmc_changelog_head MATCHES "^fm-correlate-vt \\(${PROJECT_VERSION}-${FMC_DEB_REVISION}\\) ")
  message(FATAL_ERROR "packaging/changelog: its first entry is not version ${PROJECT_VERSION}-${FMC_DEB_REVISION}")
endif()

# Compressed as Debian does (gzip -9n: no name or time stamp in the header).
find_program(FMC_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${FMC_DEB_DIR}/changelog.Debian.gz
                   COMMAND ${FMC_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${FMC_DEB_DIR}/changelog.Debian.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
                   VERBATIM)
set(fmc_deb_docs ${FMC_DEB_DIR}/changelog.Debian.gz)

# The man pages, made by help2man from the programs' --help and --version
# (not in sanitized trees, which are never installed).
find_program(FMC_HELP2MAN help2man)
if(FMC_HELP2MAN AND NOT FMC_SANITIZE)
  set(summary_fmcorr "check, test, explain and replay alarm-correlation rules")
  set(summary_fmcorr_gen "make synthetic alarm streams and rule files for fmcorr")
  # Each page's FILES and SEE ALSO sections: packaging/PROGRAM.h2m.
  foreach(program fmcorr fmcorr_gen)
    set(page ${FMC_DEB_DIR}/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND ${FMC_HELP2MAN} --no-info --no-discard-stderr --name ${summary_${program}}
                               --include ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m
                               --output ${page} $<TARGET_FILE:${program}>
                       COMMAND ${FMC_GZIP} -9nf ${page}
                       DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m
                       VERBATIM)
    list(APPEND fmc_man_pages ${page}.gz)
  endforeach()
  install(FILES ${fmc_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
elseif(NOT FMC_HELP2MAN)
  message(STATUS "help2man not found (Debian package help2man): no man pages for fmcorr and fmcorr_gen")
endif()
add_custom_target(fmc_package_docs ALL DEPENDS ${fmc_deb_docs} ${fmc_man_pages})

foreach(component runtime dev tools)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${FMC_DEB_DIR}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${FMC_DEB_${upper}} COMPONENT ${component})
endforeach()
file(GLOB fmc_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${fmc_docs}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${FMC_DEB_TOOLS} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/tools/fmcorr_gen/README.md RENAME fmcorr_gen.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${FMC_DEB_TOOLS} COMPONENT tools)

# Every file of the configuration is a conffile: dpkg keeps a local change
# to it across upgrades.
file(GLOB fmc_config_files RELATIVE ${PROJECT_SOURCE_DIR}/examples/config ${PROJECT_SOURCE_DIR}/examples/config/*)
list(SORT fmc_config_files)
set(fmc_conffiles "")
foreach(file ${fmc_config_files})
  string(APPEND fmc_conffiles "${FMC_INSTALLED_CONFIG_DIR}/${file}\n")
endforeach()
file(WRITE ${FMC_DEB_DIR}/conffiles "${fmc_conffiles}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fm-correlate-vt)
set(CPACK_PACKAGE_VENDOR "fm_correlate_vt")
set(CPACK_PACKAGE_CONTACT "fm_correlate_vt maintainers <maintainers@users.noreply.c-seed-90eeee37.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The binaries are shipped stripped, without their debug information. (CPack
# 3.25's -dbgsym packages list build paths in their md5sums and carry no
# copyright, both lintian errors.)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${FMC_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The run-time dependencies, named by dpkg-shlibdeps from what the binaries
# link; the runtime package says, in its shlibs file, which package holds its
# libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The tools link this build's own libraries, which dpkg-shlibdeps finds in the
# build tree; the tools package depends on the runtime package of its version
# through the component dependency below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
foreach(library fm_correlate_vt fmhost vtengine)
  get_target_property(fmc_library_dir ${library} BINARY_DIR)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${fmc_library_dir})
endforeach()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${FMC_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "alarm correlation library for FM servers
The fm_correlate_vt product library, which correlates an FM server's alarms
with rules, the fmhost host layer it runs in and the vtengine rule engine,
with a sample operation-correlation plug-in.")
# ldconfig runs once, through its trigger, after the libraries are unpacked.
# (CPack also writes an ldconfig call into postinst and postrm for libraries
# under /usr/lib, unless the package brings scripts of its own, which would
# be empty.)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${FMC_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# A build against the package needs the -dev packages of what fmhost's
# headers and exported targets name.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libace-dev, libpugixml-dev, libinih-dev, pkgconf | pkg-config")
set(CPACK_DEBIAN_DEV_DESCRIPTION "alarm correlation library for FM servers - development files
The headers of fm_correlate_vt, fmhost and vtengine, the .so links, a CMake
package (find_package(fm_correlate_vt CONFIG)) and a pkg-config file.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${FMC_DEB_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "alarm correlation rules checked, tested and replayed
fmcorr checks, tests, explains and replays fm_correlate_vt correlation rules
against recorded alarms; fmcorr_gen makes synthetic alarm streams and rule
files. With the example configuration in /etc/fm_correlate_vt, example rules
and a recorded network, and the documentation.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${FMC_DEB_DIR}/conffiles)

include(CPack)

# A .deb of everything `cmake --install` puts in place (cpack -G DEB; see
# scripts/package.sh). One package: the libraries, headers and CMake and
# pkg-config files, fmcorr and fmcorr_gen, the sample plug-in, the examples.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fm-correlate-vt)
set(CPACK_PACKAGE_VENDOR "fm_correlate_vt")
set(CPACK_PACKAGE_CONTACT "fm_correlate_vt developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Alarm correlation library for FM servers, with the fmcorr tools")
set(CPACK_PACKAGE_DESCRIPTION "The fm_correlate_vt product library, the fmhost host layer and \
the vtengine rule engine, with headers and CMake and pkg-config files; fmcorr, which checks, \
tests and replays correlation rules, and fmcorr_gen, which makes synthetic alarm streams; a \
sample operation-correlation plug-in; an example configuration, rules and recorded network.")
# fmcorr reads its default configuration from the path the build was
# configured with, so the package installs under that same prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The run-time dependencies, named by dpkg-shlibdeps from what the binaries link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Building against the package needs the -dev packages of what fmhost's
# headers and exported targets name.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libace-dev, libpugixml-dev, libinih-dev, pkgconf | pkg-config")

include(CPack)

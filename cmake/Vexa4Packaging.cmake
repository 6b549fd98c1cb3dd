# The Debian package: what `cmake --install` puts, under /usr, with the
# Debian packages of the shared libraries it links named as its dependencies
# (dpkg-shlibdeps, from dpkg-dev). `cpack --config build/CPackConfig.cmake`
# writes vexa4_<version>_<arch>.deb into the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexa4)
set(CPACK_PACKAGE_VENDOR "Ostrevin S.R.L.")
set(CPACK_PACKAGE_CONTACT "Ostrevin S.R.L.")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "data acquisition for low-current amplifiers over FTDI USB")
set(CPACK_PACKAGE_DESCRIPTION "Vexa4 detects and connects Ostrevin patch-clamp, bilayer and nanopore \
amplifiers and multichannel recorders, plots their channels live, sets ranges, rates, filters and \
voltage protocols, runs online analyses and records to raw or ABF files with a labbook. \
The package also holds corvelTClib, the temperature-controller client library, with its header \
and pkg-config file.")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debug information; the package does not.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for programs packaged against corvelTClib, and the ldconfig
# trigger that comes with it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)

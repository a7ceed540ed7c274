# The Debian package: ./build.sh package, or cpack -G DEB in a build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cnmprdef)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "payroll module for definitive projections, with its host zhost")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "The payroll suite's module for definitive projections: projection headers of contracts being settled, "
  "their projected novelties and seniority-bonus periods, and their report. zhost opens it on an embedded "
  "database or on a shared PostgreSQL server; cnmprdb creates, upgrades and checks the database.")
set(CPACK_PACKAGE_CONTACT "CNmPrdef maintainers <cnmprdef@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the binaries link, as dpkg-shlibdeps finds them; the module's
# own allocator is found in the build.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# Loaded at run time rather than linked: the report's fonts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3, postgresql-client")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build[^/]*/")
include(CPack)

# Where an installed build puts its pieces: the programs in the binary
# folder, the module library and its allocator in a private folder that
# zhost finds relative to itself, so an installed tree can be moved whole.
include(GNUInstallDirs)
set(CNM_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cnmprdef)
file(RELATIVE_PATH CNM_MODULE_DIR_FROM_BIN
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/cnmprdef)

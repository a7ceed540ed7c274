pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
add_executable(export_bench ${CMAKE_CURRENT_LIST_DIR}/export_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
target_link_libraries(export_bench PRIVATE Cnm::cnm_ui Cnm::cnm_export Cnm::cnm_server Cnm::cnm_benchsupport
                      benchmark::benchmark PkgConfig::SQLITE3 PkgConfig::LIBPQ PkgConfig::XLSXWRITER)

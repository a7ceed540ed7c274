add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
target_link_libraries(window_bench PRIVATE Cnm::cnm_ui Cnm::cnm_hostsession Cnm::cnm_server Cnm::cnm_benchsupport
                      benchmark::benchmark PkgConfig::SQLITE3 PkgConfig::LIBPQ)

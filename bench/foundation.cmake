add_executable(foundation_bench ${CMAKE_CURRENT_LIST_DIR}/foundation_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
target_link_libraries(foundation_bench PRIVATE Cnm::suite_db Cnm::cnm_server Cnm::cnm_benchsupport
                      benchmark::benchmark PkgConfig::SQLITE3 PkgConfig::LIBPQ)

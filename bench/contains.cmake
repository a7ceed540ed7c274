add_executable(contains_bench ${CMAKE_CURRENT_LIST_DIR}/contains_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
target_link_libraries(contains_bench PRIVATE Cnm::suite_widgets Cnm::cnm_server Cnm::cnm_benchsupport
                      benchmark::benchmark PkgConfig::SQLITE3 PkgConfig::LIBPQ)

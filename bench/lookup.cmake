add_executable(lookup_bench ${CMAKE_CURRENT_LIST_DIR}/lookup_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
target_link_libraries(lookup_bench PRIVATE Cnm::suite_widgets Cnm::cnm_server Cnm::cnm_benchsupport
                      benchmark::benchmark PkgConfig::SQLITE3 PkgConfig::LIBPQ)

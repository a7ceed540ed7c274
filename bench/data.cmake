add_executable(data_bench ${CMAKE_CURRENT_LIST_DIR}/data_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
target_link_libraries(data_bench PRIVATE Cnm::cnm_data Cnm::cnm_server Cnm::cnm_benchsupport
                      benchmark::benchmark PkgConfig::SQLITE3 PkgConfig::LIBPQ)

add_executable(reportdata_bench ${CMAKE_CURRENT_LIST_DIR}/reportdata_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
target_link_libraries(reportdata_bench PRIVATE Cnm::cnm_data Cnm::cnm_server Cnm::cnm_benchsupport
                      benchmark::benchmark PkgConfig::SQLITE3)

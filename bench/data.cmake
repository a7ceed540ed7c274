add_executable(data_bench ${CMAKE_CURRENT_LIST_DIR}/data_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
target_link_libraries(data_bench PRIVATE cnm_data cnm_server cnm_benchsupport benchmark::benchmark PkgConfig::SQLITE3 PkgConfig::LIBPQ)

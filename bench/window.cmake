if(TARGET cnm_ui AND TARGET cnm_hostsession)
  add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
  target_link_libraries(window_bench PRIVATE cnm_ui cnm_hostsession cnm_server cnm_benchsupport benchmark::benchmark
                        PkgConfig::SQLITE3 PkgConfig::LIBPQ)
endif()

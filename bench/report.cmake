add_executable(report_bench ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/benchutil.h
                            ${CMAKE_SOURCE_DIR}/data/report/frxEstandar.qrc)
target_link_libraries(report_bench PRIVATE Cnm::cnm_report benchmark::benchmark)

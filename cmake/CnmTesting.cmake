# cnm_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [ENGINES])
#
# LIBS names libraries by their Cnm:: aliases, so that a misspelt one stops
# the generation.
#
# ENGINES registers the binary twice: <name>_sqlite always runs, <name>_pg runs
# against the PostgreSQL server named by CNMPRDEF_TEST_PG and reports itself as
# skipped (exit 77) when no server is given.
function(cnm_add_test)
  cmake_parse_arguments(T "ENGINES" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test Cnm::cnm_testsupport ${T_LIBS})
  set(env "QT_QPA_PLATFORM=offscreen")
  if(T_ENGINES)
    add_test(NAME ${T_NAME}_sqlite COMMAND ${T_NAME} -engine sqlite)
    add_test(NAME ${T_NAME}_pg COMMAND ${T_NAME} -engine pg)
    set_tests_properties(${T_NAME}_sqlite PROPERTIES ENVIRONMENT "${env}" LABELS sqlite)
    set_tests_properties(${T_NAME}_pg PROPERTIES ENVIRONMENT "${env}" LABELS pg SKIP_RETURN_CODE 77)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

# quillmarsh_add_test(NAME SOURCES... [LIBS...] [LABELS...] [QT] [TIMEOUT s])
#
# One test executable under CTest. GoogleTest by default; QT makes it a Qt Test
# program instead. Widgets run headless (offscreen). Every test gets its own
# scratch directory in QM_TEST_TMPDIR, so nothing is written beside the build.
# Tests labelled "real" need the private sound server or X display that the
# test command starts; they skip themselves when those are not there.

find_package(GTest REQUIRED)

function(quillmarsh_add_test name)
  cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src
                                             ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} qm_test_support Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} qm_test_support
                                          GTest::gtest GTest::gmock)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QM_TEST_TMPDIR=${scratch};QM_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    LABELS "${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT})
  # Real-server tests share one sound server and one display.
  if("real" IN_LIST ARG_LABELS)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

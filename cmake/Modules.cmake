# One static library per module: every .cpp in the module's folder (not in
# subfolders) belongs to it, so adding a unit never touches a CMakeLists.
function(cv_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# One GoogleTest executable per module, from every .cpp in tests/<module>/.
# LABEL is one of unit, peer, x11, gui so a subset can be run with ctest -L.
# Each test also carries the module's name as a label: a build that makes
# only some test programs (the sanitizer run) selects their tests by it.
function(cv_module_test module)
  cmake_parse_arguments(T "" "LABEL" "DEPS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe test_${module})
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${module} ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${exe} PRIVATE CV_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_options(${exe} PRIVATE ${CV_SANITIZE_TEST_OPTIONS})
  gtest_discover_tests(${exe} PROPERTIES LABELS ${T_LABEL} DISCOVERY_TIMEOUT 60)
  set_property(DIRECTORY APPEND PROPERTY LABELS ${module})
endfunction()

# The test doubles of the product's other programs (FakeProgram.cpp), built
# under the names the core looks for, into the folder of the test executable
# that uses them: the core finds the others in its own program folder.
#   cv_fake_programs(<test target>)
include_guard(GLOBAL)

function(cv_fake_programs test_target)
  target_include_directories(${test_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fakes)
  foreach(exe_name corvanta.exe CorvanUI.exe Corvpops.exe)
    string(REPLACE "." "_" suffix ${exe_name})
    set(target ${test_target}_fake_${suffix})
    add_executable(${target} ${PROJECT_SOURCE_DIR}/tests/fakes/FakeProgram.cpp)
    target_link_libraries(${target} PRIVATE forall)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${exe_name} SUFFIX ""
                          RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:${test_target}>)
    add_dependencies(${test_target} ${target})
  endforeach()
endfunction()

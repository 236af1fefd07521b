# Helpers shared by the subsystem build files.

# vk_library(NAME src...): a static library of one subsystem; its folder's parent
# (the source root) is the include root, so code includes "runtime/messages.h".
function(vk_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# vk_test(NAME SOURCES a.cpp ... LIBS lib ...): one GoogleTest program registered with CTest.
# Tests run with VK_SOURCE_DIR, VK_ROOT_DIR and VK_SHARED_DIR in the environment so that they
# find fixtures, the built tables and the reference data.
function(vk_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VK_ROOT_DIR="${VK_ROOT_DIR}"
    VK_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  if(TARGET vk_tables_generated)
    add_dependencies(${name} vk_tables_generated)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "VK_SOURCE_DIR=${CMAKE_SOURCE_DIR};VK_ROOT_DIR=${VK_ROOT_DIR}")
endfunction()

# vk_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program run by `make bench`.
function(vk_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
  set_property(GLOBAL APPEND PROPERTY VK_BENCHMARKS ${name})
endfunction()

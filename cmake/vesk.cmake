# Helpers shared by the subsystem build files.

include(${CMAKE_CURRENT_LIST_DIR}/dependency_check.cmake)
# The folder of the generated name headers (tables/CMakeLists.txt): "messages/<file>.h" and
# "defs/<file>.h", one a table source, in the include path of every library.
set(VK_NAMES_DIR ${CMAKE_BINARY_DIR}/generated/names)
file(MAKE_DIRECTORY ${VK_NAMES_DIR})

# vk_library(NAME src...): a static library of one subsystem; its folder's parent
# (the source root) is the include root, so code includes "runtime/messages.h".
# Every library is registered for the check of the layer order (cmake/dependency_check.cmake).
function(vk_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${VK_NAMES_DIR})
  set_property(GLOBAL APPEND PROPERTY VK_LIBRARIES ${name})
endfunction()

# vk_test(NAME SOURCES a.cpp ... LIBS lib ...): one GoogleTest program registered with CTest.
# Tests run with VK_SOURCE_DIR and VK_ROOT_DIR in the environment so that they find fixtures,
# the shipped data and the built tables (nothing outside the repository), and without DISPLAY:
# the program they start keeps its console front end (the display tests start their own
# server). The Python tools they run write no byte-code caches into the sources. Each
# test is labelled with its folder's name (the subsystem), so that `ctest -L lensfile` runs
# one subsystem's tests and ctest sums the time per subsystem.

# VK_TEST_FOLDERS: the folders of tests/ whose programs are built and registered with CTest
# (empty: every folder). The sources of the other folders are only compiled for their warnings
# (-fsyntax-only), as the sanitizer build does that runs the folders reading outside input.
set(VK_TEST_FOLDERS "" CACHE STRING "test folders built and run (empty: all; others syntax-checked)")

# The test programs share one precompiled header of GoogleTest and the standard headers most of
# them include, made once by the small program vk_test_pch_donor (tests/CMakeLists.txt): parsing
# those headers was half of every test's compile.
set(VK_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <cmath> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <sstream> <string> <vector>)

function(vk_test_settings name)
  # the tests read the built tables and the shipped data
  foreach(dep vk_tables_generated vk_data)
    if(TARGET ${dep})
      add_dependencies(${name} ${dep})
    endif()
  endforeach()
  target_compile_definitions(${name} PRIVATE
    VK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VK_ROOT_DIR="${VK_ROOT_DIR}")
  if(TARGET vk_test_pch_donor AND NOT name STREQUAL "vk_test_pch_donor")
    target_precompile_headers(${name} REUSE_FROM vk_test_pch_donor)
  endif()
  # GCC 12 with a precompiled header reports std::string's inlined copies in a few tests as
  # overflowing memcpy bounds (false positives of the same family as -Wrestrict above, gone in
  # later releases); only the test programs take the header, so only they lose these three.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
  endif()
endfunction()

# SERIAL "Suite.Name*:..." (a --gtest_filter): the tests of the program that bound a response
# time of the program run alone (RUN_SERIAL), so that the other tests' load does not count in it.
function(vk_test name)
  cmake_parse_arguments(T "" "SERIAL" "SOURCES;LIBS" ${ARGN})
  get_filename_component(subsystem ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(VK_TEST_FOLDERS AND NOT subsystem IN_LIST VK_TEST_FOLDERS)
    # Compiled for the warnings only: no object is written and nothing is linked or run.
    add_library(${name} OBJECT ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest)
    # compiled as the programs are (-fPIE, not a library's -fPIC), so that it takes the shared
    # precompiled header
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fsyntax-only -fPIE)
    vk_test_settings(${name})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest vk_test_main)
  vk_test_settings(${name})
  # The test's environment comes through a launcher: the discovered tests' ENVIRONMENT property
  # keeps only the first of several variables (the list is split into separate arguments).
  set(environment --unset=DISPLAY VK_SOURCE_DIR=${CMAKE_SOURCE_DIR} VK_ROOT_DIR=${VK_ROOT_DIR}
      PYTHONDONTWRITEBYTECODE=1)
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${environment}")
  if(T_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "-${T_SERIAL}"
      PROPERTIES TIMEOUT 120 LABELS ${subsystem})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "${T_SERIAL}"
      PROPERTIES TIMEOUT 120 LABELS ${subsystem} RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT 120 LABELS ${subsystem})
  endif()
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

# vk_glob_library(NAME [DEPS lib ...] [EXCLUDE file.cpp ...]): a subsystem library made of
# every .cpp of its folder but the excluded ones.
function(vk_glob_library name)
  cmake_parse_arguments(L "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(x IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(srcs)
    vk_library(${name} ${srcs})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${VK_NAMES_DIR})
    set_property(GLOBAL APPEND PROPERTY VK_LIBRARIES ${name})
  endif()
  if(L_DEPS)
    get_target_property(kind ${name} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
      target_link_libraries(${name} INTERFACE ${L_DEPS})
    else()
      target_link_libraries(${name} PUBLIC ${L_DEPS})
    endif()
  endif()
endfunction()

# vk_glob_tests(LIBS lib ... [EXCLUDE a_test.cpp ...]): one test program per *_test.cpp of the
# current folder but the excluded ones (which need other libraries).
# SERIAL base filter ...: pairs of a test file's name (without .cpp) and the --gtest_filter of
# its tests that bound a response time, which run alone as vk_test's SERIAL runs them.
function(vk_glob_tests)
  cmake_parse_arguments(G "" "" "LIBS;EXCLUDE;SERIAL" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(x IN LISTS G_EXCLUDE)
    list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  get_filename_component(sub ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    list(FIND G_SERIAL ${base} at)
    if(at GREATER -1)
      math(EXPR filter_at "${at} + 1")
      list(GET G_SERIAL ${filter_at} filter)
      vk_test(${sub}_${base} SOURCES ${src} LIBS ${G_LIBS} SERIAL "${filter}")
    else()
      vk_test(${sub}_${base} SOURCES ${src} LIBS ${G_LIBS})
    endif()
    # an end-to-end test runs the built program
    if(base MATCHES "_e2e_test$" AND TARGET veskapp)
      add_dependencies(${sub}_${base} veskapp)
    endif()
  endforeach()
endfunction()

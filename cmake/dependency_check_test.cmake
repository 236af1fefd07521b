# The check of the libraries' layer order (dependency_check.cmake) on two scratch projects
# made with the project's own build functions: one whose libraries form a cycle through a
# public, a private and an interface link (its configure step must fail and name the cycle),
# and one whose libraries share dependencies without a cycle, one of them outside the project
# (it must configure).
#   cmake -DVK_CMAKE_DIR=<this folder> -DVK_SCRATCH_DIR=<scratch folder> -DVK_GENERATOR=<generator>
#         -DVK_CXX_COMPILER=<compiler> -P dependency_check_test.cmake

# Writes a scratch project into VK_SCRATCH_DIR/<name> with `body` after its head and `folder`
# as the build file of its folder interface_only/ (which has no sources), configures it and
# returns the result code and the messages, on one line.
function(scratch_configure name body folder rc_out text_out)
  set(src ${VK_SCRATCH_DIR}/${name})
  file(REMOVE_RECURSE ${src})
  file(WRITE ${src}/interface_only/CMakeLists.txt "${folder}\n")
  foreach(unit a b c d)
    file(WRITE ${src}/${unit}.cpp "int unit_${unit}() { return 0; }\n")
  endforeach()
  file(WRITE ${src}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.20)\nproject(scratch LANGUAGES CXX)\n"
       "include(${VK_CMAKE_DIR}/vesk.cmake)\n${body}\nvk_check_library_cycles()\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${src}/build -G "${VK_GENERATOR}"
                          -DCMAKE_CXX_COMPILER=${VK_CXX_COMPILER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  set(${rc_out} ${rc} PARENT_SCOPE)
  set(${text_out} "${text}" PARENT_SCOPE)
endfunction()

# vk_a -> vk_b (public), vk_b -> vk_c (private), vk_c -> vk_a (an interface library made by
# vk_glob_library from a folder without sources), and vk_d outside the cycle on top of it.
scratch_configure(cycle [[
vk_library(vk_a a.cpp)
vk_library(vk_b b.cpp)
vk_library(vk_d d.cpp)
add_subdirectory(interface_only)
target_link_libraries(vk_a PUBLIC vk_b)
target_link_libraries(vk_b PRIVATE vk_c)
target_link_libraries(vk_d PUBLIC vk_a)
]] "vk_glob_library(vk_c DEPS vk_a)" rc text)
if(rc EQUAL 0)
  message(FATAL_ERROR "A project whose libraries form a cycle configured:\n${text}")
endif()
if(NOT text MATCHES "in a cycle: vk_a -> vk_b -> vk_c -> vk_a\\.")
  message(FATAL_ERROR "The configure step failed without naming the cycle:\n${text}")
endif()

# A diamond: vk_a on vk_b and vk_c, both on vk_d, which links libraries from outside; vk_e,
# an interface library, on vk_a.
scratch_configure(diamond [[
vk_library(vk_a a.cpp)
vk_library(vk_b b.cpp)
vk_library(vk_c c.cpp)
vk_library(vk_d d.cpp)
add_subdirectory(interface_only)
add_library(outside INTERFACE)
target_link_libraries(vk_a PUBLIC vk_b PRIVATE vk_c)
target_link_libraries(vk_b PUBLIC vk_d)
target_link_libraries(vk_c INTERFACE vk_d)
target_link_libraries(vk_d PUBLIC outside m)
]] "vk_glob_library(vk_e DEPS vk_a)" rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "A project whose libraries form no cycle failed to configure:\n${text}")
endif()
message(STATUS "The planted cycle fails the configure step; the diamond configures.")

# The main program ${VK_ROOT_DIR}/veskapp: the console front end over the window framework,
# the run time, the lens and the glass catalogs. Its entry point is compiled only here.
add_executable(veskapp ${CMAKE_SOURCE_DIR}/app/veskapp_main.cpp)
# vk_program links every subsystem library in order, each above the ones it calls.
target_link_libraries(veskapp PRIVATE vk_program)
set_target_properties(veskapp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VK_ROOT_DIR})
foreach(dep vk_tables_generated vk_data)
  if(TARGET ${dep})
    add_dependencies(veskapp ${dep})
  endif()
endforeach()

# The main program ${VK_ROOT_DIR}/veskapp: the console front end over the window framework,
# the run time, the lens and the glass catalogs. Its entry point is compiled only here.
add_executable(veskapp ${CMAKE_SOURCE_DIR}/app/veskapp_main.cpp)
# The lens code calls the preference accessors of vk_app: the two are searched together.
target_link_libraries(veskapp PRIVATE
  "$<LINK_GROUP:RESCAN,vk_program,vk_app,vk_paraxial,vk_raytrace,vk_lens,vk_output,vk_runtime,vk_platform,vk_numeric>")
set_target_properties(veskapp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VK_ROOT_DIR})
foreach(dep vk_tables_generated vk_data)
  if(TARGET ${dep})
    add_dependencies(veskapp ${dep})
  endif()
endforeach()

# The end-to-end tests run the built program.
foreach(t app_console_e2e_test app_console_terminal_test app_startup_e2e_test app_print_e2e_test
          app_global_variables_e2e_test app_lens_entry_e2e_test app_sheet_console_e2e_test
          app_help_keyword_e2e_test app_debug_pause_e2e_test app_output_popups_e2e_test
          app_dialog_box_e2e_test app_preferences_file_e2e_test)
  if(TARGET ${t} AND TARGET veskapp)
    add_dependencies(${t} veskapp)
  endif()
endforeach()
# The compiled-command dialog's test writes a data directory whose tables hold a QDL function.
if(TARGET app_compiled_dialog_e2e_test AND TARGET veskapp AND TARGET vkgen)
  target_compile_definitions(app_compiled_dialog_e2e_test PRIVATE
    VK_TABLE_GENERATOR="$<TARGET_FILE:vkgen>" VK_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
  add_dependencies(app_compiled_dialog_e2e_test veskapp vkgen)
endif()
# The guide's examples also run the background annealing program and the extension libraries.
if(TARGET app_guide_examples_e2e_test)
  foreach(dep anneal vk_extension_libraries)
    if(TARGET ${dep})
      add_dependencies(app_guide_examples_e2e_test ${dep})
    endif()
  endforeach()
endif()

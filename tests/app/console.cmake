# The end-to-end tests run the built program.
foreach(t app_console_e2e_test app_console_terminal_test app_startup_e2e_test app_print_e2e_test
          app_global_variables_e2e_test app_lens_entry_e2e_test app_sheet_console_e2e_test)
  if(TARGET ${t} AND TARGET veskapp)
    add_dependencies(${t} veskapp)
  endif()
endforeach()

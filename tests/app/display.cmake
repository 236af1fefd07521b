# The display front end end to end, on a private X server (the tests skip themselves when
# Xvfb is not installed). The in-process program test runs from a folder of its own whose
# bin and public folders lead to the built tree, so that it finds the tables as the program
# finds them beside itself.
find_package(X11)
if(X11_FOUND AND X11_Xext_FOUND AND X11_XTest_FOUND AND TARGET veskapp)
  vk_test(app_display_e2e_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/display_e2e_test.cpp
          LIBS X11::X11 X11::Xtst)
  target_include_directories(app_display_e2e_test PRIVATE ${CMAKE_SOURCE_DIR})
  add_dependencies(app_display_e2e_test veskapp)
  vk_test(app_display_program_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/display_program_test.cpp
          LIBS vk_program
               X11::X11 X11::Xtst)
  set(display_root ${CMAKE_BINARY_DIR}/display_root)
  file(MAKE_DIRECTORY ${display_root})
  file(CREATE_LINK ${VK_ROOT_DIR}/bin ${display_root}/bin SYMBOLIC)
  file(CREATE_LINK ${VK_ROOT_DIR}/public ${display_root}/public SYMBOLIC)
  set_target_properties(app_display_program_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${display_root})
  add_dependencies(app_display_program_test veskapp)
  vk_test(app_display_sheet_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/display_sheet_test.cpp
          LIBS vk_program X11::X11 X11::Xtst)
  set_target_properties(app_display_sheet_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${display_root})
  add_dependencies(app_display_sheet_test veskapp)
  # the program at a desktop: menus, windows, typing, sheets, printing and dialogs
  # the repaint and the stop on Esc while a command runs are timed: they run alone
  set(display_desktop_serial
      "DisplayDesktop.WhileACommandRunsExposedParts*:DisplayDesktop.EscStops*")
  foreach(name IN LISTS desktop_tests)
    vk_test(app_display_${name}_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/display_${name}_test.cpp
            LIBS vk_program X11::X11 X11::Xtst SERIAL "${display_${name}_serial}")
    set_target_properties(app_display_${name}_test PROPERTIES
                          RUNTIME_OUTPUT_DIRECTORY ${display_root})
    add_dependencies(app_display_${name}_test veskapp)
  endforeach()
endif()

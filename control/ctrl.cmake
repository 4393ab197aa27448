# The control class, the dispatch table with the portable Invoke, the About text and the saved
# state (velto_ctrl; also known as velto_control). Included from control/CMakeLists.txt.
add_library(velto_ctrl STATIC
  ${CMAKE_CURRENT_LIST_DIR}/control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoke.cpp
  ${CMAKE_CURRENT_LIST_DIR}/about.cpp
  ${CMAKE_CURRENT_LIST_DIR}/persistence.cpp)
target_include_directories(velto_ctrl PUBLIC ${PROJECT_SOURCE_DIR})
# bus/ and flash/ are configured after control/; target names resolve when the build is generated.
target_link_libraries(velto_ctrl PUBLIC velto_automation velto_bus velto_flash velto_target velto_link velto_platform)
add_library(velto_control ALIAS velto_ctrl)

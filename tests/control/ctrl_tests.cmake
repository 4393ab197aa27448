# Tests of the control class, the dispatch table with Invoke, the IDL and the saved state.
# Included from tests/control/CMakeLists.txt.
velto_add_test(ctrl_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/invoke_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/idl_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/persistence_test.cpp
  LIBS velto_ctrl)
target_compile_definitions(ctrl_tests PRIVATE VELTO_IDL_PATH="${PROJECT_SOURCE_DIR}/control/veltorw.idl")

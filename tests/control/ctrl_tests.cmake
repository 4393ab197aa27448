# Tests of the control class, the dispatch table with Invoke, the IDL and the saved state.
# Included from tests/control/CMakeLists.txt.
velto_add_test(ctrl_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_table_test.cpp
  LIBS velto_ctrl)

# The serial port on pseudo-terminals.
vex_add_test(serial_port_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_port_test.cpp
  LIBS vex_agent_core vex_test_support)

# The library end to end: the built libvexlink.so and vexhub.dll copied into a
# folder per test, terminals played by the simulator on pseudo-terminals.
# Link tests use the ports COM40 to COM69, one per test.
set(LINK_RIG_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/link_rig.cpp
  ${CMAKE_SOURCE_DIR}/tests/tools/simulator_process.cpp)

foreach(suite exchange session modem exports)
  vex_add_test(link_${suite}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_${suite}_test.cpp ${LINK_RIG_SOURCES}
    LIBS vex_test_support ${CMAKE_DL_LIBS})
  add_dependencies(link_${suite}_test vexlink vexhub terminal_simulator)
endforeach()

# Ends agents: alone, so that no other test's agent is hit.
vex_add_test(link_reconnect_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_reconnect_test.cpp ${LINK_RIG_SOURCES}
  LIBS vex_test_support ${CMAKE_DL_LIBS}
  PROPERTIES RUN_SERIAL TRUE)
add_dependencies(link_reconnect_test vexlink vexhub terminal_simulator)

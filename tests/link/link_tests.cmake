# The library end to end: the built libvexlink.so and vexhub.dll copied into a
# folder per test, terminals played by the simulator on pseudo-terminals.
# Link tests use the ports COM40 to COM69, one per test.
#
# Every test that opens a handle runs the locator, which ends any agent that
# does not answer, an agent still starting included: each case runs in a
# scope of its own, where the agents it meets are its own.
set(LINK_RIG_SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_rig.cpp)

# Hosts and their agents run as an ordinary user, as users run them: the
# reconnection cases too, since a killed agent leaves its line to the next.
foreach(suite exchange session modem reconnect arrival exports boundary lifetime)
  vex_add_test(link_${suite}_test AS_USER
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_${suite}_test.cpp ${LINK_RIG_SOURCES}
    LIBS vex_test_support ${CMAKE_DL_LIBS})
  add_dependencies(link_${suite}_test vexlink vexhub terminal_simulator)
endforeach()

# The agent locator: replies and posts on the test's own queue, and the
# statuses against stand-in agents installed as "vexhub.dll" in a test folder.
add_executable(locator_fake_agent ${CMAKE_CURRENT_LIST_DIR}/locator_fake_agent.cpp)
set_target_properties(locator_fake_agent PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEX_TEST_BIN})
target_link_libraries(locator_fake_agent PRIVATE vex_test_support)
vex_set_warnings(locator_fake_agent)

vex_add_test(locator_reply_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/locator_reply_test.cpp
  LIBS vex_locator vex_test_support)

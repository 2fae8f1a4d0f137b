# The agent locator: replies and posts on the test's own queue, and the
# statuses against stand-in agents installed as "vexhub.dll" in a test folder.
add_executable(locator_fake_agent ${CMAKE_CURRENT_LIST_DIR}/locator_fake_agent.cpp)
set_target_properties(locator_fake_agent PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEX_TEST_BIN})
target_link_libraries(locator_fake_agent PRIVATE vex_test_support)
vex_set_warnings(locator_fake_agent)

vex_add_test(locator_reply_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/locator_reply_test.cpp
  LIBS vex_locator vex_test_support)

add_library(vex_locator_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/locator_fixture.cpp)
target_link_libraries(vex_locator_fixture PUBLIC vex_locator vex_test_support GTest::gtest)
target_compile_definitions(vex_locator_fixture PRIVATE VEX_TEST_BIN_DIR="${VEX_TEST_BIN}")
vex_set_warnings(vex_locator_fixture)

# Every locator walk may end an agent that is still starting (it cannot
# answer yet), whoever started it: each case has a scope of its own. As an
# ordinary user, as hosts run.
vex_add_test(locator_status_test AS_USER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/locator_status_test.cpp
  LIBS vex_locator_fixture)
add_dependencies(locator_status_test locator_fake_agent)

vex_add_test(locator_serial_test AS_USER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/locator_serial_test.cpp
  LIBS vex_locator_fixture vex_session)
add_dependencies(locator_serial_test locator_fake_agent)

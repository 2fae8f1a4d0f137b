# The agent locator and launcher: shared by the library and the test console,
# which picks its own variant of the procedure.
add_library(vex_locator STATIC
  ${CMAKE_CURRENT_LIST_DIR}/agent_locator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agent_query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agent_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agent_post.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locator_console.cpp
)
target_include_directories(vex_locator PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vex_locator PUBLIC vex_channel)
vex_set_warnings(vex_locator)

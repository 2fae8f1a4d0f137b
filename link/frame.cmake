# The terminal frame format: portable, shared by the library and the tools
# that play terminals.
add_library(vex_frame STATIC ${CMAKE_CURRENT_LIST_DIR}/terminal_frame.cpp)
target_include_directories(vex_frame PUBLIC ${CMAKE_SOURCE_DIR})
vex_set_warnings(vex_frame)

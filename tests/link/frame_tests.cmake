vex_add_test(frame_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp
  LIBS vex_frame)

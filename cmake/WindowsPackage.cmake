# The Windows package as its users get it (cmake --install, or cpack in the
# build folder):
#   Pacote_ZEV-<version>-win32.zip  the four programs and LEIA-ME.txt, nothing
#                                   else: the runtimes are linked in
# LEIA-ME.txt is written from cmake/LEIA-ME.txt.in (UTF-8) in Windows-1252
# with CRLF line ends, as Notepad on every system we target reads it.
set(VEX_LEIA_ME ${CMAKE_BINARY_DIR}/package/LEIA-ME.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/LEIA-ME.txt.in ${CMAKE_BINARY_DIR}/package/LEIA-ME.utf8 @ONLY)
find_program(VEX_ICONV iconv REQUIRED)
execute_process(
  COMMAND sh -c "\"$0\" -f UTF-8 -t WINDOWS-1252 \"$1\" | sed 's/$/\\r/' > \"$2\""
          ${VEX_ICONV} ${CMAKE_BINARY_DIR}/package/LEIA-ME.utf8 ${VEX_LEIA_ME}
  RESULT_VARIABLE converted)
if(NOT converted EQUAL 0)
  message(FATAL_ERROR "LEIA-ME.txt: cmake/LEIA-ME.txt.in does not convert to Windows-1252")
endif()

install(PROGRAMS $<TARGET_FILE:vexhub> $<TARGET_FILE:vexlink> $<TARGET_FILE:vexprobe>
                 $<TARGET_FILE:Ponto_Corvidal_Pacote_ZEV>
  DESTINATION .)
install(FILES ${VEX_LEIA_ME} DESTINATION .)
# Shipped without their debugging information, which only the build needs.
if(CMAKE_STRIP)
  foreach(program vexhub vexlink vexprobe Ponto_Corvidal_Pacote_ZEV)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:${program}>\"
                  COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Pacote_ZEV)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Pacote_ZEV-${PROJECT_VERSION}-win32)
# The files at the top of the zip: unpacking it already makes a folder.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)

# Installing on Linux and the Debian packages made from it (cpack -G DEB):
#   pacote-zev        the programs and the library together in /usr/lib/pacote-zev
#                     (the library starts the agent from its own folder, the agent
#                     reads its port map beside itself), the library also by name
#                     in the system's library folder, the port map kept in
#                     /etc/pacote-zev/ports for the administrator, vexlink.h
#   pacote-zev-tools  the terminal simulator, the host exerciser and the
#                     loopback demo, in the same folder
include(GNUInstallDirs)

set(VEX_PACKAGE_NAME pacote-zev)
set(VEX_PROGRAM_DIR lib/${VEX_PACKAGE_NAME})
# The administrator's configuration lives in /etc whatever the prefix.
set(VEX_PORT_MAP_DIR /etc/${VEX_PACKAGE_NAME}/ports)

install(TARGETS vexhub vexprobe vexmon
  RUNTIME DESTINATION ${VEX_PROGRAM_DIR} COMPONENT runtime)
install(TARGETS vexlink
  LIBRARY DESTINATION ${VEX_PROGRAM_DIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/link/vexlink.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT runtime)
install(DIRECTORY DESTINATION ${VEX_PORT_MAP_DIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/agent/vexhub.dll.1 ${CMAKE_SOURCE_DIR}/probe/vexprobe.1
              ${CMAKE_SOURCE_DIR}/monitor/vexmon.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)

# Links made here and installed as links: the port map, the library by name,
# and the consoles on the search path (they find their folder through the link).
set(links ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${links}/program ${links}/library ${links}/bin)
file(CREATE_LINK ${VEX_PORT_MAP_DIR} ${links}/program/ports SYMBOLIC)
file(RELATIVE_PATH library_target /${CMAKE_INSTALL_LIBDIR} /${VEX_PROGRAM_DIR}/libvexlink.so)
file(CREATE_LINK ${library_target} ${links}/library/libvexlink.so SYMBOLIC)
file(RELATIVE_PATH program_target /${CMAKE_INSTALL_BINDIR} /${VEX_PROGRAM_DIR})
foreach(console vexprobe vexmon)
  file(CREATE_LINK ${program_target}/${console} ${links}/bin/${console} SYMBOLIC)
endforeach()
install(FILES ${links}/program/ports DESTINATION ${VEX_PROGRAM_DIR} COMPONENT runtime)
install(FILES ${links}/library/libvexlink.so DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(FILES ${links}/bin/vexprobe ${links}/bin/vexmon DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT runtime)

install(TARGETS terminal_simulator host_exerciser
  RUNTIME DESTINATION ${VEX_PROGRAM_DIR} COMPONENT tools)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/loopback_demo.sh
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${VEX_PACKAGE_NAME} COMPONENT tools)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VEX_PACKAGE_NAME})
if(PROJECT_VERSION)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
else()
  set(CPACK_PACKAGE_VERSION 1.0.0)
endif()
set(CPACK_PACKAGE_CONTACT "Pacote ZEV maintainers <pacote-zev@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${VEX_PACKAGE_NAME})
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "Time-clock terminals on a shared serial line\n The agent (one process per serial port), the library that the time-attendance\n application loads, the agent discovery console vexprobe and the line monitor\n vexmon. Ports behind serial device servers (RFC 2217 or raw TCP) need\n libgensio4.")
# Loaded only when the port map names a network port.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "libgensio4")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${VEX_PACKAGE_NAME}-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS ${VEX_PACKAGE_NAME})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "ser2net")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "Tools for trying Pacote ZEV without terminals\n A terminal simulator that plays terminals on a pseudo-terminal or a serial\n device, a host exerciser that drives the library's entry points from its\n command line, and the loopback demo that joins them.")
include(CPack)

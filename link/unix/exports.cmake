# ELF exports: the version script keeps the nine entry points and hides the
# rest; afterwards the placeholder of EMBUDP_PREREAD's decorated name is
# renamed in place. Only the SysV symbol hash is made, since renaming a symbol
# in the GNU hash would mean reordering the symbol table.
add_executable(vex_rename_export ${CMAKE_CURRENT_LIST_DIR}/rename_export.cpp)
target_include_directories(vex_rename_export PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(vex_rename_export PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
vex_set_warnings(vex_rename_export)

target_sources(vexlink PRIVATE ${CMAKE_CURRENT_LIST_DIR}/decorated_export.cpp)
target_link_options(vexlink PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/vexlink.map
  -Wl,--hash-style=sysv
  -Wl,--no-undefined)
set_property(TARGET vexlink APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/vexlink.map)
add_custom_command(TARGET vexlink POST_BUILD
  COMMAND vex_rename_export $<TARGET_FILE:vexlink>
  COMMENT "Giving EMBUDP_PREREAD its decorated export name"
  VERBATIM)

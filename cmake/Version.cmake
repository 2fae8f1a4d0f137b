# The package's one version (project(... VERSION ...)) where the programs show
# it: a header for the tools' --version, and the version resource of every
# Windows program, which the file's properties show.
configure_file(${CMAKE_CURRENT_LIST_DIR}/vex_version.h.in ${CMAKE_BINARY_DIR}/generated/vex_version.h @ONLY)
add_library(vex_version INTERFACE)
target_include_directories(vex_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

if(WIN32)
  enable_language(RC)
endif()

# vex_version_resource(TARGET FILE_NAME DESCRIPTION): the version resource of
# a Windows program (nothing elsewhere). DESCRIPTION is plain ASCII.
function(vex_version_resource target file_name description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(VEX_RC_FILE_TYPE VFT_DLL)
  else()
    set(VEX_RC_FILE_TYPE VFT_APP)
  endif()
  set(VEX_RC_TARGET ${target})
  set(VEX_RC_FILE_NAME ${file_name})
  set(VEX_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

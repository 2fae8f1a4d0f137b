# Chooses the backend folder of every seam: the core never asks which system
# it runs on, the build picks unix/ or win/ files instead.
if(WIN32)
  set(VEX_BACKEND win)
else()
  set(VEX_BACKEND unix)
endif()

# vex_windows_floor(NT_VERSION [WINDOWS_VERSION]): the oldest Windows that the
# programs built in the calling folder (and below) must load on. The headers
# then hide every function those systems lack. NT_VERSION is _WIN32_WINNT and
# WINVER (0x0500: Windows 2000); WINDOWS_VERSION, when given, is the Windows 95
# family's _WIN32_WINDOWS (0x0400: Windows 95).
function(vex_windows_floor nt_version)
  if(NOT WIN32)
    return()
  endif()
  get_property(definitions DIRECTORY PROPERTY COMPILE_DEFINITIONS)
  list(FILTER definitions EXCLUDE REGEX "^(_WIN32_WINNT|WINVER|_WIN32_WINDOWS)=")
  list(APPEND definitions _WIN32_WINNT=${nt_version} WINVER=${nt_version})
  if(ARGC GREATER 1)
    list(APPEND definitions _WIN32_WINDOWS=${ARGV1})
  endif()
  set_property(DIRECTORY PROPERTY COMPILE_DEFINITIONS ${definitions})
endfunction()

# The agent, the library and the console need Windows 2000 or later.
vex_windows_floor(0x0500)

# Warnings on for everything we compile; the build is kept free of them.
# VEX_WARNINGS_AS_ERRORS makes any warning fail the build (the presets and so
# the test command turn it on).
option(VEX_WARNINGS_AS_ERRORS "Fail the build on any compiler warning" OFF)

function(vex_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VEX_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
      -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
      -Wconversion-null -Wformat=2
      $<$<AND:$<BOOL:${VEX_WARNINGS_AS_ERRORS}>,$<COMPILE_LANGUAGE:C,CXX>>:-Werror>)
  endif()
endfunction()

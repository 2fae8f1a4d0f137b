# VEX_SANITIZE=address|undefined|thread builds everything with that sanitizer.
set(VEX_SANITIZE "" CACHE STRING "Sanitizer to build with: address, undefined or thread")
if(VEX_SANITIZE)
  add_compile_options(-fsanitize=${VEX_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${VEX_SANITIZE})
  if(VEX_SANITIZE STREQUAL "undefined")
    add_compile_options(-fno-sanitize-recover=all)
  endif()
endif()

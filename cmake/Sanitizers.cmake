# VEX_SANITIZE builds everything with sanitizers: "address", "undefined",
# "thread", or a list such as "address,undefined".
set(VEX_SANITIZE "" CACHE STRING "Sanitizers to build with: address, undefined, thread, or address,undefined")
if(VEX_SANITIZE)
  add_compile_options(-fsanitize=${VEX_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${VEX_SANITIZE})
  if(VEX_SANITIZE MATCHES "undefined")
    # A finding ends the test, so that a run cannot pass with one.
    add_compile_options(-fno-sanitize-recover=all)
  endif()
endif()

# VEX_FUZZ (clang only) adds the libFuzzer programs of tests/fuzz; everything
# is built with the fuzzer's coverage so that it guides the search through the
# libraries too. Use with VEX_SANITIZE=address,undefined.
option(VEX_FUZZ "Build the libFuzzer programs (clang)" OFF)
if(VEX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Compile settings shared by every target of the project.

set(KLX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KLX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow-uncaptured-local
      -Wno-missing-field-initializers -Wno-gnu-zero-variadic-macro-arguments)
endif()

if(KLX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# With the fuzz targets, all code carries the fuzzer's coverage instrumentation, so that the
# fuzzers see the paths they take through the player and the system, not only their own source.
if(KLX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(klx_compile_options target)
  target_compile_options(${target} PRIVATE ${KLX_WARNINGS})
  if(KLX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

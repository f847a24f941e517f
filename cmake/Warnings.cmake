function(kestrane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports impossible overlaps inside std::basic_string at -O2
    # (a known false positive of its string inlining), never in our code.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

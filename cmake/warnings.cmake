# Warning flags go on our own targets only, never globally, so third-party
# headers and generated code are not held to them.
function(keyharp_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
    -Wnull-dereference -Wformat=2)
  if(KEYHARP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# KEYHARP_SANITIZE=address,undefined or =thread builds every target of the
# tree with those sanitizers, so the whole suite can run under them.
set(KEYHARP_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread")
if(KEYHARP_SANITIZE)
  add_compile_options(-fsanitize=${KEYHARP_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KEYHARP_SANITIZE})
  add_compile_definitions(KEYHARP_SANITIZED=1)
endif()

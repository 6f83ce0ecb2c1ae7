# Cross-compiling for 32-bit Windows with Debian's mingw-w64. Used by
# scripts/build-windows-trees.sh:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake ...
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KEYHARP_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Floating point in SSE2 registers, as on x86_64 (every processor Windows 10
# runs on has SSE2): the x87 unit's wider intermediates round a mix the
# limiter keeps just under full scale up to full scale.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

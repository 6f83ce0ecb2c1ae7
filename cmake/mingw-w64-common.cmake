# What both mingw-w64 toolchain files share, once KEYHARP_MINGW_TRIPLE names
# the target: Debian's posix-threads compilers (for std::thread and
# std::mutex), the target's own headers and libraries, and a static link.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KEYHARP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEYHARP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KEYHARP_MINGW_TRIPLE}-windres)

# Headers and libraries for the target only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KEYHARP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file to copy: the C and C++ run times and winpthreads linked in, so a
# program needs no DLL beyond the system's own.
# No link time in the PE header: the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(ZLIB_USE_STATIC_LIBS ON)

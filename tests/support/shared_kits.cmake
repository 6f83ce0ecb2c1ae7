# Test support that product folders' tests and the benchmarks share, on Linux
# and on Windows alike: included by each folder that needs it, made once.

# unpack_archive: a whole archive into a folder through the program's reader
# and file steps.
if(NOT TARGET keyharp_unpack_archive)
  add_library(keyharp_unpack_archive STATIC ${CMAKE_CURRENT_LIST_DIR}/unpack_archive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unpack_archive.h)
  target_include_directories(keyharp_unpack_archive PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(keyharp_unpack_archive PUBLIC keyharp_archive_reader keyharp_file_system keyharp_paths
    PkgConfig::MINIZIP)
  keyharp_warnings(keyharp_unpack_archive)
endif()

# play_sample: the note player fed a file by its path.
if(NOT TARGET keyharp_sample_player)
  add_library(keyharp_sample_player STATIC ${CMAKE_CURRENT_LIST_DIR}/sample_player.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample_player.h)
  target_include_directories(keyharp_sample_player PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(keyharp_sample_player PUBLIC keyharp_player PRIVATE keyharp_file_system)
  keyharp_warnings(keyharp_sample_player)
endif()

# The output probe's body: the Windows tests and the Linux benchmarks each
# make their program keyharp_output_probe of it.
if(NOT TARGET keyharp_output_probe_main)
  add_library(keyharp_output_probe_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/output_probe.cpp)
  target_link_libraries(keyharp_output_probe_main PUBLIC keyharp_audio_output keyharp_sample_player)
  keyharp_warnings(keyharp_output_probe_main)
endif()

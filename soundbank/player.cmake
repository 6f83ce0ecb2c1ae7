# The WAV chunk walk: portable, no sound system.
add_library(keyharp_wave STATIC wave.cpp wave.h)
target_include_directories(keyharp_wave PUBLIC ${PROJECT_SOURCE_DIR})
keyharp_warnings(keyharp_wave)

# The note player. The platform output is picked here: PulseAudio on Linux
# (PipeWire desktops serve the same protocol).
add_library(keyharp_player STATIC
  player.cpp player.h
  player_voice.cpp player_voice.h
  audio_output.h
  silent_output.h audio_output_pulse.cpp
  pulse_handles.h pulse_lane.cpp pulse_lane.h
  pulse_output.cpp pulse_output.h)
target_include_directories(keyharp_player PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keyharp_player PUBLIC keyharp_wave PRIVATE keyharp_file_system PkgConfig::PULSE Threads::Threads)
keyharp_warnings(keyharp_player)

if(KEYHARP_TESTS)
  keyharp_test(keyharp_wave_test SOURCES wave_test.cpp LIBS keyharp_wave LABELS unit)
  keyharp_test(keyharp_player_voice_test SOURCES player_voice_test.cpp LIBS keyharp_player LABELS unit)
endif()

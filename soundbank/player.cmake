# The WAV chunk walk: portable, no sound system.
add_library(keyharp_wave STATIC wave.cpp wave.h)
target_include_directories(keyharp_wave PUBLIC ${PROJECT_SOURCE_DIR})
keyharp_warnings(keyharp_wave)

# Voices and their mixing: portable, fed to whatever the platform plays.
add_library(keyharp_player_voice STATIC player_voice.cpp player_voice.h)
target_include_directories(keyharp_player_voice PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keyharp_player_voice PUBLIC keyharp_wave)
keyharp_warnings(keyharp_player_voice)

if(NOT WIN32)  # the PulseAudio output
# The note player. The platform output is picked here: PulseAudio on Linux
# (PipeWire desktops serve the same protocol).
add_library(keyharp_player STATIC
  player.cpp player.h
  audio_output.h
  silent_output.h audio_output_pulse.cpp
  pulse_handles.h pulse_lane.cpp pulse_lane.h
  pulse_output.cpp pulse_output.h)
target_include_directories(keyharp_player PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keyharp_player PUBLIC keyharp_player_voice
  PRIVATE keyharp_file_system PkgConfig::PULSE Threads::Threads)
keyharp_warnings(keyharp_player)
endif()

if(KEYHARP_TESTS)
  keyharp_test(keyharp_wave_test SOURCES wave_test.cpp LIBS keyharp_wave LABELS unit)
  keyharp_test(keyharp_player_voice_test SOURCES player_voice_test.cpp LIBS keyharp_player_voice LABELS unit)
endif()

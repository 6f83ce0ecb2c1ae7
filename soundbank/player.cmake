# The WAV chunk walk: portable, no sound system.
add_library(keyharp_wave STATIC wave.cpp wave.h)
target_include_directories(keyharp_wave PUBLIC ${PROJECT_SOURCE_DIR})
keyharp_warnings(keyharp_wave)

# Voices, their mixing and their conversion to an output's own layout:
# portable, fed to whatever the platform plays.
add_library(keyharp_player_voice STATIC player_voice.cpp player_voice.h
  voice_resampler.cpp voice_resampler.h)
target_include_directories(keyharp_player_voice PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keyharp_player_voice PUBLIC keyharp_wave)
keyharp_warnings(keyharp_player_voice)

# Where voices sound, picked per platform: WASAPI on Windows, PulseAudio on
# Linux (PipeWire desktops serve the same protocol).
if(WIN32)
  add_library(keyharp_audio_output STATIC audio_output.h silent_output.h
    audio_output_wasapi.cpp wasapi_handles.h)
  target_link_libraries(keyharp_audio_output PUBLIC keyharp_player_voice
    PRIVATE ole32 avrt Threads::Threads)
else()
  add_library(keyharp_audio_output STATIC audio_output.h silent_output.h
    audio_output_pulse.cpp
    pulse_handles.h pulse_lane.cpp pulse_lane.h
    pulse_library.cpp pulse_library.h
    pulse_output.cpp pulse_output.h)
  # libpulse's headers only: the library itself is loaded at the first note.
  target_include_directories(keyharp_audio_output PRIVATE ${PULSE_INCLUDE_DIRS})
  target_compile_options(keyharp_audio_output PRIVATE ${PULSE_CFLAGS_OTHER})
  target_link_libraries(keyharp_audio_output PUBLIC keyharp_player_voice
    PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
endif()
target_include_directories(keyharp_audio_output PUBLIC ${PROJECT_SOURCE_DIR})
keyharp_warnings(keyharp_audio_output)

# The note player: reads sample files through the file-system binding.
add_library(keyharp_player STATIC player.cpp player.h)
target_include_directories(keyharp_player PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keyharp_player PUBLIC keyharp_player_voice
  PRIVATE keyharp_audio_output keyharp_file_system Threads::Threads)
keyharp_warnings(keyharp_player)

if(KEYHARP_TESTS)
  keyharp_test(keyharp_wave_test SOURCES wave_test.cpp LIBS keyharp_wave LABELS unit)
  keyharp_test(keyharp_player_voice_test SOURCES player_voice_test.cpp LIBS keyharp_player_voice LABELS unit)
  keyharp_test(keyharp_voice_resampler_test SOURCES voice_resampler_test.cpp LIBS keyharp_player_voice LABELS unit)
endif()

# The output heard at the monitor of a private PulseAudio null sink, driven
# through a line protocol from a harness that records the monitor; under wine
# in the Windows build.
if(KEYHARP_TESTS AND WIN32)
  add_executable(keyharp_output_probe ${PROJECT_SOURCE_DIR}/tests/support/output_probe.cpp)
  target_link_libraries(keyharp_output_probe PRIVATE keyharp_audio_output)
  if(TARGET keyharp_player)
    target_link_libraries(keyharp_output_probe PRIVATE keyharp_player)
    target_compile_definitions(keyharp_output_probe PRIVATE KEYHARP_PROBE_PLAYER)
  endif()
  keyharp_warnings(keyharp_output_probe)
  # Debian's own, which has python3-numpy (an interpreter of the user's may not).
  find_program(KEYHARP_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(KEYHARP_PYTHON3 python3 REQUIRED)
  add_test(NAME keyharp_output_sound_test
    COMMAND ${KEYHARP_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/player/output_sound_test.py --
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:keyharp_output_probe>)
  set_tests_properties(keyharp_output_sound_test PROPERTIES LABELS "windows;sound" SKIP_RETURN_CODE 77
    TIMEOUT 300)
endif()

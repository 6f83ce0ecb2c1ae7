# The sound bank: the samples in data/raw packed into one ZIP archive at build
# time, compiled into the program, unpacked onto the desktop at start and
# removed at close.

# Every sample is a dependency, so changing, adding or removing one remakes
# the archive (CONFIGURE_DEPENDS re-globs on each build).
file(GLOB KEYHARP_BANK_SAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/raw/*.wav)
list(SORT KEYHARP_BANK_SAMPLES)
set(KEYHARP_BANK_ZIP ${CMAKE_CURRENT_BINARY_DIR}/keyharp_bank.zip)
add_custom_command(
  OUTPUT ${KEYHARP_BANK_ZIP}
  COMMAND make_bank_zip ${KEYHARP_BANK_ZIP} ${KEYHARP_BANK_SAMPLES}
  DEPENDS make_bank_zip ${KEYHARP_BANK_SAMPLES}
  COMMENT "Packing the piano samples"
  VERBATIM)
add_custom_target(keyharp_bank_zip DEPENDS ${KEYHARP_BANK_ZIP})

# The archive as one block of the program. A target of its own so that code
# which only unpacks does not carry the samples.
if(WIN32)
  # A resource of the program file (the assembler's ELF section directives
  # have no COFF counterpart).
  add_library(keyharp_embedded_archive_resource OBJECT embedded_archive_win32.rc)
  set_source_files_properties(embedded_archive_win32.rc PROPERTIES OBJECT_DEPENDS ${KEYHARP_BANK_ZIP})
  target_include_directories(keyharp_embedded_archive_resource PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(keyharp_embedded_archive_resource keyharp_bank_zip)
  add_library(keyharp_embedded_archive STATIC embedded_archive_win32.cpp embedded_archive.h)
  # A resource object defines no symbol, so the linker would never take it
  # from a static library: it goes straight onto every program linking this.
  target_link_libraries(keyharp_embedded_archive INTERFACE
    $<TARGET_OBJECTS:keyharp_embedded_archive_resource>)
else()
add_library(keyharp_embedded_archive STATIC embedded_archive.S embedded_archive.cpp embedded_archive.h)
set_source_files_properties(embedded_archive.S PROPERTIES OBJECT_DEPENDS ${KEYHARP_BANK_ZIP})
# .incbin looks for the archive on the assembler's include path.
target_compile_options(keyharp_embedded_archive PRIVATE
  $<$<COMPILE_LANGUAGE:ASM>:-Wa,-I,${CMAKE_CURRENT_BINARY_DIR}>)
endif()
add_dependencies(keyharp_embedded_archive keyharp_bank_zip)
target_include_directories(keyharp_embedded_archive PUBLIC ${PROJECT_SOURCE_DIR})
keyharp_warnings(keyharp_embedded_archive)

# unpack_archive alone.
add_library(keyharp_unpack STATIC unpack.cpp sound_bank.h)
target_include_directories(keyharp_unpack PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keyharp_unpack PUBLIC PkgConfig::MINIZIP keyharp_file_system keyharp_paths)
keyharp_warnings(keyharp_unpack)

# install_sound_bank, remove_sound_bank, sample_names and unpack_archive.
add_library(keyharp_soundbank STATIC sound_bank.cpp sound_bank.h)
target_include_directories(keyharp_soundbank PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keyharp_soundbank PUBLIC keyharp_unpack keyharp_paths PkgConfig::MINIZIP
  PRIVATE keyharp_embedded_archive)
keyharp_warnings(keyharp_soundbank)

if(KEYHARP_TESTS)
  keyharp_test(keyharp_unpack_test SOURCES unpack_test.cpp LIBS keyharp_unpack keyharp_test_files LABELS bank)
  keyharp_test_labels(keyharp_unpack_test bank unit)
endif()

if(KEYHARP_TESTS AND WIN32)
  keyharp_test(keyharp_sound_bank_win32_test SOURCES sound_bank_win32_test.cpp
    LIBS keyharp_soundbank keyharp_test_files LABELS bank)
  keyharp_test_labels(keyharp_sound_bank_win32_test bank unit)
  target_compile_definitions(keyharp_sound_bank_win32_test PRIVATE
    KEYHARP_SAMPLE_SOURCE="${PROJECT_SOURCE_DIR}/data/raw")
  # They move the wine user's desktop and share one temporary archive name:
  # one at a time, and never beside another test that uses that desktop.
  keyharp_test_lock(keyharp_sound_bank_win32_test keyharp_wine_desktop)
endif()

# The embedded block on both systems (an ELF section, a Windows resource).
if(KEYHARP_TESTS)
  keyharp_test(keyharp_embedded_archive_test SOURCES embedded_archive_test.cpp
    LIBS keyharp_embedded_archive keyharp_soundbank PkgConfig::MINIZIP LABELS bank)
  keyharp_test_labels(keyharp_embedded_archive_test bank unit)
endif()

if(KEYHARP_TESTS AND NOT WIN32)  # the XDG desktop and the Linux temporary places
  keyharp_test(keyharp_sound_bank_test SOURCES sound_bank_test.cpp LIBS keyharp_soundbank keyharp_test_support LABELS bank)
  keyharp_test_labels(keyharp_sound_bank_test bank unit)
  # The installed samples are compared with the ones the archive was made from.
  target_compile_definitions(keyharp_sound_bank_test PRIVATE
    KEYHARP_SAMPLE_SOURCE="${PROJECT_SOURCE_DIR}/data/raw")
  # The installation tests share one temporary archive name (beside the test
  # program's folder), so they must not run at the same time.
  keyharp_test_lock(keyharp_sound_bank_test keyharp_temporary_archive)
endif()

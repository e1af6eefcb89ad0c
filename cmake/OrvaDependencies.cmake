# JUCE comes from the tree that scripts/setup.sh installs; pass its prefix in
# CMAKE_PREFIX_PATH (the scripts do). Only this exact version is accepted.
find_package(JUCE 8.0.6 EXACT CONFIG REQUIRED)

# Debian's JUCE uses the system's codecs instead of bundled copies; png, jpeg
# and zlib come with its module targets, FLAC and Vorbis must be linked here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVA_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

add_library(orva_system_codecs INTERFACE)
target_link_libraries(orva_system_codecs INTERFACE PkgConfig::ORVA_CODECS)
add_library(orva::system_codecs ALIAS orva_system_codecs)

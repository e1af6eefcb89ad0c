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

# FFTW (single precision) as the engine behind juce::dsp::FFT: several times
# faster than JUCE's own fallback for the swell's 2048-point transforms. It is
# linked, not loaded at run time, so a build that has it always uses it.
option(ORVA_USE_FFTW "Use FFTW for juce::dsp::FFT" ON)
add_library(orva_fft_engine INTERFACE)
if(ORVA_USE_FFTW)
    pkg_check_modules(ORVA_FFTW REQUIRED IMPORTED_TARGET fftw3f)
    target_link_libraries(orva_fft_engine INTERFACE PkgConfig::ORVA_FFTW)
    target_compile_definitions(orva_fft_engine INTERFACE JUCE_DSP_USE_STATIC_FFTW=1)
endif()
add_library(orva::fft_engine ALIAS orva_fft_engine)

# JUCE, either installed (the tree scripts/setup.sh builds: pass its prefix in
# CMAKE_PREFIX_PATH, as the scripts do) or as a JUCE 8.0.x source tree given
# in ORVA_JUCE_SOURCE_DIR, such as JUCE's own release on Windows or macOS.
set(ORVA_JUCE_SOURCE_DIR "" CACHE PATH "A JUCE 8.0.x source tree to build with instead of an installed JUCE")
if(ORVA_JUCE_SOURCE_DIR)
    add_subdirectory("${ORVA_JUCE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
    get_directory_property(JUCE_VERSION DIRECTORY "${ORVA_JUCE_SOURCE_DIR}" DEFINITION JUCE_VERSION)
    if(NOT JUCE_VERSION VERSION_GREATER_EQUAL 8.0 OR JUCE_VERSION VERSION_GREATER_EQUAL 8.1)
        message(FATAL_ERROR "Orva builds with JUCE 8.0.x; ${ORVA_JUCE_SOURCE_DIR} holds JUCE ${JUCE_VERSION}")
    endif()
    message(STATUS "JUCE ${JUCE_VERSION}: the source tree ${ORVA_JUCE_SOURCE_DIR}")
else()
    find_package(JUCE 8.0.6 EXACT CONFIG REQUIRED)
    message(STATUS "JUCE ${JUCE_VERSION}: installed in ${JUCE_DIR}")
endif()

# JUCE's own release bundles FLAC and Ogg Vorbis; Debian's tree strips them
# and uses the system's libraries instead (png, jpeg and zlib come with its
# module targets), so FLAC and Vorbis are linked here where they are missing.
add_library(orva_system_codecs INTERFACE)
if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_audio_formats/codecs/flac")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(ORVA_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
    target_link_libraries(orva_system_codecs INTERFACE PkgConfig::ORVA_CODECS)
    message(STATUS "FLAC and Ogg Vorbis: the system's (this JUCE has no bundled copies)")
endif()
add_library(orva::system_codecs ALIAS orva_system_codecs)

# FFTW (single precision) as the engine behind juce::dsp::FFT where it is
# found: several times faster than JUCE's own engine for the swell's
# 2048-point transforms. It is linked, not loaded at run time, so a build
# that has it always uses it.
option(ORVA_USE_FFTW "Use FFTW for juce::dsp::FFT where it is found" ON)
add_library(orva_fft_engine INTERFACE)
if(ORVA_USE_FFTW)
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(ORVA_FFTW QUIET IMPORTED_TARGET fftw3f)
    endif()
endif()
if(ORVA_FFTW_FOUND)
    target_link_libraries(orva_fft_engine INTERFACE PkgConfig::ORVA_FFTW)
    target_compile_definitions(orva_fft_engine INTERFACE JUCE_DSP_USE_STATIC_FFTW=1)
    message(STATUS "FFT: FFTW ${ORVA_FFTW_VERSION}")
elseif(ORVA_USE_FFTW)
    message(STATUS "FFT: JUCE's own engine (FFTW's fftw3f was not found)")
else()
    message(STATUS "FFT: JUCE's own engine (ORVA_USE_FFTW is off)")
endif()
add_library(orva::fft_engine ALIAS orva_fft_engine)

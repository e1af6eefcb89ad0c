# Strict warnings for Orva's own sources only: JUCE's module sources are
# compiled into the same targets, and their warnings are not ours to fix.
set(ORVA_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wunused)

function(orva_target_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${ORVA_WARNING_FLAGS}")
endfunction()

# Lets a test, benchmark or tool link the plug-in's compiled shared code. The
# shared code links JUCE's modules privately (their sources are compiled into
# it once), so a consumer takes its include paths and definitions explicitly
# and links its objects, without compiling JUCE a second time.
function(orva_link_shared_code target)
    target_link_libraries(${target} PRIVATE Orva)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Orva,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Orva,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:Orva,COMPILE_OPTIONS>)
endfunction()

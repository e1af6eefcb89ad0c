# Strict warnings for Orva's own sources only: JUCE's module sources are
# compiled into the same targets, and their warnings are not ours to fix.
set(ORVA_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wunused)

function(orva_target_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${ORVA_WARNING_FLAGS}")
endfunction()

# JUCE's module targets carry their sources: every target that links a module
# compiles it again. Orva compiles each module once, where it chooses:
# orva_compile_juce_modules(target modules...) compiles the modules and every
# module they need into `target` and links them; once a module's sources have
# been taken this way, linking it anywhere else gives its headers, definitions
# and system libraries only.
function(orva_compile_juce_modules target)
    set(pending ${ARGN})
    set(visited)
    while(pending)
        list(POP_FRONT pending module)
        if(NOT TARGET ${module})
            continue()
        endif()
        get_target_property(aliased ${module} ALIASED_TARGET)
        if(aliased)
            set(module ${aliased})
        endif()
        if(module IN_LIST visited)
            continue()
        endif()
        list(APPEND visited ${module})

        get_property(taken GLOBAL PROPERTY ORVA_JUCE_SOURCES_${module} SET)
        if(NOT taken)
            get_target_property(sources ${module} INTERFACE_SOURCES)
            if(NOT sources)
                set(sources "")
            endif()
            set_property(GLOBAL PROPERTY ORVA_JUCE_SOURCES_${module} "${sources}")
            if(sources)
                set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
            endif()
        endif()
        get_property(sources GLOBAL PROPERTY ORVA_JUCE_SOURCES_${module})
        target_sources(${target} PRIVATE ${sources})

        get_target_property(dependencies ${module} INTERFACE_LINK_LIBRARIES)
        if(dependencies)
            list(APPEND pending ${dependencies})
        endif()
    endwhile()
    target_link_libraries(${target} PUBLIC ${ARGN})
endfunction()

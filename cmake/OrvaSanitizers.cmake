# Builds everything this project compiles with a sanitizer:
#   -DORVA_SANITIZER=address,undefined   AddressSanitizer (with LeakSanitizer)
#                                        and UndefinedBehaviorSanitizer
#   -DORVA_SANITIZER=thread              ThreadSanitizer
# The flags go on every target of the project, Orva's shared code and the JUCE
# module sources compiled into it included: ThreadSanitizer misses races, and
# AddressSanitizer overflows, in code that was built without it. Only system
# libraries (libstdc++, GoogleTest, FFTW, fontconfig...) stay uninstrumented.
#
# Include it right after project(), before any target exists, either from
# CMakeLists.txt or from the command line (scripts/sanitize.sh does):
#   -DCMAKE_PROJECT_INCLUDE=<repo>/cmake/OrvaSanitizers.cmake
# Configure as RelWithDebInfo: in Release, JUCE's recommended flags put -O3
# after the -O1 chosen here.
include_guard(GLOBAL)

set(ORVA_SANITIZER "" CACHE STRING
    "Sanitizers to build with: empty, address, undefined, address,undefined or thread")
set_property(CACHE ORVA_SANITIZER PROPERTY STRINGS "" address undefined "address,undefined" thread)

if(ORVA_SANITIZER STREQUAL "")
    return()
endif()

string(REPLACE "," ";" _orva_sanitizers "${ORVA_SANITIZER}")
foreach(_orva_sanitizer IN LISTS _orva_sanitizers)
    if(NOT _orva_sanitizer MATCHES "^(address|undefined|thread)$")
        message(FATAL_ERROR "ORVA_SANITIZER: unknown sanitizer '${_orva_sanitizer}' "
                            "(use address, undefined or thread)")
    endif()
endforeach()
if("thread" IN_LIST _orva_sanitizers AND NOT _orva_sanitizers STREQUAL "thread")
    message(FATAL_ERROR "ORVA_SANITIZER: thread cannot be combined with another sanitizer")
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang|GNU")
    message(FATAL_ERROR "ORVA_SANITIZER needs clang or gcc, not ${CMAKE_CXX_COMPILER_ID}")
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Release")
    message(WARNING "ORVA_SANITIZER in a Release build: JUCE adds -O3 after -O1; "
                    "configure with -DCMAKE_BUILD_TYPE=RelWithDebInfo")
endif()

# -O1 keeps the sanitized tests fast enough while the stacks stay readable;
# line tables are all a report's file:line needs, at a fraction of full -g's
# compile and link time.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(_orva_debug_info -gline-tables-only)
else()
    set(_orva_debug_info -g1)
endif()

add_compile_options(-fsanitize=${ORVA_SANITIZER} -O1 ${_orva_debug_info}
    -fno-omit-frame-pointer -fno-optimize-sibling-calls)
add_link_options(-fsanitize=${ORVA_SANITIZER})

# With the fuzzers, every target carries libFuzzer's coverage hooks, so the
# fuzzer and the tests share one compiled copy of the code; a program linked
# without -fsanitize=fuzzer runs as it would without them.
if(ORVA_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ORVA_BUILD_FUZZERS needs clang's libFuzzer")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# A report must end the program, not scroll past in a passing test's output.
if(NOT _orva_sanitizers STREQUAL "thread")
    add_compile_options(-fno-sanitize-recover=all)
endif()

# clang++ links its static ThreadSanitizer runtime's own operator new and
# delete whole into every C++ program, so a program that replaces them, as
# the tests' allocation counter does, fails to link. Linked in C mode, clang
# leaves that part out and the program's own operators stay in charge;
# malloc and free, which they call, are still intercepted.
if(_orva_sanitizers STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_link_options(--driver-mode=gcc)
    link_libraries(stdc++ m)
endif()

message(STATUS "Orva: building with -fsanitize=${ORVA_SANITIZER}")

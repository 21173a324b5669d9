# Locates JUCE 8 and adds it to the build.
#
# CORIEL_JUCE_DIR may point at any JUCE 8 source tree. Left empty, the tree is
# taken from Debian's juce source package (on macOS, JUCE's own git repository)
# by scripts/fetch-juce.sh, which caches it outside the repository (nothing of
# JUCE is ever committed here).

set(CORIEL_JUCE_DIR "" CACHE PATH "A JUCE 8 source tree; empty fetches the JUCE release scripts/common.sh names")

# A tree the script fetched is asked for again at every configure, so that a
# build folder made before a change to our patches (scripts/juce-patches)
# compiles the tree that carries them.
if(NOT CORIEL_JUCE_DIR OR CORIEL_JUCE_DIR STREQUAL CORIEL_JUCE_FETCHED)
    execute_process(
        COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-juce.sh"
        OUTPUT_VARIABLE fetched_juce
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE fetch_result)
    if(NOT fetch_result EQUAL 0 OR NOT EXISTS "${fetched_juce}/CMakeLists.txt")
        message(FATAL_ERROR "Could not obtain JUCE; run scripts/setup.sh or set CORIEL_JUCE_DIR")
    endif()
    set(CORIEL_JUCE_DIR "${fetched_juce}" CACHE PATH "A JUCE 8 source tree" FORCE)
    set(CORIEL_JUCE_FETCHED "${fetched_juce}" CACHE INTERNAL "The tree scripts/fetch-juce.sh made")
    file(GLOB juce_patches "${PROJECT_SOURCE_DIR}/scripts/juce-patches/*.patch")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${juce_patches})
endif()

if(NOT EXISTS "${CORIEL_JUCE_DIR}/modules/juce_audio_processors")
    message(FATAL_ERROR "CORIEL_JUCE_DIR (${CORIEL_JUCE_DIR}) is not a JUCE source tree")
endif()

# The framework builds its helper tool, juceaide, in a CMake run of its own
# that takes its compilers from CC and CXX, which CMake has set to this build's.
# A build may name others for it: the sanitizer presets name cc and c++, the
# names the native build's compilers go by (the compiler cache tells compilers
# apart by name too). The tool is the same program whichever compiler makes
# it, and the compiler cache then has it from the native build.
set(CORIEL_JUCEAIDE_C_COMPILER "" CACHE STRING "The C compiler the framework's helper tool is built with; empty: this build's")
set(CORIEL_JUCEAIDE_CXX_COMPILER "" CACHE STRING "The C++ compiler the framework's helper tool is built with; empty: this build's")
set(build_c_compiler "$ENV{CC}")
set(build_cxx_compiler "$ENV{CXX}")
if(CORIEL_JUCEAIDE_C_COMPILER)
    set(ENV{CC} "${CORIEL_JUCEAIDE_C_COMPILER}")
endif()
if(CORIEL_JUCEAIDE_CXX_COMPILER)
    set(ENV{CXX} "${CORIEL_JUCEAIDE_CXX_COMPILER}")
endif()
add_subdirectory("${CORIEL_JUCE_DIR}" juce EXCLUDE_FROM_ALL)
set(ENV{CC} "${build_c_compiler}")
set(ENV{CXX} "${build_cxx_compiler}")

# The VST3 SDK headers that ship inside JUCE, for tests that talk to the
# bundle's factory without any JUCE in between.
set(CORIEL_VST3_SDK_DIR "${CORIEL_JUCE_DIR}/modules/juce_audio_processors/format_types/VST3_SDK")

# The portable x86_64 Linux build (cmake/toolchains/debian11.cmake).
set(CORIEL_PORTABLE_TRIPLET x86_64-linux-gnu)
set(CORIEL_PORTABLE_COMPILER_PREFIX "")
include("${CMAKE_CURRENT_LIST_DIR}/debian11.cmake")
# The build's own programs run here as they are (the VST3's moduleinfo.json,
# the presets): the machine runs what Debian 11 runs. CMake names a program
# of the build by its path in a step only where an emulator is set, so one
# that changes nothing is.
set(CMAKE_CROSSCOMPILING_EMULATOR env)

# The portable 64-bit Arm Linux build (cmake/toolchains/debian11.cmake), by
# the root's cross compiler against the root's arm64 libraries. Its programs
# run under qemu's user-mode emulator, with the root's arm64 loader and
# libraries (the build's own steps: the VST3's moduleinfo.json, the presets;
# and the tests). qemu looks for each path in the root first and on this
# machine second, and Debian 11 keeps its libraries in /lib and /usr/lib
# apart (no merged /usr), so a library of the root's /usr/lib would be taken
# from this machine's /lib, merged with its /usr/lib: the loader is told the
# root's folders by their paths here, which are this machine's own.
set(CORIEL_PORTABLE_TRIPLET aarch64-linux-gnu)
set(CORIEL_PORTABLE_COMPILER_PREFIX aarch64-linux-gnu-)
include("${CMAKE_CURRENT_LIST_DIR}/debian11.cmake")
set(CMAKE_CROSSCOMPILING_EMULATOR timeout --kill-after=10 1200 qemu-aarch64 -L "${coriel_debian11_root}"
    -E "LD_LIBRARY_PATH=${coriel_debian11_root}/lib/aarch64-linux-gnu:${coriel_debian11_root}/usr/lib/aarch64-linux-gnu")

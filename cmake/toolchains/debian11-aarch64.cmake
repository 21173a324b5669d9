# The portable 64-bit Arm Linux build (cmake/toolchains/debian11.cmake), by
# the root's cross compiler against the root's arm64 libraries. Its programs
# run under qemu's user-mode emulator, with the root's arm64 loader and
# libraries (the build's own steps: the VST3's moduleinfo.json, the presets).
set(CORIEL_PORTABLE_TRIPLET aarch64-linux-gnu)
set(CORIEL_PORTABLE_COMPILER_PREFIX aarch64-linux-gnu-)
include("${CMAKE_CURRENT_LIST_DIR}/debian11.cmake")
set(CMAKE_CROSSCOMPILING_EMULATOR timeout --kill-after=10 1200 qemu-aarch64 -L "${coriel_debian11_root}")

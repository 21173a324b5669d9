# Cross-builds for 64-bit Arm Linux with Debian's cross compilers, against the
# arm64 copies of the system libraries that multiarch installs beside the
# machine's own (scripts/setup.sh --arm64). The framework's helper tool,
# juceaide, is still built for the machine itself: the framework configures it
# apart, with the host's compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Programs built here run under qemu's user-mode emulator: the build's own
# steps (the bundle's moduleinfo.json) and every test. "-L /" makes the
# emulated loader the multiarch one in /lib, so each program sees one C library
# (with the cross tool chain's copy beside it, threaded programs spin for
# ever); the time limit ends any run that hangs all the same, with SIGKILL, as
# a spinning emulator ignores SIGTERM.
set(CMAKE_CROSSCOMPILING_EMULATOR timeout --kill-after=10 1200 qemu-aarch64 -L /)

# Libraries, headers and pkg-config files of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH / /usr/aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Portable Linux builds: compiled and linked against a Debian 11 root
# (scripts/debian-root.sh debian11), by that root's own GCC 10 run inside it
# (debian11/run-in-root.sh), so that a module needs no C library newer than
# Debian 11's (glibc 2.31): the symbol versions a program needs are those of
# the libraries it was linked against, and the C++ library linked into it
# was built against that same C library. This machine's compiler with the
# root as its sysroot would not do: its own libstdc++.a, built against
# Debian 12's C library, refers to symbols glibc 2.31 lacks.
#
# Included by the tool-chain file of each architecture, which sets
# CORIEL_PORTABLE_TRIPLET and CORIEL_PORTABLE_COMPILER_PREFIX.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${CORIEL_PORTABLE_TRIPLET}")
set(CMAKE_LIBRARY_ARCHITECTURE "${CORIEL_PORTABLE_TRIPLET}")

get_filename_component(coriel_repo "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
execute_process(COMMAND bash "${coriel_repo}/scripts/debian-root.sh" debian11 prepare
    OUTPUT_VARIABLE coriel_debian11_root OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_SYSROOT "${coriel_debian11_root}")

set(CMAKE_C_COMPILER "${CMAKE_CURRENT_LIST_DIR}/debian11/${CORIEL_PORTABLE_COMPILER_PREFIX}gcc")
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/debian11/${CORIEL_PORTABLE_COMPILER_PREFIX}g++")
# The compiler cache tells the root's compilers apart by their own programs
# (the compiler proper and the assembler), not by the wrapper script, whose
# date is a checkout's: a root made again with the same compilers keeps its
# objects.
file(GLOB coriel_compiler_programs "${coriel_debian11_root}/usr/lib/gcc*/${CORIEL_PORTABLE_TRIPLET}/*/cc1*"
     "${coriel_debian11_root}/usr/bin/${CORIEL_PORTABLE_TRIPLET}-as")
set(coriel_compiler_identity "")
foreach(program IN LISTS coriel_compiler_programs)
    file(SHA256 "${program}" program_hash)
    string(APPEND coriel_compiler_identity "${program_hash}")
endforeach()
string(SHA256 coriel_compiler_identity "${coriel_compiler_identity}")
find_program(coriel_ccache ccache)
if(coriel_ccache)
    foreach(language C CXX)
        set(CMAKE_${language}_COMPILER_LAUNCHER env "CCACHE_COMPILERCHECK=string:debian11-${coriel_compiler_identity}" "${coriel_ccache}")
    endforeach()
endif()

# The C++ runtime inside each module and program: nothing of the system's
# C++ library, whose version a user's system may not have.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
endforeach()

# Libraries, headers and pkg-config files of the root only; programs of this machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The root's own pkg-config, run inside it as its compilers are: it names the
# root's headers and libraries by their paths there, as the compilers see
# them (and CMake finds the libraries under the sysroot). Not through the
# environment, which the framework's helper tool, built for this machine,
# would inherit. Its search path is the architecture's (the framework clears
# it for its helper tool).
set(PKG_CONFIG_EXECUTABLE "${CMAKE_CURRENT_LIST_DIR}/debian11/pkg-config" CACHE FILEPATH "The root's pkg-config")
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${CORIEL_PORTABLE_TRIPLET}/pkgconfig:/usr/share/pkgconfig")

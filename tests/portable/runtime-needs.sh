#!/usr/bin/env bash
# What a portable build's modules and coriel-render need of the system they
# run on, read from each file as the dynamic loader reads it (readelf, for
# either architecture): the libraries it names (NEEDED), the symbol versions
# it needs of them, and the symbols it exports. Each must stay within what
# every Linux system with glibc 2.31 or later has:
#   - no GLIBC_ version above 2.31 (Debian 11, Ubuntu 20.04);
#   - no GLIBCXX_, CXXABI_ or GCC_ version at all: the C++ runtime and GCC's
#     support library are linked into the file, so no system's libstdc++ or
#     libgcc_s is asked for;
#   - only the libraries of the allow-list below;
#   - a module exports its format's entry points and nothing else (a host
#     that loads two plug-ins built on the same framework must not have one
#     module's symbols bound to the other's), coriel-render nothing but what
#     every program's table holds: GNU ld's marks of its sections' ends (on
#     aarch64 under four more names), the start-up code's _IO_stdin_used and
#     the C library's standard streams, copied into the program.
# Every finding is printed, with the file it is in.
#
# runtime-needs.sh KIND FILE [KIND FILE...], KIND one of vst3, lv2, tool.
set -uo pipefail

glibc_floor=2.31

# The allow-list. Every file: the C library's own parts, each with its
# versioned symbols (held to the floor above) and the same names on every
# glibc system, and the loader of the architecture. The modules add the
# framework's font stack, FreeType and Fontconfig, which every desktop's
# toolkits link (under these names since 2006 and 2005), zlib, whose name
# has not changed since 1995, and libpng 1.6, named libpng16.so.16 on every
# distribution since 2013 and linked by FreeType itself on most (libjpeg,
# whose name does differ, is linked into the modules: CMakeLists.txt).
# coriel-render adds the libraries of what it does: Xlib (the editor's
# picture, on every X11 or XWayland desktop), lilv and its RDF libraries
# (hosting LV2 is what every LV2 host on Linux links them for; Debian ships
# no static copies to link instead) and soxr (resampling).
system_libraries="libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 ld-linux-x86-64.so.2 ld-linux-aarch64.so.1"
module_libraries="$system_libraries libfreetype.so.6 libfontconfig.so.1 libz.so.1 libpng16.so.16"
tool_libraries="$module_libraries libX11.so.6 liblilv-0.so.0 libserd-0.so.0 libsord-0.so.0 libsratom-0.so.0 libsoxr.so.0"

# The exports allowed of each kind (cmake/vst3-exports.map, cmake/lv2-exports.map).
vst3_exports="GetPluginFactory ModuleEntry ModuleExit"
lv2_exports="lv2_descriptor lv2ui_descriptor"
tool_exports="_IO_stdin_used __bss_start _edata _end __bss_start__ __bss_end__ _bss_end__ __end__ stdin stdout stderr"

findings=0
finding() {
    echo "  NO: $1"
    findings=$((findings + 1))
}

# in_list WORD LIST: whether WORD is one of LIST's words.
in_list() {
    case " $2 " in *" $1 "*) return 0 ;; esac
    return 1
}

check_file() {
    local kind="$1" file="$2" allowed exports library version symbol
    case "$kind" in
        vst3) allowed="$module_libraries"; exports="$vst3_exports" ;;
        lv2)  allowed="$module_libraries"; exports="$lv2_exports" ;;
        tool) allowed="$tool_libraries"; exports="$tool_exports" ;;
        *)    echo "runtime-needs: unknown kind $kind (vst3, lv2, tool)"; exit 2 ;;
    esac
    echo "$kind: $file"
    [ -f "$file" ] || { finding "no such file"; return; }
    readelf -h "$file" >/dev/null 2>&1 || { finding "not an ELF file"; return; }

    local needed
    needed="$(readelf -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
    echo "  needs: $(echo "$needed" | paste -sd ' ')"
    for library in $needed; do
        in_list "$library" "$allowed" || finding "needs $library, which is not on the allow-list"
    done

    # The version needs section: each version a library must define.
    local versions highest=""
    versions="$(readelf -VW "$file" | sed -n 's/.*Name: \([A-Z]*_[0-9][0-9.]*\) .*/\1/p' | sort -u)"
    for version in $versions; do
        case "$version" in
            GLIBC_*)
                [ "$(printf '%s\n' "${version#GLIBC_}" "$glibc_floor" | sort -V | tail -n 1)" = "$glibc_floor" ] \
                    || finding "needs $version, above glibc $glibc_floor ($(symbols_of "$file" "$version"))"
                highest="$(printf '%s\n' "$highest" "${version#GLIBC_}" | sort -V | tail -n 1)" ;;
        esac
    done
    # The C++ runtime's and GCC's support library's versions: one finding
    # each, with the highest version needed.
    local family family_versions
    for family in GLIBCXX CXXABI GCC; do
        family_versions="$(echo "$versions" | grep "^${family}_" | sort -V || true)"
        [ -z "$family_versions" ] || finding "needs $(echo "$family_versions" | wc -l) versions $family of the system's C++ runtime, up to $(echo "$family_versions" | tail -n 1) ($(symbols_of "$file" "$(echo "$family_versions" | tail -n 1)"))"
    done
    echo "  highest glibc version: ${highest:-none}"

    # Defined dynamic symbols, global or weak: what the file exports.
    local exported
    exported="$(readelf --dyn-syms -W "$file" | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") { sub(/@.*/, "", $8); print $8 }' | sort -u)"
    echo "  exports: $(echo "$exported" | head -n 5 | paste -sd ' ')$([ "$(echo "$exported" | wc -l)" -le 5 ] || echo " ... ($(echo "$exported" | wc -l) in all)")"
    for symbol in $exported; do
        in_list "$symbol" "$exports" || finding "exports $symbol"
    done
}

# symbols_of FILE VERSION: the first few symbols FILE needs at VERSION.
symbols_of() {
    readelf --dyn-syms -W "$1" | awk -v v="@$2" '$7 == "UND" && index($8, v) { sub(/@.*/, "", $8); print $8 }' \
        | sort -u | head -n 4 | paste -sd ' '
}

if [ $# -lt 2 ] || [ $(($# % 2)) -ne 0 ]; then
    echo "usage: $0 KIND FILE [KIND FILE...]"
    exit 2
fi
while [ $# -gt 0 ]; do
    check_file "$1" "$2"
    shift 2
done
echo "runtime-needs: $findings finding(s)"
[ "$findings" -eq 0 ]

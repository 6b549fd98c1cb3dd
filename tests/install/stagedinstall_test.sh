#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR, prefix /usr, as the Debian
# package does) and checks that it holds every file a Linux desktop and another
# program's build look for; then builds a small program against the staged
# corvelTClib header and pkg-config file alone and runs it against the staged
# library.
# Usage: stagedinstall_test.sh CMAKE BUILD SOURCE CLIENT BINDIR LIBDIR INCLUDEDIR DATADIR VERSION CXX [CXXFLAGS...]
set -uo pipefail
cmake=$1 build=$2 source=$3 client=$4 bindir=$5 libdir=$6 includedir=$7 datadir=$8 version=$9 cxx=${10}
shift 10

stage=$(mktemp -d "${TMPDIR:-/tmp}/vexa4-staged.XXXXXX")
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! DESTDIR="$stage/root" "$cmake" --install "$build" --prefix /usr >"$stage/install.log" 2>&1; then
    cat "$stage/install.log" >&2
    fail "cmake --install failed"
fi
usr=$stage/root/usr
mkdir -p "$stage/root"

# Everything under the prefix: a destination written as an absolute path would
# escape a --prefix install into the system's own folders.
outside=$(cd "$stage/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

# A run path entry that is empty or relative makes the loader look for
# libraries in the working directory of whoever starts the program.
run_path_searches_cwd() {
    readelf -d "$1" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p' | tr ':' '\n' |
        grep -qvE '^(/|\$ORIGIN|\$\{ORIGIN\})'
}
run_path_searches_cwd "$build/Vexa4" && fail "the build tree's program looks for libraries in the working directory"

# The program, on the path, started from there without the build tree.
program=$usr/$bindir/Vexa4
if [ -x "$program" ] && [ -f "$program" ]; then
    if readelf -d "$program" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        fail "the installed program's run path points into the build tree"
    fi
    run_path_searches_cwd "$program" && fail "the installed program looks for libraries in the working directory"
    missing=$(env -u LD_LIBRARY_PATH ldd "$program" | grep 'not found')
    [ -z "$missing" ] || fail "the installed program misses libraries: $missing"
else
    fail "no program at $bindir/Vexa4"
fi

# The shared library, versioned: the real file, the run-time name it carries
# (its SONAME) and the link-time name, all the same library.
major=${version%%.*}
lib=$usr/$libdir/libcorvelTClib.so
[ -f "$lib.$version" ] && [ ! -L "$lib.$version" ] || fail "no library file $libdir/libcorvelTClib.so.$version"
for name in "$lib.$major" "$lib"; do
    [ -L "$name" ] && [ "$(readlink -f "$name")" = "$(readlink -f "$lib.$version")" ] ||
        fail "${name#"$usr/"} is not a link to libcorvelTClib.so.$version"
done
soname=$(readelf -d "$lib.$version" 2>/dev/null | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libcorvelTClib.so.$major" ] || fail "the library's SONAME is '$soname', not libcorvelTClib.so.$major"

headers=$usr/$includedir/corvelTClib
for header in corveltemperaturecontrolinterface.h corveltclibexport.h; do
    [ -f "$headers/$header" ] || fail "no header $includedir/corvelTClib/$header"
done
pcdir=$usr/$libdir/pkgconfig
[ -f "$pcdir/corvelTClib.pc" ] || fail "no pkg-config file $libdir/pkgconfig/corvelTClib.pc"

rule=$usr/lib/udev/rules.d/60-vexa4-ftdi.rules
cmp -s "$rule" "$source/scripts/60-vexa4-ftdi.rules" || fail "no udev rule at lib/udev/rules.d/60-vexa4-ftdi.rules"

# The desktop entry starts the installed program and shows an installed icon.
entries=("$usr/$datadir"/applications/*.desktop)
if [ -f "${entries[0]}" ]; then
    for entry in "${entries[@]}"; do
        exec_line=$(sed -n 's/^Exec=//p' "$entry")
        icon=$(sed -n 's/^Icon=//p' "$entry")
        [ -x "$usr/$bindir/${exec_line%% *}" ] || fail "${entry##*/} starts '$exec_line', not an installed program"
        icons=$(find "$usr/$datadir/icons/hicolor" -path "*/apps/$icon.*" \( -name '*.svg' -o -name '*.png' \) 2>/dev/null)
        [ -n "$icon" ] && [ -n "$icons" ] || fail "${entry##*/} shows icon '$icon', not one in the hicolor theme"
        grep -q '^Type=Application$' "$entry" || fail "${entry##*/} is not an application entry"
    done
else
    fail "no desktop entry in $datadir/applications"
fi

# Another program, built with nothing of the source tree: only the staged
# header and pkg-config file, run against the staged library alone.
if [ -f "$pcdir/corvelTClib.pc" ]; then
    cp "$client" "$stage/client.cpp"
    if flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs corvelTClib); then
        case $flags in *"$source"* | *"$build"*) fail "the pkg-config file points into the tree: $flags" ;; esac
        # shellcheck disable=SC2086 # the flags are words
        if (cd "$stage" && "$cxx" "$@" -std=c++17 client.cpp $flags -o client); then
            loaded=$(LD_LIBRARY_PATH=$usr/$libdir ldd "$stage/client" | grep libcorvelTClib)
            case $loaded in *"$usr/$libdir/"*) ;; *) fail "the client does not load the staged library: $loaded" ;; esac
            LD_LIBRARY_PATH=$usr/$libdir "$stage/client" || fail "the client failed against the staged library"
        else
            fail "the client does not build against the staged header and pkg-config file"
        fi
    else
        fail "pkg-config does not read the staged corvelTClib.pc"
    fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "staged install: every file in place, the client built and ran"

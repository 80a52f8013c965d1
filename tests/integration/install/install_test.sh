#!/usr/bin/env bash
# Usage: install_test.sh BUILD SOURCE CC [SANITIZER-FLAGS]
# Installs BUILD into a temporary prefix, checks the installed tree, builds the C examples
# against it with pkg-config and with find_package, and runs one against the installed vksim.
set -euo pipefail
build=$1 src=$2 cc=$3 san=${4:-}
tmp=$(mktemp -d)
sim=
cleanup() { [ -n "$sim" ] && kill "$sim" 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install failed"; }

# The library with its SONAME links, found wherever the libdir is.
lib=$(find "$prefix" -name 'libVKPC2.so' -type l | head -1)
[ -n "$lib" ] || fail "no libVKPC2.so link"
libdir=$(dirname "$lib")
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libVKPC2.so.1 ] || fail "SONAME is '$soname'"
[ "$(readlink "$libdir/libVKPC2.so")" = libVKPC2.so.1 ] || fail "libVKPC2.so does not point at the SONAME"
[ -L "$libdir/libVKPC2.so.1" ] && [ -f "$(readlink -f "$libdir/libVKPC2.so.1")" ] || fail "libVKPC2.so.1 is no link to the library"
for f in include/vkpc2-1/VKRemote.h include/vkpc2-1/VKPC.h include/vkpc2-1/VK_new_common_header.h \
         lib/udev/rules.d/60-vkpc2-usb.rules share/man/man1/vkctl.1 share/man/man1/vksim.1 bin/vkctl bin/vksim; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
[ -f "$libdir/pkgconfig/vkpc2.pc" ] || fail "no vkpc2.pc"
[ -f "$libdir/cmake/VKPC2/VKPC2Config.cmake" ] || fail "no CMake package"
grep -q '^\.TH "*vkctl"* "*1"*' "$prefix/share/man/man1/vkctl.1" || fail "vkctl.1 is no man page"
# Nothing of the build tree may be needed: move the prefix before using it.
mv "$prefix" "$tmp/moved"
prefix=$tmp/moved
libdir=${libdir/$tmp\/prefix/$prefix}

# 1. pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
cflags=$(pkg-config --cflags vkpc2)
libs=$(pkg-config --libs vkpc2)
[ "$(pkg-config --modversion vkpc2)" = "$(sed -n 's/^project(libVKPC2 VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")" ] \
  || fail "pkg-config version differs from the project's"
mkdir "$tmp/pc"
for ex in "$src"/examples/*.c; do
  name=$(basename "$ex" .c)
  # shellcheck disable=SC2086
  "$cc" -std=gnu11 -Wall -Werror $san $cflags -o "$tmp/pc/$name" "$ex" $libs -Wl,-rpath,"$(pkg-config --variable=libdir vkpc2)" \
    || fail "example $name does not build with pkg-config"
done

# The README's build line, as written there, for one example.
readme=$(grep -m1 '^cc app.c \$(pkg-config' "$src/README.md") || fail "README has no pkg-config build line"
mkdir "$tmp/readme"
cp "$src/examples/api_version.c" "$tmp/readme/app.c"
(cd "$tmp/readme" && CC=$cc SAN=$san bash -c "${readme/#cc /\$CC \$SAN } -Wl,-rpath,$(pkg-config --variable=libdir vkpc2) -o app") \
  || fail "the README's build line fails: $readme"
"$tmp/readme/app" >/dev/null || fail "the program built by the README's line does not run"

# 2. find_package in a project of its own.
cmake -S "$src/tests/integration/install/consumer" -B "$tmp/cm" -DCMAKE_PREFIX_PATH="$prefix" \
      -DEXAMPLES_DIR="$src/examples" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$san" >"$tmp/cm.log" 2>&1 \
  || { cat "$tmp/cm.log"; fail "find_package(VKPC2) failed"; }
cmake --build "$tmp/cm" >"$tmp/cmb.log" 2>&1 || { cat "$tmp/cmb.log"; fail "examples do not build with find_package"; }

# 3. One example of each build against the installed simulator.
"$prefix/bin/vksim" --port 0 >"$tmp/sim.out" &
sim=$!
for _ in $(seq 100); do grep -q listening "$tmp/sim.out" && break; sleep 0.05; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/sim.out")
[ -n "$port" ] || fail "vksim did not start"
for prog in "$tmp/pc/remote_connect" "$tmp/cm/remote_connect"; do
  out=$(timeout 60 "$prog" "127.0.0.1:$port") || fail "$prog failed against the simulator"
  grep -q 'VK-KAPPA1' <<<"$out" || fail "$prog did not print the model: $out"
done
out=$(timeout 60 "$prefix/bin/vkctl" -d "tcp:127.0.0.1:$port" info) || fail "installed vkctl failed"
grep -q '^model *VK-KAPPA1' <<<"$out" || fail "installed vkctl printed: $out"
# The Python binding from the installed tree finds the library installed beside it by itself.
if [ -z "$san" ]; then
  out=$(cd "$tmp" && env -u VKPC2_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$prefix/lib/python3/dist-packages" \
        timeout 60 python3 "$src/python/examples/show_analyzer.py" "127.0.0.1:$port" "$tmp/screen.bmp") \
    || fail "the installed Python package failed: $out"
  grep -q 'VK-KAPPA1' <<<"$out" || fail "the installed Python package printed: $out"
  [ -f "$prefix/lib/python3/dist-packages/vkpc/remote.py" ] || fail "vkpc not installed"
fi
echo "install test: passed"

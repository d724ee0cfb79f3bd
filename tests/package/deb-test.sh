#!/usr/bin/env bash
# The Debian package as a distribution uses it: cpack -G DEB builds it from the build tree; its
# contents are where Debian and Qt expect them; installed into a scratch root with dpkg --root it
# runs without a display (the listing of the demo database to PDF), a C host built against its
# header and pkg-config file loads its module, a CMake project finds it; purged, it leaves nothing.
#   deb-test.sh BUILD_DIR CHOST_SOURCE LIBDIR   (LIBDIR as CMAKE_INSTALL_LIBDIR: lib/<triplet>)
set -euo pipefail
build=$(cd "$1" && pwd)
chost_c=$(realpath "$2")
libdir=$3
work=$(mktemp -d /tmp/vorlix-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb-test: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/out/vorlix_*.deb)

# What it holds, file by file: private libraries in their own folder, nothing in the public one.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
sed "s|@LIBDIR@|$libdir|" >"$work/expected" <<'LIST'
./etc/xdg/vorlix/servers.conf
./usr/bin/vorlix
./usr/include/vorlix/zozedade.h
./usr/@LIBDIR@/cmake/VorlixZOzEdade/VorlixZOzEdadeConfig.cmake
./usr/@LIBDIR@/cmake/VorlixZOzEdade/VorlixZOzEdadeConfigVersion.cmake
./usr/@LIBDIR@/pkgconfig/vorlix-zozedade.pc
./usr/@LIBDIR@/vorlix/libVNmMovtoSrv.so
./usr/@LIBDIR@/vorlix/libVorlixBase.so
./usr/@LIBDIR@/vorlix/libVorlixCtl.so
./usr/@LIBDIR@/vorlix/libZOzEdade.so
./usr/@LIBDIR@/vorlix/libvxlpg.so
./usr/@LIBDIR@/vorlix/libvxlplatform.so
./usr/@LIBDIR@/vorlix/libvxlreport.so
./usr/@LIBDIR@/vorlix/libvxlsql.so
./usr/@LIBDIR@/vorlix/libvxlwidgets.so
./usr/share/applications/vorlix.desktop
./usr/share/doc/vorlix/changelog.gz
./usr/share/doc/vorlix/copyright
./usr/share/icons/hicolor/scalable/apps/vorlix.svg
./usr/share/man/man1/vorlix.1.gz
./usr/share/vorlix/reports/frxRNmMovto.json
./usr/share/vorlix/sql/access_postgresql.sql
./usr/share/vorlix/sql/demo.sql
./usr/share/vorlix/sql/schema.sql
LIST
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the list"
[ "$(dpkg-deb -f "$deb" Package)" = vorlix ] || fail "the package is not named vorlix"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6sql6-sqlite libqt6sql6-psql libpq5 libxlsxwriter; do
  [[ "$depends" == *"$d"* ]] || fail "Depends lacks $d: $depends"
done
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = /etc/xdg/vorlix/servers.conf ] ||
  fail "the registry entry is not a conffile"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" 2>/dev/null || fail "lintian found errors"
else
  echo "deb-test: lintian is not installed; its checks are left out"
fi

# Installed into a scratch root: dpkg's own database there, no dependencies (they are this
# machine's), no maintainer scripts to run.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# Not root, dpkg cannot give the files to root: fakeroot lets it believe it did.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
dpkg_root() {
  "${as_root[@]}" dpkg --root="$root" --force-not-root --force-depends --log=/dev/null "$@"
}
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
dpkg_root -s vorlix | grep -q '^Status: install ok installed' || fail "dpkg does not list vorlix"

# As a cron job runs it: no display, no Qt platform, nothing of ours in the environment.
quiet=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run")
mkdir -p "$work/home" "$work/run" && chmod 700 "$work/run"
"${quiet[@]}" "$root/usr/bin/vorlix" --database "$work/x.db" --report "$work/x.pdf" \
  >"$work/run.out" 2>"$work/run.err" || { cat "$work/run.err" >&2; fail "vorlix --report failed"; }
[ -s "$work/run.err" ] && { cat "$work/run.err" >&2; fail "vorlix wrote to its error stream"; }
grep -q "listado guardado en $work/x.pdf" "$work/run.out" || fail "vorlix did not say where"
pdftotext -enc UTF-8 "$work/x.pdf" "$work/x.txt"
grep -q "Nómina Andina de Servicios S.A." "$work/x.txt" ||
  fail "the listing lacks the company: $(head -c 300 "$work/x.txt")"
gzip -dc "$root/usr/share/man/man1/vorlix.1.gz" >"$work/vorlix.1"
grep -q 'init\\-database' "$work/vorlix.1" || fail "the manual page lacks --init-database"

# A host author's C program, built against the installed header with pkg-config, loads the
# installed module; the registry names /usr/<libdir>/vorlix, where nothing is, and the server beside
# the module serves.
cflags=$(PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root/usr/$libdir/pkgconfig" \
  pkg-config --cflags vorlix-zozedade)
cc -std=c11 $cflags -o "$work/chost" "$chost_c" -ldl || fail "the C host does not build"
if [ -e "/usr/$libdir/vorlix/libVNmMovtoSrv.so" ]; then
  echo "deb-test: vorlix is installed on this machine; its server may serve the scratch root"
fi
out=$("${quiet[@]}" QT_QPA_PLATFORM=offscreen XDG_CONFIG_DIRS="$root/etc/xdg" \
  XDG_CONFIG_HOME="$work/home/config" "$work/chost" "$root/usr/$libdir/vorlix/libZOzEdade.so" \
  "$work/x.db" ok) || fail "the C host failed: $out"
[ "$out" = $'load 1 ok\nload 2 ok' ] || fail "the C host said: $out"

# A CMake project finds the package and its header.
mkdir -p "$work/cm"
cat >"$work/cm/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.21)
project(host LANGUAGES C)
find_package(VorlixZOzEdade 1.0 REQUIRED)
add_executable(chost $chost_c)
target_link_libraries(chost PRIVATE Vorlix::ZOzEdadeHeaders \${CMAKE_DL_LIBS})
file(WRITE \${CMAKE_BINARY_DIR}/module.txt "\${VorlixZOzEdade_MODULE}")
CM
cmake -S "$work/cm" -B "$work/cm/build" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/cm.log" 2>&1 &&
  cmake --build "$work/cm/build" >>"$work/cm.log" 2>&1 || { cat "$work/cm.log" >&2; fail "find_package"; }
[ "$(cat "$work/cm/build/module.txt")" = "$root/usr/$libdir/vorlix/libZOzEdade.so" ] ||
  fail "the CMake package names $(cat "$work/cm/build/module.txt")"

# Purged, nothing of it stays.
dpkg_root -P vorlix >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -P failed"; }
left=$(cd "$root" && find . -path ./var -prune -o ! -type d -print)
[ -z "$left" ] || fail "purging left: $left"
echo "deb-test: $(basename "$deb") builds, installs, runs without a display and goes"

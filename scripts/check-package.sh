#!/usr/bin/env bash
# Checks the Debian package as a photographer's machine takes it: its files and fields,
# lintian, the programs' hardening, the manual pages under groff's warnings; then installs it
# with apt-get, runs both programs from /usr/bin without a display, finds the manual page,
# asks the MIME database about raw files, and removes it again, leaving nothing behind. Needs
# root (CI runs as root); the real camera files come from LUMIVAR_SAMPLES (default
# ../shared/samples).
# Usage: scripts/check-package.sh lumivar_<version>_<architecture>.deb
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PACKAGE.deb" >&2; exit 2; }
deb=$(realpath "$1")
cd "$(dirname "$0")/.."
SAMPLES=$(realpath -m "${LUMIVAR_SAMPLES:-../shared/samples}")
fail() { echo "check-package: $*" >&2; exit 1; }
# It installs the package and removes it again: a lumivar already installed is not its own.
! dpkg-query -W -f='${Status}' lumivar 2>/dev/null | grep -q "install ok installed" ||
  fail "lumivar is installed already; remove it first (sudo apt remove lumivar)"
work=$(mktemp -d)
installed=""
cleanup() {
  # A failed check must not leave the package on the machine.
  [ -n "$installed" ] && apt-get remove -y lumivar >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n 's/^project(Lumivar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(basename "$deb")" = "lumivar_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "$(basename "$deb") is not named for version $version"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# dpkg-shlibdeps's list names the libraries' packages, Qt's among them.
grep -q 'libqt6widgets6' <<<"$depends" || fail "the dependencies were not found by dpkg-shlibdeps"

# Every file where Debian expects it, owned by root, programs 0755 and the rest 0644.
cat >"$work/expected" <<'EOF'
-rw-r--r-- ./usr/share/applications/lumivar.desktop
-rw-r--r-- ./usr/share/doc/lumivar/changelog.gz
-rw-r--r-- ./usr/share/doc/lumivar/copyright
-rw-r--r-- ./usr/share/doc/lumivar/quick-reference.html
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/lumivar.svg
-rw-r--r-- ./usr/share/man/man1/lumivar-decode.1.gz
-rw-r--r-- ./usr/share/man/man1/lumivar.1.gz
-rwxr-xr-x ./usr/bin/lumivar
-rwxr-xr-x ./usr/bin/lumivar-decode
EOF
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | sort >"$work/files"
diff -u "$work/expected" "$work/files" || fail "the package does not hold the expected files"
dpkg-deb -c "$deb" | awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' | grep . &&
  fail "folders must be drwxr-xr-x and everything root's"

# Errors fail; the warnings stay in the log.
lintian --fail-on error "$deb"

# The manual pages as lintian's and man's own check reads them: no groff warning.
dpkg-deb -x "$deb" "$work/root"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$work/groff"
  [ ! -s "$work/groff" ] || { cat "$work/groff" >&2; fail "groff warns about $(basename "$page")"; }
done

# Both programs hardened as Debian's own are: position-independent, full RELRO, the stack
# protector and fortified libc calls.
for program in lumivar lumivar-decode; do
  elf="$work/root/usr/bin/$program"
  # Read whole first: grep -q would close the pipe under readelf.
  header=$(readelf -hW "$elf") segments=$(readelf -lW "$elf") dynamic=$(readelf -dW "$elf")
  symbols=$(readelf --dyn-syms -W "$elf")
  grep -q 'Type: *DYN' <<<"$header" || fail "$program is not position-independent"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$program has no RELRO segment"
  grep -q 'BIND_NOW' <<<"$dynamic" || fail "$program is not bound at load time"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "$program has no fortified calls"
done

# The desktop entry as the desktops read it: no error, no warning.
desktop-file-validate "$work/root/usr/share/applications/lumivar.desktop" >"$work/desktop" 2>&1 ||
  { cat "$work/desktop" >&2; fail "desktop-file-validate refuses lumivar.desktop"; }
[ ! -s "$work/desktop" ] || { cat "$work/desktop" >&2; fail "desktop-file-validate warns about lumivar.desktop"; }

# Every type the desktop entry names must be one the MIME database knows, or file managers
# never offer Lumivar for it: Debian's own database defines them all (a type it lacks would
# need a description of its own in the package).
types=$(sed -n 's/^MimeType=//p' "$work/root/usr/share/applications/lumivar.desktop" | tr ';' ' ')
for type in $types; do
  grep -qs "<mime-type type=\"$type\"" /usr/share/mime/packages/*.xml || fail "no MIME database defines $type"
done

installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >/dev/null

# Both programs answer from /usr/bin with no display.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb)
[ "$("${no_display[@]}" /usr/bin/lumivar --version)" = "lumivar (Lumivar) $version" ] || fail "lumivar --version"
"${no_display[@]}" /usr/bin/lumivar --help | grep -q '^Usage: lumivar ' || fail "lumivar --help"
[ "$(/usr/bin/lumivar-decode --version)" = "lumivar-decode (Lumivar) $version" ] || fail "lumivar-decode --version"
/usr/bin/lumivar-decode --help | grep -q '^Usage:  /usr/bin/lumivar-decode ' || fail "lumivar-decode --help"
# Anything else lumivar is asked needs a display: without one, one line that says so.
status=0
"${no_display[@]}" /usr/bin/lumivar "$work/photo.dng" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] && [ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
  grep -q 'needs a display.*lumivar-decode' "$work/err" || { cat "$work/err" >&2; fail "lumivar without a display (status $status)"; }
cp samples/lumivar-chart.dng "$work/"
/usr/bin/lumivar-decode -i "$work/lumivar-chart.dng" | grep -q ' is a ' || fail "lumivar-decode -i on the bundled chart"

# Some machines (container images) keep dpkg from installing manual pages at all; there the
# page was checked in the package above and is read from it.
if grep -qs '^path-exclude[= ]/usr/share/man/' /etc/dpkg/dpkg.cfg.d/*; then
  echo "dpkg leaves out /usr/share/man here: the page is read from the package"
  man -l "$work/root/usr/share/man/man1/lumivar-decode.1.gz" | grep -q 'lumivar-decode' || fail "man -l lumivar-decode"
else
  [ "$(man -w lumivar-decode)" = /usr/share/man/man1/lumivar-decode.1.gz ] || fail "man -w lumivar-decode"
fi

# A real camera file: identified by the installed decoder, and typed by the MIME database as a
# type the desktop entry lists (xdg-mime reads the shared MIME database through mimetype).
if [ -f "$SAMPLES/EOS_D30.CRW" ]; then
  cp "$SAMPLES/EOS_D30.CRW" "$work/photo.crw"
  /usr/bin/lumivar-decode -i "$work/photo.crw" | grep -q 'is a Canon EOS D30 image' || fail "lumivar-decode -i photo.crw"
  type=$(env -u XDG_CURRENT_DESKTOP xdg-mime query filetype "$work/photo.crw")
  echo "photo.crw: $type"
  [[ " $types " == *" $type "* ]] || fail "the desktop entry does not list $type, the type of a .crw"
else
  echo "no samples in $SAMPLES: the camera file checks are skipped"
fi

# Removed, it leaves none of its files or folders.
DEBIAN_FRONTEND=noninteractive apt-get remove -y lumivar >/dev/null
installed=""
dpkg-query -W -f='${Status}' lumivar 2>/dev/null | grep -q "ok installed" && fail "lumivar is still installed"
left=$(dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | while read -r path; do
  [ -e "$path" ] && [ "$path" != /usr/ ] && ! dpkg -S "$path" >/dev/null 2>&1 && echo "$path"
done || true)
[ -z "$left" ] || fail "left behind after removal: $left"
echo "The package $(basename "$deb") is sound."

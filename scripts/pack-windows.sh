#!/usr/bin/env bash
# Packs the download for Windows users, BUILD64/keyharp-<version>-windows.zip,
# with its SHA-256 beside it (.zip.sha256): BUILD64/keyharp.exe, and
# BUILD32/keyharp.exe as keyharp-32bit.exe when it was built; a README for
# Windows users with the programs' checksums; the licences and credits.
#
#   scripts/pack-windows.sh BUILD64 BUILD32
#
# The same programs give the same bytes: the files in a fixed order, each
# dated SOURCE_DATE_EPOCH, with fixed permissions. scripts/build-windows.sh
# calls it, with SOURCE_DATE_EPOCH set. The paths are relative to the top of
# the source tree.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD64 BUILD32" >&2
  exit 2
fi
build=$1
build32=$2
: "${SOURCE_DATE_EPOCH:?must be set (scripts/build-windows.sh sets it)}"
export SOURCE_DATE_EPOCH
cd "$(dirname "$0")/.."

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=keyharp-$version-windows
stage=$build/package/$name
rm -rf "$build/package" "$build/$name.zip" "$build/$name.zip.sha256"
mkdir -p "$stage"
cp "$build/keyharp.exe" "$stage/keyharp.exe"
if [ -f "$build32/keyharp.exe" ]; then
  cp "$build32/keyharp.exe" "$stage/keyharp-32bit.exe"
fi
# Text files with Windows line ends: Notepad before 10 1809 shows others
# as one line.
crlf=(sed -e 's/\r$//' -e 's/$/\r/')
"${crlf[@]}" data/raw/CREDITS >"$stage/SAMPLE-CREDITS.txt"
code_licence="MIT licence; its text is in LICENSE.txt."
if [ -f LICENSE ]; then
  "${crlf[@]}" LICENSE >"$stage/LICENSE.txt"
else
  code_licence="MIT licence (its text is not part of this download yet)."
fi
checksums=$(cd "$stage" && sha256sum -- *.exe | sed 's/^/    /')
CHECKSUMS=$checksums VERSION=$version CODE_LICENCE=$code_licence python3 - \
  packaging/windows/README.txt.in "$stage/README.txt" <<'PY'
import os, sys
text = open(sys.argv[1], encoding="utf-8").read()
for key in ("VERSION", "CHECKSUMS", "CODE_LICENCE"):
    text = text.replace(f"@{key}@", os.environ[key])
open(sys.argv[2], "w", encoding="utf-8", newline="\r\n").write(text)
PY
# Folders first, then files, each sorted by name; every entry dated
# SOURCE_DATE_EPOCH (UTC), with fixed permissions.
python3 - "$build/package" "$name" "$build/$name.zip" <<'PY'
import os, sys, time, zipfile
root, top, out = sys.argv[1:]
stamp = max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800)  # a zip's dates begin in 1980
date = time.gmtime(stamp)[:6]
entries = []
for folder, dirs, files in os.walk(os.path.join(root, top)):
    rel = os.path.relpath(folder, root).replace(os.sep, "/")
    entries.append((rel + "/", None))
    entries += [(f"{rel}/{f}", os.path.join(folder, f)) for f in files]
with zipfile.ZipFile(out, "w") as z:
    for name, path in sorted(entries, key=lambda e: (e[1] is not None, e[0])):
        info = zipfile.ZipInfo(name, date)
        info.create_system = 3
        if path is None:
            info.external_attr = (0o40755 << 16) | 0x10
            z.writestr(info, b"")
        else:
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
PY
(cd "$build" && sha256sum "$name.zip" >"$name.zip.sha256")
echo "pack-windows.sh: $build/$name.zip"
sed 's/^/pack-windows.sh:   /' <<<"$checksums"

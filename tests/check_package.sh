#!/usr/bin/env bash
# Checks the built Debian package: its control fields, its post-install step,
# the files it carries, and lintian's verdict where lintian is installed.
# Usage: check_package.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
deb="$build/quorvane-ostrelink_${version}_amd64.deb"

if ! command -v dpkg-deb > /dev/null; then
  echo "dpkg-deb is not installed: skipped"
  exit 77
fi
if [ ! -f "$deb" ]; then
  echo "FAIL: $deb does not exist (scripts/test.sh builds it with cpack)"
  exit 1
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvane-ostrelink ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
for dep in libqt6widgets6 libqt6dbus6 libsqlite3-0 libcanberra0 qt6-qpa-plugins qt6-wayland libcap2-bin; do
  grep -qE "(^|, )$dep( |,|$)" <<< "$depends" || fail "Depends lacks $dep: $depends"
done
[ -n "$(field Description)" ] || fail "no Description"

control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
dpkg-deb -e "$deb" "$control"
if [ ! -x "$control/postinst" ]; then
  fail "no executable postinst"
else
  grep -q 'setcap cap_net_raw+ep "\$PROGRAM"' "$control/postinst" || fail "postinst does not grant cap_net_raw"
  grep -q '^PROGRAM=/usr/bin/quorvane-ostrelink$' "$control/postinst" || fail "postinst names another program"
  sh -n "$control/postinst" || fail "postinst is not valid sh"
fi

listing=$(dpkg-deb -c "$deb")
files=$(awk '{print $NF}' <<< "$listing" | sed 's|^\./|/|')
expect=(/usr/bin/quorvane-ostrelink /usr/bin/qvol-reg
        /usr/share/applications/quorvane-ostrelink.desktop
        /usr/share/doc/quorvane-ostrelink/copyright /usr/share/doc/quorvane-ostrelink/changelog.gz
        /usr/share/man/man1/quorvane-ostrelink.1.gz /usr/share/man/man1/qvol-reg.1.gz)
for size in 16 22 24 32 48 64 128 256; do
  expect+=("/usr/share/icons/hicolor/${size}x${size}/apps/quorvane-ostrelink.png")
done
for f in "${expect[@]}"; do
  grep -qxF "$f" <<< "$files" || fail "missing $f"
done
outside=$(grep -vE '^/usr(/|$)' <<< "$files")
[ -z "$outside" ] || fail "files outside /usr: $outside"
notroot=$(awk '$2 != "root/root"' <<< "$listing")
[ -z "$notroot" ] || fail "entries not owned by root: $notroot"
grep -E '^-' <<< "$listing" | awk '$1 ~ /s/' | grep -q . && fail "set-id files in the package"

data=$(mktemp -d)
trap 'rm -rf "$control" "$data"' EXIT
dpkg-deb -x "$deb" "$data"
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$data/usr/share/applications/quorvane-ostrelink.desktop" || fail "desktop entry invalid"
fi

# The software centres' entry: it names the desktop entry, both programs
# (which the package carries), a content rating, and the name and summary in
# English and Russian. The id is the desktop entry's name on purpose, so the
# validator's advice to use a reverse domain name is taken as information;
# every other warning or error fails.
metainfo=$data/usr/share/metainfo/quorvane-ostrelink.metainfo.xml
if [ -f "$metainfo" ]; then
  python3 - "$metainfo" "$data" <<'PY' || fail "metainfo content"
import os, sys
import xml.etree.ElementTree as ET
path, root_dir = sys.argv[1], sys.argv[2]
lang = "{http://www.w3.org/XML/1998/namespace}lang"
c = ET.parse(path).getroot()
bad = []
def need(ok, what):
    if not ok:
        bad.append(what)
cid = c.findtext("id")
need(c.get("type") == "desktop-application", "type is not desktop-application")
need(cid == "quorvane-ostrelink", f"id is {cid!r}")
launch = [l.text for l in c.findall("launchable") if l.get("type") == "desktop-id"]
need(launch == [f"{cid}.desktop"], f"launchable is {launch}")
need(os.path.isfile(f"{root_dir}/usr/share/applications/{cid}.desktop"), "no desktop entry of the id")
for tag in ("name", "summary"):
    texts = {e.get(lang): (e.text or "").strip() for e in c.findall(tag)}
    need(texts.get(None), f"no English {tag}")
    need(texts.get("ru"), f"no Russian {tag}")
need(c.find("content_rating[@type='oars-1.1']") is not None, "no OARS content_rating")
binaries = sorted(b.text for b in c.findall("provides/binary"))
need(binaries == ["quorvane-ostrelink", "qvol-reg"], f"provides {binaries}")
for b in binaries:
    need(os.access(f"{root_dir}/usr/bin/{b}", os.X_OK), f"provided {b} is not in /usr/bin")
for what in bad:
    print(f"metainfo: {what}")
sys.exit(1 if bad else 0)
PY
  if command -v appstreamcli > /dev/null; then
    appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$metainfo" ||
      fail "appstreamcli does not accept the metainfo file"
  else
    echo "appstreamcli is not installed: the metainfo validation was skipped"
  fi
else
  fail "missing /usr/share/metainfo/quorvane-ostrelink.metainfo.xml"
fi

if command -v lintian > /dev/null; then
  # Errors fail the check; warnings are shown.
  report=$(lintian --allow-root "$deb" 2>&1)
  [ -n "$report" ] && echo "$report"
  grep -q '^E: ' <<< "$report" && fail "lintian reports errors"
else
  echo "lintian is not installed: its check was skipped"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package $deb: all checks passed"

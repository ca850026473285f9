#!/usr/bin/env bash
# tools/deb-src.sh against sample apt configurations in a temporary
# directory: which deb-src entries tools/setup would add, and when it adds none.
set -u
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../tools/deb-src.sh
source "$ROOT/tools/deb-src.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME CODENAME EXPECTED-PRESENT(yes/no) EXPECTED-ENTRIES; the sample is
# in $work/NAME (set up by the caller).
check() {
  local name=$1 codename=$2 present=$3 expected=$4 got_present=no got
  deb_src_present "$work/$name" "$work/$name/sources.list.d/evantor-deb-src.sources" && got_present=yes
  got=$(deb_src_entries "$work/$name" "$codename" "$work/$name/sources.list.d/evantor-deb-src.sources")
  if [ "$got_present" != "$present" ]; then
    echo "FAIL $name: deb-src present: $got_present, wanted $present"; failures=$((failures + 1))
  fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name: entries"; diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got")
    failures=$((failures + 1))
  fi
}

sample() { mkdir -p "$work/$1/sources.list.d"; }

# A mirror in the one-line form, with options, comments, a disabled line and
# another vendor's repository, which is left out.
sample oneline
cat >"$work/oneline/sources.list" <<'SRC'
# the local mirror
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example.net/debian bookworm main contrib
deb http://mirror.example.net/debian bookworm-updates main   # updates
#deb-src http://mirror.example.net/debian bookworm main
deb [ trusted=yes ] http://mirror.example.net/debian-security bookworm/updates main
deb https://vendor.example.com/apt stable main
SRC
check oneline bookworm no "Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm-updates
Components: main

Types: deb-src
URIs: http://mirror.example.net/debian-security
Suites: bookworm/updates
Components: main
Trusted: yes"

# Debian 12's own deb822 file behind a proxy host, a disabled stanza, a
# stanza with an inline key, another vendor's stanza, and files apt does
# not read.
sample deb822
cat >"$work/deb822/sources.list.d/debian.sources" <<'SRC'
Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://apt-cache.internal:3142/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://apt-cache.internal:3142/debian-backports
Suites: bookworm-backports
Components: main
Enabled: no

types: deb
uris: http://apt-cache.internal:3142/debian-security
suites: bookworm-security
components: main
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----
SRC
cat >"$work/deb822/sources.list.d/vendor.sources" <<'SRC'
Types: deb
URIs: https://vendor.example.com/node
Suites: nodistro
Components: main
SRC
cat >"$work/deb822/sources.list.d/old.list.disabled" <<'SRC'
deb-src http://deb.debian.org/debian bookworm main
SRC
check deb822 bookworm no "Types: deb-src
URIs: http://apt-cache.internal:3142/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://apt-cache.internal:3142/debian-security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----"

# The system has deb-src entries of its own: one in a stanza of both types,
# one on a line; none is added.
sample both
cat >"$work/both/sources.list.d/debian.sources" <<'SRC'
Types: deb deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm
Components: main
SRC
check both bookworm yes "Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm
Components: main"
sample line
printf 'deb http://m.example/debian bookworm main\ndeb-src http://m.example/debian bookworm main\n' \
  >"$work/line/sources.list"
deb_src_present "$work/line" || { echo "FAIL line: its deb-src line was not seen"; failures=$((failures + 1)); }

# The file setup writes itself does not count as the system's, and a
# rerun over it gives the same text (setup then leaves it alone).
sample rerun
cp "$work/deb822/sources.list.d/debian.sources" "$work/rerun/sources.list.d/"
deb_src_entries "$work/rerun" bookworm >"$work/rerun/sources.list.d/evantor-deb-src.sources"
first=$(cat "$work/rerun/sources.list.d/evantor-deb-src.sources")
check rerun bookworm no "$first"

# No sources at all: nothing to take.
sample empty
check empty bookworm no ""

if [ $failures -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "deb-src entries: all cases pass"

#!/usr/bin/env bash
# scripts/setup as different users see it, run on a copy of the script with
# stand-ins on a PATH of their own: `id` tells the user, `dpkg-query` which
# packages are missing, `apt-get` and `sudo` only note how they were called.
# Nothing is installed and no real user is needed, so it runs alike as root
# or not. A user who is not root and has no sudo gets the one line to run
# as root and a failure; with nothing missing the script passes for them.
set -uo pipefail
setup="$(cd "$(dirname "$0")" && pwd)/setup"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
falliti=0

# A copy of the script in a tree without the page folders, so that no npm
# step runs.
mkdir -p "$tmp/albero/scripts"
cp "$setup" "$tmp/albero/scripts/setup"

# caso NAME UID "MISSING PACKAGES" WITH_SUDO(si/no) WITH_NPM(si/no) STATUS "EXPECTED LOG" [STDERR LINE]
caso() {
  local nome=$1 uid=$2 mancanti=$3 con_sudo=$4 con_npm=$5 stato=$6 registro=$7 riga=${8:-}
  local bin="$tmp/bin-$RANDOM"
  mkdir -p "$bin"
  for c in bash dirname grep cat; do ln -s "$(command -v "$c")" "$bin/$c"; done
  printf '#!/bin/sh\n[ "$1" = -u ] && echo %s\n' "$uid" >"$bin/id"
  cat >"$bin/dpkg-query" <<EOF
#!/bin/sh
for m in $mancanti; do [ "\$m" = "\$3" ] && exit 1; done
printf 'install ok installed'
EOF
  printf '#!/bin/sh\necho "${QL_VIA:-direct} apt-get $*" >>"%s"\n' "$tmp/registro" >"$bin/apt-get"
  printf '#!/bin/sh\nexit 0\n' >"$bin/node"
  if [ "$con_npm" = si ]; then cp "$bin/node" "$bin/npm"; fi
  if [ "$con_sudo" = si ]; then printf '#!/bin/sh\nQL_VIA=sudo exec "$@"\n' >"$bin/sudo"; fi
  chmod +x "$bin"/*
  : >"$tmp/registro"

  PATH="$bin" "$tmp/albero/scripts/setup" >"$tmp/fuori" 2>"$tmp/errori" </dev/null
  local visto=$?
  local errori
  errori=$(cat "$tmp/errori")
  if [ "$visto" != "$stato" ]; then
    echo "FAIL $nome: status $visto, expected $stato"
    falliti=1
  fi
  if [ "$(cat "$tmp/registro")" != "$registro" ]; then
    echo "FAIL $nome: apt-get was called as:"
    cat "$tmp/registro"
    falliti=1
  fi
  if [ -n "$riga" ] && ! grep -qxF -- "$riga" "$tmp/errori"; then
    echo "FAIL $nome: no line '$riga' in standard error:"
    printf '%s\n' "$errori"
    falliti=1
  fi
  if [ "$visto" != 0 ] && ! grep -q "sudo is not installed" <<<"$errori"; then
    echo "FAIL $nome: the failure does not say why:"
    printf '%s\n' "$errori"
    falliti=1
  fi
}

caso "not root, no sudo, packages missing" 1000 "libgtest-dev xvfb" no si 1 "" \
  "    apt-get install -y libgtest-dev xvfb"
caso "not root, no sudo, no npm" 1000 "" no no 1 "" "    apt-get install -y npm"
caso "not root, no sudo, nothing missing" 1000 "" no si 0 ""
caso "not root, with sudo" 1000 "xvfb" si si 0 \
  "$(printf 'sudo apt-get update -qq\nsudo apt-get install -y -qq xvfb')"
caso "root, no sudo" 0 "xvfb" no si 0 \
  "$(printf 'direct apt-get update -qq\ndirect apt-get install -y -qq xvfb')"

exit $falliti

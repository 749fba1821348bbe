#!/usr/bin/env bash
# The built program's command line, run without a display: --help, -h and
# --version answer on standard output with status 0 and open no window (a
# window would end with status 1 here); anything else is refused with
# status 2. The folders in the help are the ones this user's environment
# gives.
# Usage: riga_comando_test.sh PROGRAM
set -uo pipefail
programma=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
falliti=0

# caso NAME HOME XDG_DATA_HOME(or -) STATUS STDOUT STDERR ARGUMENTS...
caso() {
  local nome=$1 casa=$2 xdg=$3 stato=$4 fuori=$5 errori=$6
  shift 6
  local ambiente=(env -u DISPLAY -u WAYLAND_DISPLAY -u LOCALAPPDATA -u XDG_DATA_HOME HOME="$casa")
  if [ "$xdg" != - ]; then ambiente+=(XDG_DATA_HOME="$xdg"); fi
  "${ambiente[@]}" "$programma" "$@" >"$tmp/fuori" 2>"$tmp/errori" </dev/null
  local visto=$?
  confronta "$nome: status" "$stato" "$visto"
  confronta "$nome: standard output" "$fuori" "$(cat "$tmp/fuori")"
  confronta "$nome: standard error" "$errori" "$(cat "$tmp/errori")"
}

confronta() {
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3")
    falliti=1
  fi
}

# The help as a user with data under $1 and the working folder lines $2 sees it.
aiuto() {
  cat <<EOF
Usage: quiverel-librarian [--help | --version | --automation]

Opens the window of Quiverel Librarian, the librarian of the Quiverel synthesizer.

  -h, --help      print this text and exit
      --version   print the version and exit
      --automation  let WebKitWebDriver drive the window (for tests)

Where your data is kept:
  the library (backups, write journals, Set Lists, settings):
    $1/Narv/Quiverel Librarian
  the working folder of .quiverel files (Exports, Imports, Packs):
$2
  the page's own storage:
    $1/com.narv.quiverel/webview

$versione
EOF
}
proposta() {
  printf '    not chosen yet; the first start proposes\n    %s' "$1/Documents/Narv/Quiverel Librarian/programs"
}
rifiuto() {
  printf "quiverel-librarian: %s\nTry 'quiverel-librarian --help'." "$1"
}

env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp" "$programma" --version >"$tmp/versione" 2>&1
versione=$(cat "$tmp/versione")
if ! [[ $versione =~ ^Quiverel\ Librarian\ [0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "FAIL --version printed '$versione'"
  falliti=1
fi

casa="$tmp/casa uno"
xdg="$tmp/dati xdg"
mkdir -p "$casa"
solito=$(aiuto "$casa/.local/share" "$(proposta "$casa")")
caso "--help" "$casa" - 0 "$solito" "" --help
caso "-h under XDG_DATA_HOME" "$casa" "$xdg" 0 "$(aiuto "$xdg" "$(proposta "$casa")")" "" -h
caso "help first, then version" "$casa" - 0 "$solito" "" --help --version
caso "--version" "$casa" - 0 "$versione" "" --version
caso "--automation with --version" "$casa" - 0 "$versione" "" --automation --version
caso "unknown option" "$casa" - 2 "" "$(rifiuto "unknown option '--verbose'")" --verbose
caso "unknown option after --help" "$casa" - 2 "" "$(rifiuto "unknown option '-x'")" --help -x
caso "stray argument" "$casa" - 2 "" "$(rifiuto "unexpected argument 'a.quiverel'")" a.quiverel
if [ -n "$(ls -A "$casa")" ]; then
  echo "FAIL the runs left something in the home folder:"
  ls -AR "$casa"
  falliti=1
fi

# A working folder chosen earlier is named as it is.
libreria="$xdg/Narv/Quiverel Librarian"
lavoro="$tmp/i miei programmi"
mkdir -p "$libreria" "$lavoro"
printf 'quiverel-impostazioni 1\ncartella %s\n' "$lavoro" >"$libreria/impostazioni.txt"
caso "chosen working folder" "$casa" "$xdg" 0 "$(aiuto "$xdg" "    $lavoro")" "" --help

# Settings that cannot be read say so, and why, instead of "not chosen".
rm "$libreria/impostazioni.txt"
mkdir "$libreria/impostazioni.txt"
caso "settings that cannot be read" "$casa" "$xdg" 0 "$(aiuto "$xdg" "    not known: the settings, $libreria/impostazioni.txt, could not be read: Is a directory (os error 21). Nothing was changed: move it out of the way, then try again.")" "" --help

exit $falliti

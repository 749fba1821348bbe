#!/usr/bin/env bash
# Takes headless screenshots of the page with the test-only shell stand-in,
# in light and dark, for a person to look at: fotografa.sh OUTDIR [stato...]
set -euo pipefail
qui="$(cd "$(dirname "$0")" && pwd)"
ui="$(cd "$qui/../.." && pwd)"
out="${1:?output folder}"; shift
stati=("$@"); [ ${#stati[@]} -gt 0 ] || stati=(vuoto righe filtri tag sposta esito conferma lavoro vuoto-strumento)
sito="$(mktemp -d)"
server=
trap 'rm -rf "$sito"; [ -z "$server" ] || kill "$server"' EXIT
mkdir -p "$sito/fonts" "$out"
cp "$ui/app.js" "$ui/app.css" "$qui/shell-finto.js" "$sito/"
cp -r "$ui/moduli" "$sito/"
cp "$ui/node_modules/dseg/fonts/DSEG7-Modern/DSEG7Modern-BoldItalic.woff2" "$sito/fonts/"
cp "$ui/node_modules/@fontsource-variable/archivo/files/archivo-latin-wdth-normal.woff2" "$sito/fonts/Archivo-variabile.woff2"
# The program's own policy, so that anything inline or eval-like shows up here.
csp="<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'\">"
sed -e 's#<script type="module" src="app.js"></script>#<script src="shell-finto.js"></script>\n<script type="module" src="app.js"></script>#' \
    -e "s#<meta charset=\"utf-8\">#<meta charset=\"utf-8\">\n$csp#" \
  "$ui/index.html" > "$sito/index.html"
# Module scripts do not load from file:// addresses: the site is served on
# the loopback instead.
porta="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
python3 -m http.server "$porta" --bind 127.0.0.1 --directory "$sito" >/dev/null 2>&1 &
server=$!
sleep 1
for stato in "${stati[@]}"; do
  for tema in light dark; do
    schema=1; [ "$tema" = dark ] && schema=0
    chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
      --blink-settings=preferredColorScheme=$schema --window-size=1180,760 \
      --virtual-time-budget=3000 --screenshot="$out/$stato-$tema.png" \
      "http://127.0.0.1:$porta/index.html?stato=$stato" >/dev/null 2>&1
  done
done
ls "$out"

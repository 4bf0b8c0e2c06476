#!/usr/bin/env bash
# doviv-msggen on small catalogues of its own: a good one gives both tables; a message left
# untranslated or fuzzy, other placeholders, a letter outside code page 437 in a game text, or
# a badly named file are refused, naming the message, and nothing is written.
#   msggen_test.sh DOVIV-MSGGEN
set -euo pipefail
msggen=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/game.pot" <<'POT'
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

msgid "Coup %d - Déplacer"
msgstr ""

msgid "Retour effectué"
msgstr ""
POT
cat >"$dir/page.pot" <<'POT'
msgid "Copié"
msgstr ""
POT
good='msgid "Coup %d - Déplacer"
msgstr "Move %d - Shift"

msgid "Retour effectué"
msgstr "Taken back"

msgid "Copié"
msgstr "Copied – done"'

failures=0
run() {  # NAME PO-TEXT WANTED-CODE WANTED-MESSAGE [FILE-NAME]
  local name=${5:-en.po} code=0 err
  rm -f "$dir"/*.po "$dir/out.cpp" "$dir/out.js"
  printf '%s\n' "$2" >"$dir/$name"
  err=$("$msggen" --game-pot "$dir/game.pot" --page-pot "$dir/page.pot" --cpp "$dir/out.cpp" \
    --js "$dir/out.js" "$dir/$name" 2>&1) || code=$?
  if [ "$code" -ne "$3" ] || ! grep -qF -- "$4" <<<"$err$(cat "$dir/out.cpp" 2>/dev/null)" ||
    { [ "$3" -ne 0 ] && [ -e "$dir/out.cpp" ]; }; then
    echo "FAIL $1: exit $code, wanted $3 and \"$4\"; said: $err" >&2
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

run "a good catalogue" "$good" 0 '"Move %d - Shift", 15}'
grep -qF '"Copié": "Copied – done"' "$dir/out.js" || { echo "FAIL the page's words" >&2; failures=$((failures + 1)); }
grep -qF 'Copi' "$dir/out.cpp" && { echo "FAIL a page word in the game's table" >&2; failures=$((failures + 1)); }
run "untranslated" "${good/msgstr \"Taken back\"/msgstr \"\"}" 1 '"Retour effectué" has no translation'
run "fuzzy" "${good/msgid \"Retour/#, fuzzy
msgid \"Retour}" 1 '"Retour effectué" has no translation'
run "missing" "${good/msgid \"Retour effectué\"/msgid \"Retour\"}" 1 '"Retour effectué" has no translation'
run "page word untranslated" "${good/Copied – done/}" 1 '"Copié" has no translation'
run "other placeholders" "${good/Move %d/Move %s}" 1 'other placeholders'
run "no placeholder" "${good/Move %d/Move}" 1 'other placeholders'
run "outside code page 437" "${good/Taken back/Taken back – done}" 1 'is not in code page 437'
run "not named after a language" "$good" 1 'named after its language' english.po
run "French is the source" "$good" 1 'fr is the source' fr.po
[ "$failures" -eq 0 ]

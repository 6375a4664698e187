#!/usr/bin/env bash
# Every message of the guide's troubleshooting table is a text the programs really print: each
# quoted message of the table's first column, cut at its <placeholders>, is found piece by
# piece in the programs' sources (C++ string literals, with \" for a quote) or language files.
# The FTP session puts its operation's name in front of its messages ("Connect: ..."): that
# prefix is the operation, not a literal, and is left out of the search.
# usage: check_messages.sh GUIDE SOURCE_ROOT
set -uo pipefail
guide=$1 root=$2
sources=()
for d in client common console listener platform reboot; do sources+=("$root/$d"); done

rows=$(awk '/^## Troubleshooting/ { on = 1; next } /^## / { on = 0 } on && /^\| "/' "$guide")
[ -n "$rows" ] || { echo "no troubleshooting table in $guide"; exit 1; }

fail=0 checked=0
while IFS= read -r row; do
  cell=${row#| }
  cell=${cell%% | *}
  message=${cell#\"}
  message=${message%\"}
  message=${message#Connect: }
  found_all=1 pieces=0
  while IFS= read -r piece; do
    [ ${#piece} -ge 3 ] || continue
    pieces=$((pieces + 1))
    escaped=${piece//\"/\\\"}
    if ! grep -rqF -e "$piece" -e "$escaped" --include='*.cpp' --include='*.h' --include='*.lng' "${sources[@]}"; then
      echo "FAILED: \"$piece\" (of: $cell) is printed by no program"
      found_all=0
    fi
  done < <(printf '%s\n' "$message" | sed 's/<[^>]*>/\n/g')
  if [ "$pieces" -eq 0 ]; then
    echo "skip: $cell (the server's own text)"
    continue
  fi
  checked=$((checked + 1))
  [ "$found_all" -eq 1 ] && echo "ok: $cell" || fail=1
done <<< "$rows"
echo "$checked messages checked"
exit $fail

#!/bin/bash
# The bash completion of UpdateQOR-cli against the real program: commands, a command's
# options, the keys of "set" and the shortcuts of the settings file.
# Usage: cli_completion_test.sh PROGRAM COMPLETION-FILE
set -u
prog=$1
source "$2"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home
failed=0
expect() {  # expect "WANTED" WORD...
  local want=$1
  shift
  COMP_WORDS=("$prog" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _UpdateQOR_cli
  if [[ "${COMPREPLY[*]}" != "$want" ]]; then
    echo "FAILED: $* -> '${COMPREPLY[*]}', wanted '$want'"
    failed=1
  fi
}
"$prog" add Payroll >/dev/null && "$prog" add Stock >/dev/null || { echo "add failed"; exit 1; }
expect "generate" gen
expect "versions verify" ver
expect "--dry-run" generate --dry
expect "--keep" -q prune --k
expect "FTPPassword= FTPPassiveMode=" set FTPPa
expect "set-latest" help set-
expect "Payroll" --app Pay
expect "Stock" select St
expect "keygen" keyg
expect "--out" keygen --o
expect "--carry-key" generate --carry
expect "WorkstationUser= WorkstationPassword=" set Workstation
expect "--workstation-password-stdin" set --works
mkdir "$home/keys" && touch "$home/keys/sample.pem"
expect "$home/keys/sample.pem" generate --carry-key "$home/keys/sam"
exit $failed

# bash completion for UpdateQOR-cli. The commands, each command's options and the keys of
# "set" come from the program's own help, so the completion never falls behind it.
_UpdateQOR_cli() {
  local cur prev prog=${COMP_WORDS[0]} command="" i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands
  commands=$("$prog" --help 2>/dev/null | sed -n '/^Commands:/,/^$/{s/^  \([a-z-]*\) .*/\1/p}')
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --config|--home|--app|--upload-dir) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  case $prev in
    --config|--list|--readme|--run-file|--out|--public|--public-key|--carry-key)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --home|--upload-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --app)
      COMPREPLY=($(compgen -W "$("$prog" list 2>/dev/null | cut -c3-)" -- "$cur"))
      return ;;
  esac
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--config --home --app --upload-dir --json --quiet --verbose --no-progress --version --help" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands help" -- "$cur"))
    fi
    return
  fi
  case $command in
    select|remove)
      if [[ $cur != -* ]]; then
        COMPREPLY=($(compgen -W "$("$prog" list 2>/dev/null | cut -c3-)" -- "$cur"))
        return
      fi ;;
    set)
      if [[ $cur != -* ]]; then
        local keys
        keys=$("$prog" set --help 2>/dev/null | sed -n '/KEY is a key/,/^  --/{/^    /p}')
        compopt -o nospace 2>/dev/null
        COMPREPLY=($(compgen -S = -W "$keys" -- "$cur"))
        return
      fi ;;
    help)
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      return ;;
  esac
  local options
  options=$("$prog" "$command" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u)
  COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
}
complete -F _UpdateQOR_cli UpdateQOR-cli

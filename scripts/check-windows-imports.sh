#!/usr/bin/env bash
# Fails when a Windows executable imports a DLL that is not part of Windows itself (a mingw
# runtime, zlib or curl DLL would make the program fail when copied alone to a workstation).
set -euo pipefail
declare -A system_dll
for d in advapi32 bcrypt comctl32 comdlg32 crypt32 gdi32 iphlpapi kernel32 msvcrt mpr netapi32 \
         ntdll ole32 oleaut32 psapi rpcrt4 secur32 shell32 shlwapi user32 userenv version winmm \
         ws2_32 wsock32 wtsapi32 mswsock; do
  system_dll[$d.dll]=1
done
status=0
for exe in "$@"; do
  while read -r dll; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    case "$lower" in api-ms-win-*) continue ;; esac
    if [ -z "${system_dll[$lower]:-}" ]; then
      echo "check-windows-imports: $(basename "$exe") imports $dll, which Windows does not ship" >&2
      status=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done
exit $status

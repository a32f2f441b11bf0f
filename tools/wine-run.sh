#!/bin/sh
# Runs a Windows program under wine, quietly. WINEPREFIX comes from the caller
# (tools/test-windows.sh makes a private one); wine needs a UTF-8 locale for non-ASCII arguments.
export WINEDEBUG="${WINEDEBUG:--all}"
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8* | *UTF8* | *utf-8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
exec wine "$@"

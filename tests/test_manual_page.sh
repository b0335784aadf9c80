#!/usr/bin/env bash
# The manual page lists the same settings keys with the same defaults, in the same order, as
# the bot's --help.
# Usage: test_manual_page.sh WENDMOOR PAGE   (PAGE: packaging/wendmoor.8.in)
set -euo pipefail
bot=$1 page=$2
# --help: "  Key=Default  Meaning" lines under the heading of the settings, up to a blank line.
from_help=$("$bot" --help | sed -n '/^Einstellungen im Abschnitt/,/^$/s/^  \([A-Za-z]*=[^ ]*\).*$/\1/p')
# The page: each ".TP" of its settings section tagged ".B Key=Default".
from_page=$(sed -n '/^\.SH EINSTELLUNGEN/,/^\.SH /p' "$page" |
  awk 'tagged && /^\.B [A-Za-z]+=[^ ]*$/ { print $2 } { tagged = ($0 == ".TP") }')
[ -n "$from_help" ] || { echo "--help lists no settings"; exit 1; }
if [ "$from_help" != "$from_page" ]; then
  echo "--help and $(basename "$page") differ (< --help, > page):"
  diff <(echo "$from_help") <(echo "$from_page") || true
  exit 1
fi
echo "$(echo "$from_help" | wc -l) settings, the same in both"

#!/bin/sh
# Stands in for a web browser in the help tests: writes its arguments, one per line, to the file
# named by the first argument.
out=$1
: >"$out.part"
for a in "$@"; do printf '%s\n' "$a" >>"$out.part"; done
mv "$out.part" "$out"

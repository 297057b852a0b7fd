#!/usr/bin/env bash
# Bad command-line values of the harness are usage errors: exit status 1 and one line saying why.
# usage: harness_cli_args_test.sh HARNESS DEMO_APP
harness=$1
demo=$2
fail=0
check() {
  local out status lines
  out=$("$harness" "$@" 2>&1)
  status=$?
  lines=$(printf '%s\n' "$out" | wc -l)
  if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ]; then
    echo "FAIL: $* -> status $status, $lines lines:"
    printf '%s\n' "$out"
    fail=1
  fi
}
shift 2
check --ticks abc
check --ticks -5
check --ticks 5x
check --ticks ""
check --ticks 99999999999
check --depth 3
check --depth x8
check --page -1
check --page two
check --serial-prot 9
check --serial-prot x
check --software-name ""
check --software-name SIXTEEN_LETTERS_
check --http ::1:46001
check --http 999.1.1.1:46001
check "$demo" --page 300
check "$demo" --page 4
check "$demo" --key F1@soon
check "$demo" --touch 10,10@-1
if ! "$harness" --help | head -1 | grep -q -- '--page N.*--depth BPP'; then
  echo "FAIL: the usage line does not list --page and --depth"
  fail=1
fi
if ! "$harness" "$demo" --page 1 --ticks 2 >/dev/null; then
  echo "FAIL: --page 1 on the demo is refused"
  fail=1
fi
# A file that holds no application is refused with its reason, exit status 1.
tmp=$(mktemp -d)
printf 'this is not an application\nfoo=bar\n' > "$tmp/t.rxb"
out=$("$harness" "$tmp/t.rxb" --ticks 2 2>&1)
status=$?
if [ "$status" -ne 1 ] ||
   ! printf '%s\n' "$out" | grep -qxF "terminal_harness: could not load $tmp/t.rxb: it holds no record of an application"; then
  echo "FAIL: a file without an application -> status $status:"
  printf '%s\n' "$out"
  fail=1
fi
rm -rf "$tmp"
exit $fail

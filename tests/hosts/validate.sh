#!/bin/sh
# Steinberg's VST3 validator in its extensive mode on the built bundle.
# Usage: validate.sh VALIDATOR BUNDLE
# Passes when the validator exits 0 and its closing line ("Result: N tests
# passed, F tests failed") counts tests and no failure. Otherwise the
# validator's failing lines, each under the name of its test, are repeated
# after its full output, so a CI log shows them together.
validator="$1"
# The validator names the module after the bundle's folder: no "..".
bundle="$(cd "$2" && pwd)" || exit 1
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

"$validator" -e "$bundle" >"$log" 2>&1
status=$?
cat "$log"

result=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log" | tail -n 1)
passed=$(echo "$result" | sed -E 's/^Result: ([0-9]+) .*/\1/')
failed=$(echo "$result" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')

if [ "$status" -eq 0 ] && [ -n "$result" ] && [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]; then
    echo "validate: all $passed validator tests passed"
    exit 0
fi

echo "validate: the validator exited with $status; ${result:-it gave no result}"
echo "validate: its failing lines:"
awk '/^\[.*\]$/ && !/^\[(Succeeded|.*Failed)\]$/ { test = $0; shown = 0; next }
     /^Result:/ { next }
     /ERROR|Failed|failed/ { if (!shown) { print test; shown = 1 } print "    " $0 }' "$log"
exit 1

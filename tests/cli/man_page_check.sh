#!/bin/sh
# Checks veltorw(1): man renders it without a warning, lexgrog finds its NAME line, it has the
# sections a user looks for, and every example of every verb (as `veltorw --man-sections` lists
# them) stands on a line of its own. mandoc's lint runs too where mandoc is installed.
#   man_page_check.sh PAGE VELTORW
set -eu
page=$1
veltorw=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "man_page_check: $*" >&2; exit 1; }

MANWIDTH=400 man --warnings -E UTF-8 -l "$page" >"$scratch/page.txt" 2>"$scratch/warnings" || fail "man -l failed"
[ ! -s "$scratch/warnings" ] || fail "man warns: $(cat "$scratch/warnings")"
lexgrog "$page" >"$scratch/lexgrog" || fail "lexgrog finds no NAME section"
grep -q "veltorw - drive" "$scratch/lexgrog" || fail "lexgrog: $(cat "$scratch/lexgrog")"
if command -v mandoc >/dev/null 2>&1; then
  mandoc -T lint -W warning "$page" >"$scratch/lint" 2>&1 || fail "mandoc -T lint: $(cat "$scratch/lint")"
fi

for section in NAME SYNOPSIS OPTIONS VERBS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  grep -qx "$section" "$scratch/page.txt" || fail "no $section section"
done
for name in VELTO_BOARD VELTO_BOARDS VELTO_TRACE STATE.json.lock; do
  grep -q "^ *$name\$" "$scratch/page.txt" || fail "$name is not listed on a line of its own"
done

# The page's lines without their indent, and each verb's examples as the program gives them.
sed 's/^ *//' "$scratch/page.txt" >"$scratch/lines"
"$veltorw" --man-sections | sed -n '/^\.nf$/,/^\.fi$/p' | grep -v '^\.nf$\|^\.fi$' |
  sed 's/\\-/-/g; s/\\e/\\/g; s/^\\&//' >"$scratch/examples"
[ -s "$scratch/examples" ] || fail "the program lists no examples"
count=0
while IFS= read -r example; do
  grep -qxF -- "$example" "$scratch/lines" || fail "example not on a line of its own: $example"
  count=$((count + 1))
done <"$scratch/examples"
echo "man_page_check: $page renders cleanly; $count examples each on its own line"

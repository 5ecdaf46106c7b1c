#!/bin/bash
# The man page against the program: every option (and for demotool every
# command) that --help shows is in the page and the other way round; the
# version is the one the build gives; the page renders without warnings.
# usage: man_page_test.sh PROGRAM TEMPLATE PAGE VERSION
set -u
program=$1 template=$2 page=$3 version=$4
name=$(basename "$program")
source_name=docs/man/$(basename "$template")
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Options in the roff source, with its escapes taken out.
page_text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$template")
# Long options anywhere; short ones as words of their own ("-h," "[-o" "-y ").
options_in() {
    grep -o -- '--[a-z][a-z0-9-]*' <<<"$1"
    grep -oE -- '(^|[][[:space:](|,])-[a-zA-Z]([][[:space:]),|=]|$)' <<<"$1" | grep -oE -- '-[a-zA-Z]'
}
page_options=$(options_in "$page_text" | sort -u)

help_text=$("$program" --help </dev/null 2>/dev/null) || fail "$name --help exits with an error"
if [ "$name" = demotool ]; then
    help_commands=$(sed -n 's/^  \([a-z][a-z0-9-]*\)  .*/\1/p' <<<"$help_text" | sort -u)
    page_commands=$(sed -n 's/^\.SS \([a-z][a-z0-9-]*\)$/\1/p' "$template" | sort -u)
    for c in $(comm -23 <(echo "$help_commands") <(echo "$page_commands")); do
        fail "$name --help lists the command '$c'; $source_name has no '.SS $c' section for it"
    done
    for c in $(comm -13 <(echo "$help_commands") <(echo "$page_commands")); do
        fail "$source_name describes the command '$c'; $name --help does not list it"
    done
    # Each command's own usage text names its options; asked in an empty
    # folder, so a command that took --help for a name harms nothing.
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/demoplay-man-test.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    program=$(realpath "$program")
    for c in $help_commands; do
        help_text+=$'\n'$(cd "$scratch" && timeout 20 "$program" "$c" --help </dev/null 2>&1)
    done
fi
help_options=$(options_in "$help_text" | sort -u)
[ -n "$help_options" ] || fail "$name --help shows no option"
for o in $(comm -23 <(echo "$help_options") <(echo "$page_options")); do
    fail "$name --help has the option $o; $source_name does not describe it"
done
for o in $(comm -13 <(echo "$help_options") <(echo "$page_options")); do
    fail "$source_name describes the option $o; $name --help does not have it"
done

# The keys --help lists ("  Escape   quits") against the page's KEYS entries.
help_keys=$(sed -n '/^Keys:/,$s/^  \([^ ]\|[^ ].*[^ ]\)   *[^ ].*/\1/p' <<<"$help_text" | sed 's/  */ /g' | sort -u)
if [ -n "$help_keys" ]; then
    page_keys=$(sed -n '/^\.SH KEYS/,/^\.SH /{/^\.TP/{n;p}}' "$template" |
        sed -e 's/^\.B[RI]* //' -e 's/\\f[BIRP]//g' -e 's/"//g' -e 's/  */ /g' -e 's/ $//' | sort -u)
    while read -r k; do
        [ -n "$k" ] && fail "$name --help lists the key '$k'; the KEYS section of $source_name does not"
    done <<<"$(comm -23 <(echo "$help_keys") <(echo "$page_keys"))"
    while read -r k; do
        [ -n "$k" ] && fail "the KEYS section of $source_name has the key '$k'; $name --help does not list it"
    done <<<"$(comm -13 <(echo "$help_keys") <(echo "$page_keys"))"
fi

shown=$("$program" --version </dev/null 2>&1)
[ "$shown" = "$name $version" ] || fail "$name --version shows '$shown', the build's version is $version"
grep -q "^\.TH .* \"demoplay $version\"" "$page" || fail "$page: the .TH line does not carry version $version"

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l $page warns: $warnings"
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
grep -q '@[A-Z_]*@' <<<"$rendered" && fail "$page: a template variable was left unreplaced"
exit $failed

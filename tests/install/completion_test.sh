#!/bin/bash
# The bash completion of both programs, run against the built programs:
# words typed so far, and what completion must offer.
# usage: completion_test.sh SOURCE_DIR DEMOPLAY DEMOTOOL
set -u
source_dir=$1
PATH=$(dirname "$2"):$(dirname "$3"):$PATH
. "$source_dir/dist/bash-completion/demoplay"
. "$source_dir/dist/bash-completion/demotool"
failed=0
# function | words (the last one is being completed) | the offers, in order
cases=(
    "_demoplay|demoplay --he|--headless --help"
    "_demoplay|demoplay --ver|--version"
    "_demoplay|demoplay --mode 19|1920x1080"
    "_demoplay|demoplay --at 1|"
    "_demoplay|demoplay --vsync |on off"
    "_demoplay|demoplay --windowed --vsync o|on off"
    "_demoplay|demoplay --supersample |2 3 4"
    "_demoplay|demoplay --loop |"
    "_demoplay|demoplay --windowed |$(demoplay --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u | tr '\n' ' ' | sed 's/ $//')"
    "_demotool|demotool p|project particles"
    "_demotool|demotool --v|--version"
    "_demotool|demotool project |decompile compile state"
    "_demotool|demotool model export a.e3d --j|--json"
    "_demotool|demotool particles prod --|--camera --emitter --scene --time"
    "_demotool|demotool build src -|--watch -o"
    "_demotool|demotool build src --|--watch -o"
    "_demotool|demotool build src --w|--watch"
    "_demotool|demotool live src -|-h -o"
)
for c in "${cases[@]}"; do
    IFS='|' read -r function words expected <<<"$c"
    read -r -a COMP_WORDS <<<"$words"
    [[ $words == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function"
    [ "${COMPREPLY[*]}" = "$expected" ] || { echo "FAIL: '$words' completes to '${COMPREPLY[*]}', not '$expected'"; failed=1; }
done
exit $failed

#!/usr/bin/env bash
# Checks a program's bash completion: the options it offers after "-" are exactly those of the
# program's --help, and each case of CASES offers exactly the words it lists.
#
# Usage: completion_offers.sh COMPLETION PROGRAM CASES
# CASES has one case a line: the command line up to the cursor, a tab, then the words expected
# (in any order, separated by spaces). The command line runs in a folder holding the files
# a.dat B.DAT x.Dat c.wav d.flac e.svg f.sf2 notes.txt and the folder sub/. Lines starting with # are skipped.
set -uo pipefail
completion=$1
program=$2
cases=$3
name=$(basename "$completion")

source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1
function_name=$(complete -p "$name" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
[[ -n $function_name ]] || { echo "no completion function registered for $name"; exit 1; }

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder"/{a.dat,B.DAT,x.Dat,c.wav,d.flac,e.svg,f.sf2,notes.txt}
mkdir "$folder/sub"

# The words offered for a command line that ends at the cursor, sorted, one line.
offered() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *' ' || ${#COMP_WORDS[@]} -eq 0 ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    (cd "$folder" && "$function_name" "$name" "${COMP_WORDS[COMP_CWORD]}" \
        "${COMP_WORDS[COMP_CWORD - 1]}" && printf '%s\n' "${COMPREPLY[@]}") |
        sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
check() {
    local line=$1 expected actual
    expected=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
    actual=$(offered "$line")
    if [[ $actual != "$expected" ]]; then
        echo "FAIL [$line]: offered '$actual', expected '$expected'"
        failures=$((failures + 1))
    else
        echo "ok   [$line] -> $actual"
    fi
}

# Every option that --help lists starts a line of its own, indented.
help_options=$("$program" --help | sed -n 's/^ \{1,8\}\(-[^ =[]*\).*/\1/p' | tr '\n' ' ')
[[ -n $help_options ]] || { echo "$program --help lists no options"; exit 1; }
check "$name -" "$help_options"

while IFS=$'\t' read -r line expected; do
    [[ -z $line || $line == '#'* ]] && continue
    check "$line" "$expected"
done <"$cases"

((failures == 0)) || { echo "$failures completion case(s) failed"; exit 1; }

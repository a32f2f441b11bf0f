#!/usr/bin/env bash
# Remakes examples/speech.dat from a sentence recorded with espeak-ng 1.51, with our analyser alone:
#   tools/make_example_speech.sh [TESSALINE_ANALYSE]   (default build/apps/analyse/tessaline-analyse)
# The recording goes to a temporary folder; the command that analyses it is the one a user types.
set -euo pipefail
cd "$(dirname "$0")/.."
analyse=$(realpath "${1:-build/apps/analyse/tessaline-analyse}")
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
espeak-ng -v en -w "$folder/speech.wav" "Tessaline sings what it hears."
"$analyse" --force -o examples/speech.dat "$folder/speech.wav"

#!/usr/bin/env bash
# Whole-program figures: wall time and peak memory (maximum resident set) of
# `lumivar-decode -T` on each sample file that decodes, median of 5 runs, as a Markdown table.
# With --refused, the same for each sample it refuses, in milliseconds, with the reason it
# gave (its last line): a refusal the structure tells is made before anything is allocated
# or developed, so each should take a few milliseconds.
# Inputs are copied to a temporary folder first, since the program writes beside them.
# Usage: bench/decode-samples.sh [--refused] [BUILD_DIR (build-release)] [SAMPLES_DIR (../shared/samples)]
set -euo pipefail
refused=0
if [ "${1:-}" = --refused ]; then
    refused=1
    shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
samples=${2:-$root/../shared/samples}
program=$build/tools/lumivar-decode
[ -x "$program" ] || { echo "build $program first (Release)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | sed -n 3p; }

if ((refused)); then
    echo "| file | wall time | peak memory | reason |"
    echo "|---|---|---|---|"
else
    echo "| file | wall time | peak memory |"
    echo "|---|---|---|"
fi
for file in "$samples"/* "$root"/samples/*.dng; do
    [ -f "$file" ] || continue
    case "$file" in *.md) continue ;; esac
    name=$(basename "$file")
    cp "$file" "$work/$name"
    times=()
    memories=()
    for _ in 1 2 3 4 5; do
        start=$EPOCHREALTIME
        decoded=0
        /usr/bin/time -f "%M" -o "$work/memory" "$program" -T "$work/$name" > /dev/null 2> "$work/err" && decoded=1
        end=$EPOCHREALTIME
        if ((decoded == refused)); then
            times=()
            break # not of the kind asked for
        fi
        times+=("$(awk -v a="$start" -v b="$end" -v ms="$refused" 'BEGIN { printf (ms ? "%.1f" : "%.2f"), (b - a) * (ms ? 1000 : 1) }')")
        memories+=("$(tail -n 1 "$work/memory")")
    done
    rm -f "$work/$name" "$work/${name%.*}.tiff"
    [ ${#times[@]} -eq 5 ] || continue
    t=$(printf '%s\n' "${times[@]}" | median)
    m=$(awk -v k="$(printf '%s\n' "${memories[@]}" | median)" 'BEGIN { printf "%.1f", k / 1024 }')
    if ((refused)); then
        reason=$(grep -v '^Command exited' "$work/err" | tail -n 1 | sed "s|$work/||g")
        printf '| %s | %s ms | %s MiB | %s |\n' "$name" "$t" "$m" "$reason"
    else
        printf '| %s | %s s | %s MiB |\n' "$name" "$t" "$m"
    fi
done

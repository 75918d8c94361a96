#!/usr/bin/env bash
# Whole-program figures of refusals: wall time and peak memory (maximum resident set) of
# `lumivar-decode -T` on each sample file it refuses, median of 5 runs, with the reason it
# gave (its last line), as a Markdown table. A refusal the structure tells is made before
# anything is allocated or developed, so each should take a few milliseconds.
# Inputs are copied to a temporary folder first, as the program writes beside them.
# Usage: bench/refuse-samples.sh [BUILD_DIR (build-release)] [SAMPLES_DIR (../shared/samples)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
samples=${2:-$root/../shared/samples}
program=$build/tools/lumivar-decode
[ -x "$program" ] || { echo "build $program first (Release)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | sed -n 3p; }

echo "| file | wall time | peak memory | reason |"
echo "|---|---|---|---|"
for file in "$samples"/*; do
    [ -f "$file" ] || continue
    case "$file" in *.md) continue ;; esac
    name=$(basename "$file")
    cp "$file" "$work/$name"
    times=()
    memories=()
    for _ in 1 2 3 4 5; do
        start=$EPOCHREALTIME
        if /usr/bin/time -f "%M" -o "$work/memory" "$program" -T "$work/$name" > /dev/null 2> "$work/err"; then
            times=()
            break # developed: not a refusal
        fi
        end=$EPOCHREALTIME
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
        memories+=("$(tail -n 1 "$work/memory")")
    done
    rm -f "$work/$name" "$work/${name%.*}.tiff"
    [ ${#times[@]} -eq 5 ] || continue
    reason=$(grep -v '^Command exited' "$work/err" | tail -n 1 | sed "s|$work/||g")
    t=$(printf '%s\n' "${times[@]}" | median)
    m=$(printf '%s\n' "${memories[@]}" | median)
    printf '| %s | %s ms | %s MiB | %s |\n' "$name" "$t" "$(awk -v k="$m" 'BEGIN { printf "%.1f", k / 1024 }')" "$reason"
done

#!/usr/bin/env bash
# Fails when a subsystem includes a header of a subsystem above it:
# scripts/check-layering.sh [ROOT]. The order is the link order,
#   framework < loss < engine < resources < editor < workbench,
# and engine/tq sits beside loss: it links only the framework and Qt Network,
# so it includes framework/ and itself, while engine/ may include engine/tq/.
# Every folder's sources share the project root as include folder, so only
# this check keeps an upward include out.
set -euo pipefail

root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)

# Sets layer to the layer of a path from the root, or empty outside the
# layered folders. No subshells: the check reads every include of the tree.
layer_of() {
    case $1 in
        framework/*) layer=framework ;;
        loss/*) layer=loss ;;
        engine/tq/*) layer=engine/tq ;;
        engine/*) layer=engine ;;
        resources/*) layer=resources ;;
        editor/*) layer=editor ;;
        workbench/*) layer=workbench ;;
        *) layer= ;;
    esac
}

# The layers each layer may include from.
declare -A allowed=(
    [framework]=" framework "
    [loss]=" framework loss "
    [engine/tq]=" framework engine/tq "
    [engine]=" framework loss engine/tq engine "
    [resources]=" framework loss engine/tq engine resources "
    [editor]=" framework loss engine/tq engine resources editor "
    [workbench]=" framework loss engine/tq engine resources editor workbench "
)

# Sets normal to the path with "." and ".." steps taken out.
normalise() {
    local IFS=/ part
    local -a parts=() out=()
    read -r -a parts <<<"$1"
    for part in "${parts[@]}"; do
        case $part in
            '' | .) ;;
            ..) [ ${#out[@]} -gt 0 ] && unset 'out[${#out[@]}-1]' ;;
            *) out+=("$part") ;;
        esac
    done
    normal="${out[*]}"
}

faults=0
checked=0
# Quoted and angle includes alike: <engine/model.h> reaches the same file.
while IFS=: read -r rel line path; do
    [ -n "$path" ] || continue
    checked=$((checked + 1))
    layer_of "$rel"
    from=$layer
    reldir=${rel%/*}
    if [ -f "$root/$reldir/$path" ]; then
        normalise "$reldir/$path"
    elif [ -f "$root/$path" ]; then
        normalise "$path"
    else
        # Generated headers, Qt's and the system's.
        continue
    fi
    layer_of "$normal"
    [ -n "$layer" ] || continue
    case ${allowed[$from]} in
        *" $layer "*) ;;
        *)
            echo "$rel:$line: includes $normal, but $from may not include from $layer" >&2
            faults=$((faults + 1))
            ;;
    esac
done < <(cd "$root" && grep -rnE --include='*.h' --include='*.cpp' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' \
             framework loss engine resources editor workbench \
         | sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1:\2:\3/')

if [ "$checked" -eq 0 ]; then
    echo "check-layering: no includes found under $root" >&2
    exit 1
fi
if [ "$faults" -gt 0 ]; then
    echo "check-layering: $faults upward include(s) among $checked" >&2
    exit 1
fi
echo "check-layering: $checked includes, none upward"

#!/usr/bin/env bash
# Measures, under Wine, "keelholdc list --json" over 1,000 entries: the wall time of each run
# (median and worst) and the peak resident memory of the process (keelholdc with Wine's own
# libraries in it), beside "keelholdc --version" as the floor that starting a Windows program
# under Wine costs. Puts back everything it touches.
#
#   scripts/measure-cli-list.sh [--runs N] [BUILD_DIR]
#
# BUILD_DIR: a Windows build (default $KEELHOLD_BUILD/win) with bin/keelholdc.exe; the Wine
# prefix is $WINEPREFIX as scripts/env.sh sets it. The entries: 200 values in each of the
# user's and the machine's Run key and 100 records in each of the six store keys, all named
# KeelholdMeasure<n>, written with one "reg import" and deleted the same way afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

runs=5
build=
while (($#)); do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) build=$1; shift ;;
    esac
done
build=${build:-$KEELHOLD_BUILD/win}
exe=$build/bin/keelholdc.exe
[[ -f $exe ]] || { echo "no $exe: build the keelholdc target first" >&2; exit 1; }
keelhold_wineprefix

tmp=$(mktemp -d)
run_path='Software\Microsoft\Windows\CurrentVersion\Run'
keys=("HKEY_CURRENT_USER\\$run_path" "HKEY_LOCAL_MACHINE\\$run_path")
stores=('HKEY_CURRENT_USER\Software\Keelhold\SAFE' 'HKEY_LOCAL_MACHINE\SOFTWARE\Keelhold\SAFE'
        'HKEY_CURRENT_USER\Software\Keelhold\Disabled' 'HKEY_LOCAL_MACHINE\SOFTWARE\Keelhold\Disabled'
        'HKEY_CURRENT_USER\Software\Keelhold\Appeared' 'HKEY_LOCAL_MACHINE\SOFTWARE\Keelhold\Appeared')

# One .reg file that adds (data) or deletes (-) every value.
reg_file() { # add|delete
    local n=0 key store name location
    echo 'Windows Registry Editor Version 5.00'
    for key in "${keys[@]}"; do
        printf '\n[%s]\n' "$key"
        for _ in $(seq 200); do
            name=KeelholdMeasure$n
            if [[ $1 == add ]]; then
                printf '"%s"="\\"C:\\\\Program Files\\\\Vendor %d\\\\app%d.exe\\" /background"\n' \
                    "$name" "$n" "$n"
            else
                printf '"%s"=-\n' "$name"
            fi
            n=$((n + 1))
        done
    done
    for store in "${stores[@]}"; do
        printf '\n[%s]\n' "$store"
        if [[ $store == HKEY_CURRENT_USER* ]]; then location='HCU\\RUN'; else location='HLM\\RUN'; fi
        for _ in $(seq 100); do
            name="KeelholdMeasure$n}{$location}{$location"
            if [[ $1 == add ]]; then
                printf '"%s"="C:\\\\Vendor\\\\app%d.exe /q"\n' "$name" "$n"
            else
                printf '"%s"=-\n' "$name"
            fi
            n=$((n + 1))
        done
    done
}

cleanup() {
    wine reg import "$(winepath -w "$tmp/delete.reg")" /reg:64 >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
reg_file add >"$tmp/add.reg"
reg_file delete >"$tmp/delete.reg"
wine reg import "$(winepath -w "$tmp/add.reg")" /reg:64 >/dev/null 2>&1

measure() { # label, then the arguments; prints median and worst seconds and the peak RSS
    local label=$1 times=() rss=0 i t m
    shift
    for i in $(seq "$runs"); do
        /usr/bin/time -o "$tmp/time" -f '%e %M' wine "$exe" "$@" >"$tmp/out" 2>"$tmp/err"
        read -r t m <"$tmp/time"
        times+=("$t")
        ((m > rss)) && rss=$m
    done
    mapfile -t times < <(printf '%s\n' "${times[@]}" | sort -g)
    printf '%-22s median %6.2f s  worst %6.2f s  peak RSS %6.1f MiB  (%d runs)\n' "$label" \
        "${times[$((runs / 2))]}" "${times[$((runs - 1))]}" "$(echo "$rss / 1024" | bc -l)" "$runs"
}

wine "$exe" --version >/dev/null # the Wine server up before the first measured run
measure "keelholdc --version" --version
measure "keelholdc list --json" list --json
entries=$(grep -c '"state":' "$tmp/out" || true)
echo "list --json gave $entries entries, $(wc -c <"$tmp/out") bytes"

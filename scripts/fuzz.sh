#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UBSan, leak detection) in
# build/fuzz and runs each on a scratch copy of its seed corpus, so the committed corpus
# never changes.
#
#   scripts/fuzz.sh [SECONDS]        each target for SECONDS (default 10)
#   scripts/fuzz.sh --runs COUNT     each target for COUNT executions
#   --if-available                   skip, with a word, when clang's libFuzzer is missing
#   TARGET...                        only these (fuzz_regfile, fuzz_http_response,
#                                    fuzz_shell_link, fuzz_import_document,
#                                    fuzz_runonceex_record, fuzz_task_xml, fuzz_site_date,
#                                    fuzz_block_arguments, fuzz_composite_name,
#                                    fuzz_clean_command, fuzz_cli_arguments,
#                                    fuzz_pipe_message); all by default
#
# A crash, leak or hang fails the script; its input is kept in build/fuzz/artifacts/.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

all=(fuzz_regfile fuzz_http_response fuzz_shell_link fuzz_import_document fuzz_runonceex_record
     fuzz_task_xml fuzz_site_date fuzz_block_arguments fuzz_composite_name fuzz_clean_command
     fuzz_cli_arguments fuzz_pipe_message)
limit=(-max_total_time=10)
if_available=false
targets=()
while (($#)); do
    case $1 in
    --runs) limit=(-runs="$2"); shift 2 ;;
    --if-available) if_available=true; shift ;;
    [0-9]*) limit=(-max_total_time="$1"); shift ;;
    fuzz_*)
        [[ " ${all[*]} " == *" $1 "* ]] || { echo "fuzz: no target $1 (${all[*]})" >&2; exit 2; }
        targets+=("$1"); shift ;;
    *) echo "usage: scripts/fuzz.sh [--if-available] [SECONDS | --runs COUNT] [TARGET...]" >&2
       exit 2 ;;
    esac
done
((${#targets[@]})) || targets=("${all[@]}")

build=$KEELHOLD_BUILD/fuzz

# clang alone is not enough: the fuzzer's runtime comes in its own package.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
    echo "fuzz: clang++ with libFuzzer is missing (scripts/setup.sh installs clang and" \
         "libclang-rt-14-dev)"
    $if_available && { echo "fuzz: skipped"; exit 0; }
    exit 1
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKEELHOLD_FUZZ=ON -DKEELHOLD_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" || exit 1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
mkdir -p "$build/artifacts" "$build/logs"
for target in "${targets[@]}"; do
    scratch=$build/corpus/$target
    rm -rf "$scratch" && mkdir -p "$scratch"
    cp fuzz/corpus/"$target"/* "$scratch"/
    log=$build/logs/$target.log
    start=$SECONDS
    "$build/fuzz/$target" "${limit[@]}" -timeout=10 -detect_leaks=1 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "$scratch" >"$log" 2>&1
    rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if ((rc == 0)); then
        echo "fuzz: $target: ${runs:-?} runs in $((SECONDS - start)) s, no crash, leak or hang"
    else
        status=1
        echo "fuzz: $target FAILED after $((SECONDS - start)) s (log: $log):"
        grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)" \
            "$log" | head -20
    fi
done
exit $status

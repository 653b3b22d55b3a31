#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++-14 (ASan + UBSan) into build-fuzz/
# and runs each one for SECONDS (default 20) on a scratch copy of its seed
# corpus in fuzz/corpus/, which is never written to. Prints one line per
# target and exits non-zero on any crash, leak, timeout or memory blow-up.
#
# Environment: PROVKIT_FUZZ_BUILD (build folder), PROVKIT_FUZZ_JOBS (targets
# run at once; default: the number of cores), PROVKIT_FUZZ_TARGETS (names to
# run, default all), PROVKIT_FUZZ_LOGS (folder of the per-target logs and of
# the inputs that failed; default <build>/fuzz-logs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
build="${PROVKIT_FUZZ_BUILD:-$root/build-fuzz}"
jobs="${PROVKIT_FUZZ_JOBS:-$(nproc)}"
logs="${PROVKIT_FUZZ_LOGS:-$build/fuzz-logs}"
all_targets="request plugin_config move_site ini task_inputs registration_token web_post_reply format"
read -r -a targets <<<"${PROVKIT_FUZZ_TARGETS:-$all_targets}"

# The longest input worth trying per target, and its dictionary.
declare -A max_len=([request]=16384 [plugin_config]=8192 [move_site]=1024 [ini]=8192 [task_inputs]=2048
                    [registration_token]=1024 [web_post_reply]=1024 [format]=2048)
declare -A dict=([request]=request [plugin_config]=json [move_site]=json [ini]=ini [task_inputs]=task_inputs
                 [web_post_reply]=web_post_reply [format]=format)

start=$SECONDS
"$root/scripts/setup.sh" "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DPROVKIT_FUZZ=ON -DPROVKIT_BENCH=OFF
built=$((SECONDS - start))
mkdir -p "$logs"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Runs one target; its summary line goes to $scratch/<name>.line, its status is the target's.
run_target() {
  local name="$1" corpus="$scratch/$1" log="$logs/$1.log"
  mkdir -p "$corpus"
  cp "$root/fuzz/corpus/$name/"* "$corpus/"
  rm -f "$logs/$name-"*  # failing inputs of an earlier run
  local options=(-max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len="${max_len[$name]}"
                 -print_final_stats=1 -artifact_prefix="$logs/$name-")
  [[ -n "${dict[$name]:-}" ]] && options+=(-dict="$root/fuzz/dict/${dict[$name]}.dict")
  local status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/${name}_fuzz" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
  local execs rate cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  local result="ok"
  if ((status != 0)); then
    local reason
    reason=$(grep -m1 -E '^==[0-9]+==ERROR|runtime error|^property violated|ALARM|out-of-memory' "$log" || true)
    result="FAILED (exit $status): ${reason:-see the log}"
  fi
  printf '%-20s %-8s execs=%-10s exec/s=%-7s %s corpus=%d\n' "$name" "${result%%:*}" "${execs:-0}" "${rate:-0}" \
    "${cov:-cov: ?}" "$(find "$corpus" -type f | wc -l)" >"$scratch/$name.line"
  [[ "$result" == ok ]] || printf '  %s\n  log: %s\n' "$result" "$log" >>"$scratch/$name.line"
  return "$status"
}

failed=0
running=0
for name in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done

for name in "${targets[@]}"; do cat "$scratch/$name.line"; done
echo "build ${built}s, fuzzing $((SECONDS - start - built))s, total $((SECONDS - start))s"
exit "$failed"

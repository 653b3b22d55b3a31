#!/usr/bin/env bash
# Measures what one task costs a managed machine, side by side in one run: start-up against /bin/true,
# a full install against curl sending the same two requests, fail-over through a refusing proxy, the
# peak resident memory of each run, the binary's size, and the micro-benchmarks of bench/.
# Usage: bench/run.sh [build-dir]   (default build/; builds there first, as scripts/setup.sh does)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"

# Targets of the plug-in's performance requirements.
readonly startup_target=2.0   # times /bin/true
readonly install_target=1.3   # times curl sending the same requests
readonly rss_target_kib=8192  # peak resident memory of any task
readonly rounds=3             # hyperfine rounds per comparison, pooled; alternating order evens out load drift

# Demo credentials and identities; nothing here is a real secret.
readonly token_key="provkit-bench-key-do-not-use-000"  # 32 characters, the AES-256 key
readonly token="bench-registration-token"
readonly endpoint="5b7c2f9e-1d4a-4c3b-9e8f-0a1b2c3d4e5f"
python=/usr/bin/python3

tmp=""
sandbox_pid=""
source "$root/scripts/legacy_machine.sh"
source "$root/scripts/packages.sh"

clean_up_on_exit

# Builds with scripts/setup.sh, its output kept in $tmp/build.log; sets $build_seconds.
build_all() {
  local started=$SECONDS
  if ! "$root/scripts/setup.sh" "$build" >"$tmp/build.log" 2>&1; then
    tail -n 30 "$tmp/build.log" >&2
    echo "bench: the build failed" >&2
    exit 1
  fi
  build_seconds=$((SECONDS - started))
}

# Prints a TCP port on loopback where nothing listens, so a connection to it is refused.
closed_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Writes the three requests the plug-in answers here: an install, the same install with a proxy
# that refuses connections, and a request for a route the plug-in does not serve.
write_requests() {
  local common=(--request-id bench-install --agent-service-url "$base_url" --endpoint "$endpoint" --key "$token_key"
    --token "$token")
  "$request_bin" install "${common[@]}" >"$tmp/install.request"
  "$request_bin" install "${common[@]}" --proxy-ip 127.0.0.1 --proxy-port "$(closed_port)" --proxy-protocol http \
    >"$tmp/failover.request"
  "$request_bin" install "${common[@]}" --path-prefix /bench-no-route >"$tmp/noroute.request"
}

# Makes $tmp/reset.sh, which puts back the fresh machine and removes the plug-in's log: run before
# every install, untimed.
write_reset() {
  cp -a "$machine" "$tmp/fresh-machine"
  printf 'rm -rf %q %q && cp -a %q %q\n' "$machine" "$log_file" "$tmp/fresh-machine" "$machine" >"$tmp/reset.sh"
}

# Runs one task on a fresh machine and checks its notification; $1 names the request file.
check_install() {
  bash "$tmp/reset.sh"
  "$plugin" "$config" "$log_file" <"$1" >"$tmp/response"
  if ! grep -q '"statusDescription": "Lumarc installed successfully"' "$tmp/response"; then
    cat "$tmp/response" >&2
    echo "bench: the install through $1 did not succeed" >&2
    exit 1
  fi
}

# Writes $tmp/curl.config, which makes curl send the requests the sandbox logged from line $1 on
# (method, URL, headers and body as the plug-in sent them) and discard the answers.
write_curl_config() {
  "$python" - "$base_url" "$tmp" "$1" <<'EOF'
import json, sys
base, tmp, first = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = open(tmp + "/sandbox/requests.jsonl").read().splitlines()[first - 1:]
requests = [json.loads(line) for line in lines]
if len(requests) != 2:
    sys.exit("bench: the install sent %d requests, expected the token resource and the web post" % len(requests))
def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
blocks = []
for i, r in enumerate(requests):
    url = base + r["path"] + ("?" + r["query"] if r["query"] else "")
    lines = ["url = " + quoted(url), "request = " + quoted(r["method"]), "output = /dev/null"]
    sent = {name.lower() for name in r["headers"]}
    for name, value in r["headers"].items():
        if name.lower() not in ("host", "content-length"):
            lines.append("header = " + quoted("%s: %s" % (name, value)))
    # curl's own defaults the plug-in does not send
    for name in ("Accept", "Content-Type", "Expect"):
        if name.lower() not in sent:
            lines.append("header = " + quoted(name + ":"))
    if r["body"]:
        body = "%s/curl-body-%d" % (tmp, i)
        open(body, "w").write(r["body"])
        lines.append("data-binary = " + quoted("@" + body))
    blocks.append("\n".join(lines))
open(tmp + "/curl.config", "w").write("silent\nshow-error\nfail\n" + "\nnext\n".join(blocks) + "\n")
EOF
}

# Times the commands against each other in $rounds hyperfine rounds, the order reversed every other
# round; $1 names the comparison, $2 is "direct" (no shell), "shell" (through bash, for redirections;
# hyperfine subtracts bash's own start) or "fresh" (as shell, with the machine reset before each run),
# then pairs of name and command follow.
compare() {
  local name="$1" mode="$2"
  shift 2
  local pairs=("$@") how=() r i args attempt
  case "$mode" in
    direct) how=(-N -w 10 -r 80) ;;
    shell) how=(--shell bash -w 10 -r 60) ;;
    fresh) how=(--shell bash -w 3 -r 25 --prepare "bash $tmp/reset.sh") ;;
  esac
  for r in $(seq "$rounds"); do
    args=()
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do
      if ((r % 2 == 0)); then
        args=(-n "${pairs[i]}" "${pairs[i + 1]}" "${args[@]}")
      else
        args+=(-n "${pairs[i]}" "${pairs[i + 1]}")
      fi
    done
    # Warnings about outliers go to a file: the report shows the spread instead. The plug-in exits
    # with status 1 while a legacy installer runs (a test's stand-in may, for a moment): a round
    # with a failed run is measured again, at most twice.
    for attempt in 1 2 3; do
      hyperfine --style none --export-json "$tmp/timings/$name.$r.json" "${how[@]}" "${args[@]}" \
        >/dev/null 2>"$tmp/hyperfine.err" && break
      if ((attempt == 3)); then
        cat "$tmp/hyperfine.err" >&2
        echo "bench: timing $name failed" >&2
        exit 1
      fi
      echo "bench: a run of $name failed; measuring its round again" >&2
    done
  done
}

# Prints the largest "Maximum resident set size" (KiB) of three runs of a command, its standard
# input from $1 and the install reset before each run when $2 is "reset".
peak_rss() {
  local input="$1" reset="$2" peak=0 rss _
  shift 2
  for _ in 1 2 3; do
    [[ "$reset" == reset ]] && bash "$tmp/reset.sh"
    rss=$(/usr/bin/time -v "$@" <"$input" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')
    ((rss > peak)) && peak=$rss
  done
  echo "$peak"
}

measure_memory() {
  local run=("$plugin" "$config" "$log_file")
  {
    echo "/bin/true $(peak_rss /dev/null keep /bin/true)"
    echo "Version $(peak_rss /dev/null keep "$plugin" Version)"
    echo "no-route $(peak_rss "$tmp/noroute.request" keep "${run[@]}")"
    echo "install $(peak_rss "$tmp/install.request" reset "${run[@]}")"
    echo "install-failover $(peak_rss "$tmp/failover.request" reset "${run[@]}")"
    echo "curl $(peak_rss /dev/null reset curl -K "$tmp/curl.config")"
  } >"$tmp/rss.txt"
}

measure_size() {
  strip -o "$tmp/stripped" "$plugin"
  {
    echo "file $(stat -c %s "$plugin")"
    echo "stripped $(stat -c %s "$tmp/stripped")"
    size "$plugin" | awk 'NR == 2 { print "mapped " $4 }'
    echo "libraries $(ldd "$plugin" | awk '$1 !~ /linux-vdso|ld-linux/ { printf "%s ", $1 }')"
  } >"$tmp/size.txt"
}

run_micro_benchmarks() {
  local b
  for b in "$build"/bench/*_bench; do
    "$b" --benchmark_min_time=0.05 --benchmark_format=json --benchmark_out="$tmp/micro/${b##*/}.json" \
      --benchmark_out_format=json >/dev/null 2>"$tmp/micro/${b##*/}.err"
  done
}

report() {
  "$python" - "$tmp" "$startup_target" "$install_target" "$rss_target_kib" <<'EOF'
import glob, json, os, statistics, sys
tmp, startup_target, install_target, rss_target = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
times, cpu = {}, {}
for path in sorted(glob.glob(tmp + "/timings/*.json")):
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
        # hyperfine keeps only the mean CPU time of a round; weighted by its runs
        cpu.setdefault(r["command"], []).append(((r["user"] + r["system"]) * 1e3, len(r["times"])))
cpu_ms = {name: sum(m * n for m, n in rounds) / sum(n for _, n in rounds) for name, rounds in cpu.items()}
median = {name: statistics.median(t) * 1e3 for name, t in times.items()}
def spread(name):
    q = statistics.quantiles(times[name], n=4)
    return "%.1f-%.1f" % (q[0] * 1e3, q[2] * 1e3)
misses = []
def verdict(ok, what):
    if not ok:
        misses.append(what)
    return "met" if ok else "MISSED"

print("%-40s %8s %11s %8s %11s %7s %9s  %s" %
      ("whole process, wall time", "median", "p25-p75", "base", "p25-p75", "ratio", "cpu ratio", "target (wall)"))
rows = [
    ("Version", "/bin/true", startup_target, "start-up: Version"),
    ("no-route request", "/bin/true <request", startup_target, "start-up: no-route request"),
    ("install", "curl, same 2 requests", install_target, "install"),
    ("install, proxy refuses", "install", None, None),
]
for name, base, target, what in rows:
    ratio = median[name] / median[base]
    goal = "<= %.1fx %s" % (target, verdict(ratio <= target, what)) if target else \
        "fail-over costs %+.2f ms" % (median[name] - median[base])
    # hyperfine subtracts the shell's own CPU time, which can leave /bin/true with none
    cpu_ratio = "%8.2fx" % (cpu_ms[name] / cpu_ms[base]) if cpu_ms[base] > 0.05 else "%9s" % "n/a"
    print("  %-38s %8.2f %11s %8.2f %11s %6.2fx %s  %s" % (name + " vs " + base, median[name], spread(name),
          median[base], spread(base), ratio, cpu_ratio, goal))
print("  (ms; cpu ratio: user+system time; runs: %s)" % ", ".join("%s %d" % (n, len(t)) for n, t in times.items()))

print()
print("%-44s %9s  %s" % ("peak resident memory (of 3 runs)", "MiB", "target < %d MiB" % (rss_target // 1024)))
for line in open(tmp + "/rss.txt"):
    name, kib = line.split()
    kib = int(kib)
    is_task = name not in ("/bin/true", "curl")
    goal = verdict(kib < rss_target, "memory: " + name) if is_task else "(reference)"
    print("  %-42s %9.2f  %s" % (name, kib / 1024, goal))

print()
size = dict(line.rstrip("\n").split(" ", 1) for line in open(tmp + "/size.txt"))
print("binary: %.1f MiB on disk with debug info, %.2f MiB stripped, %.2f MiB mapped (text+data+bss)" %
      (int(size["file"]) / 2**20, int(size["stripped"]) / 2**20, int(size["mapped"]) / 2**20))
print("loaded at start-up: %s(libcurl and libcrypto are opened on first use)" % size["libraries"])

print()
print("%-44s %12s %12s  %s" % ("micro-benchmarks (--benchmark_min_time=0.05)", "time", "cpu", "counters"))
standard_keys = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
                 "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit", "label"}
for path in sorted(glob.glob(tmp + "/micro/*.json")):
    print("  " + os.path.basename(path)[:-5])
    for b in json.load(open(path))["benchmarks"]:
        unit = b["time_unit"]
        if b.get("error_occurred"):
            print("    %-40s FAILED: %s" % (b["name"], b.get("error_message", "")))
            continue
        counters = " ".join("%s=%.3g" % (k, v) for k, v in b.items()
                            if k not in standard_keys and isinstance(v, (int, float)))
        print("    %-40s %9.0f %s %9.0f %s  %s" % (b["name"], b["real_time"], unit, b["cpu_time"], unit, counters))
    errors = open(path[:-5] + ".err").read().strip()
    if errors:
        print("    " + errors.replace("\n", "\n    "))

print()
print("targets missed: " + ", ".join(misses) if misses else "all targets met")
EOF
}

main() {
  local started=$SECONDS
  install_missing_packages hyperfine time curl
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/provkit-bench.XXXXXX")
  mkdir -p "$tmp/timings" "$tmp/micro" "$tmp/cwd"
  build_all

  plugin="$build/src/provkit-plugin"
  sandbox_bin="$build/sandbox/provkit-sandbox"
  request_bin="$build/sandbox/provkit-request"
  log_file="$tmp/plugin.log"

  make_machine
  start_sandbox --token "$token=31337:4711"
  write_config INFO
  write_requests
  write_reset
  # Runs as the demo does: no proxy from the environment, the systemctl stand-in first on PATH.
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
  export PATH="$standins/bin:$PATH"
  cd "$tmp/cwd"

  local before
  before=$(($(wc -l <"$tmp/sandbox/requests.jsonl") + 1))
  check_install "$tmp/install.request"
  write_curl_config "$before"
  check_install "$tmp/failover.request"

  local measure_started=$SECONDS
  local run="exec $plugin $config $log_file"
  compare startup-version direct "Version" "$plugin Version" "/bin/true" "/bin/true"
  compare startup-noroute shell "no-route request" "$run <$tmp/noroute.request" \
    "/bin/true <request" "exec /bin/true <$tmp/noroute.request"
  compare install fresh "install" "$run <$tmp/install.request" \
    "curl, same 2 requests" "exec curl -K $tmp/curl.config"
  compare failover fresh "install, proxy refuses" "$run <$tmp/failover.request" \
    "install" "$run <$tmp/install.request"
  measure_memory
  measure_size
  run_micro_benchmarks

  echo "provkit-plugin benchmarks: $plugin, peers at $base_url, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  report
  echo
  echo "bench: build $build_seconds s, measurements $((SECONDS - measure_started)) s, total $((SECONDS - started)) s"
}

main

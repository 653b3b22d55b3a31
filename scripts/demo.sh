#!/usr/bin/env bash
# Sets up the machine, builds, and runs the plug-in's main job: its five tasks, through the real binary,
# against loopback stand-ins of its peers, on a throw-away copy of the legacy agent's file layout.
# Usage: scripts/demo.sh [build-dir]   (default build/; the plug-in's log stays in <build-dir>/demo/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
"$root/scripts/setup.sh" "$build"

plugin="$build/src/provkit-plugin"
sandbox_bin="$build/sandbox/provkit-sandbox"
request_bin="$build/sandbox/provkit-request"
# Debian's own interpreter (setup.sh installs it), not whichever wrapper comes first on PATH.
python=/usr/bin/python3

# Demo credentials and identities; nothing here is a real secret.
readonly token_key="provkit-demo-key-do-not-use-0000"   # 32 characters, the AES-256 key
readonly token="demo-registration-token"
readonly member_id="31337"
readonly first_site="4711"
readonly new_site="5150"
readonly endpoint="5b7c2f9e-1d4a-4c3b-9e8f-0a1b2c3d4e5f"
readonly first_regid=1000

log_file="$build/demo/provkit_agent_plugin.log"
tmp=""
sandbox_pid=""
failures=0

if [[ -t 1 ]]; then
  bold=$'\e[1m' green=$'\e[32m' red=$'\e[31m' plain=$'\e[0m'
else
  bold="" green="" red="" plain=""
fi

# The legacy layout, the sandbox and the plug-in configuration, shared with bench/run.sh.
source "$root/scripts/legacy_machine.sh"

clean_up_on_exit

# ---- one task ---------------------------------------------------------------------------------

# Runs one task through the real binary, from the platform's temp folder as its working directory, with
# the systemctl stand-in first on PATH and no proxy from the environment. Arguments go to provkit-request.
run_task() {
  local task="$1"
  shift
  "$request_bin" "$task" --agent-service-url "$base_url" --endpoint "$endpoint" --key "$token_key" "$@" \
    >"$tmp/request"
  rm -rf "$tmp/before"
  cp -a "$machine" "$tmp/before"
  requests_seen=$(wc -l <"$tmp/sandbox/requests.jsonl")
  local status=0
  (cd "$platform_tmp" &&
    env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
      PATH="$standins/bin:$PATH" "$plugin" "$config" "$log_file" <"$tmp/request" >"$tmp/response") || status=$?
  if ((status != 0)); then
    echo "  ${red}the plug-in exited with status $status${plain}"
    failures=$((failures + 1))
  fi
}

# Prints the request line the agent sent and what the plug-in asked of its peers meanwhile.
show_requests() {
  printf '  %-14s %s\n' "route" "$(head -n1 "$tmp/request" | tr -d '\r')"
  tail -n +"$((requests_seen + 1))" "$tmp/sandbox/requests.jsonl" | "$python" -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    query = ("?" + r["query"]) if r.get("query") else ""
    print("  %-14s %s %s%s" % ("peer request", r["method"], r["path"], query))
'
}

# Prints the notification of the response, the outcome coloured on a terminal, and writes
# action, actionStatus, statusDescription and LegacyRegID, tab-separated, to $tmp/outcome.
show_notification() {
  "$python" - "$tmp/response" "$tmp/outcome" "$green" "$red" "$plain" <<'EOF'
import json, sys
response, outcome, green, red, plain = sys.argv[1:]
head, _, body = open(response, "rb").read().decode().partition("\r\n\r\n")
lines = head.split("\r\n")
broker = next((l for l in lines if l.lower().startswith("velvane-plugin-broker-path:")), "")
print("  %-14s %s, %s" % ("notification", lines[0], broker))
try:
    note = json.loads(body)
except ValueError:
    note = {}
    print("    (no JSON body)")
for line in json.dumps(note, indent=2).splitlines() if note else []:
    if line.lstrip().startswith('"actionStatus"'):
        colour = green if note.get("actionStatus") == "success" else red
        line = colour + line + plain
    print("    " + line)
with open(outcome, "w") as out:
    out.write("\t".join(str(note.get(k, "")) for k in ("action", "actionStatus", "statusDescription", "LegacyRegID")))
EOF
}

# Prints an INI file as "section.key = value" lines, for comparing keys.
ini_keys() {
  [[ -f "$1" ]] || return 0
  awk '/^\[/ { section = substr($0, 2, length($0) - 2); next }
       /=/  { i = index($0, "="); print section "." substr($0, 1, i - 1) " = " substr($0, i + 1) }' "$1"
}

# Prints what changed in the machine since the snapshot: the changed keys of INI files (for a new INI
# file its identity keys), a short diff of any other file, and files created or removed.
show_changes() {
  local changed
  changed=$(cd "$tmp" && diff -rq before machine 2>/dev/null |
    sed -E 's/^Files before\/(.*) and machine\/.* differ$/\1/; s/^Only in before(\/?)(.*): (.*)$/\2\1\3/;
            s/^Only in machine(\/?)(.*): (.*)$/\2\1\3/' | sort -u) || true
  printf '  %s\n' "files changed"
  if [[ -z "$changed" ]]; then
    echo "    (none)"
    return
  fi
  local path
  while IFS= read -r path; do
    show_file_change "$path"
  done <<<"$changed"
}

show_file_change() {
  local path="$1" old="$tmp/before/$1" new="$tmp/machine/$1"
  if [[ ! -e "$new" ]]; then
    echo "    /$path: removed"
  elif [[ -d "$new" ]]; then
    echo "    /$path/: folder created"
  elif [[ "$path" == *.ini || "$path" == *.ini.backup ]]; then
    if [[ ! -e "$old" ]]; then
      echo "    /$path: created"
      ini_keys "$new" | sed -En 's/^([A-Z_]+\.(MemberId|SiteId|AgentType|RegisterID|DCRegId) = )/      \1/p'
    else
      echo "    /$path:"
      { diff <(ini_keys "$old") <(ini_keys "$new") || true; } | sed -n 's/^</      -/p; s/^>/      +/p'
    fi
  elif [[ ! -e "$old" ]]; then
    echo "    /$path: created"
    sed 's/^/      /' "$new"
  else
    echo "    /$path:"
    { diff -U0 "$old" "$new" || true; } | sed -e '/^---/d' -e '/^+++/d' -e 's/^/      /'
  fi
}

# Compares the step's outcome with the expected one and counts a mismatch.
check_outcome() {
  local expected actual
  expected=$(printf '%s\t%s\t%s\t%s' "$@")
  actual=$(cat "$tmp/outcome")
  if [[ "$actual" == "$expected" ]]; then
    echo "  ${green}outcome as expected: $2, \"$3\"${4:+, LegacyRegID $4}${plain}"
  else
    echo "  ${red}outcome NOT as expected${plain}"
    echo "    expected: ${expected//$'\t'/ | }"
    echo "    got:      ${actual//$'\t'/ | }"
    failures=$((failures + 1))
  fi
}

# Runs one step: a heading, the task, and everything it showed and changed.
# Usage: step "title" expected-action expected-status expected-description expected-regid task [args...]
step() {
  local title="$1" action="$2" status="$3" description="$4" regid="$5" task="$6"
  shift 6
  step_number=$((step_number + 1))
  echo
  echo "${bold}== $step_number/5 $title ==${plain}"
  run_task "$task" "$@"
  show_requests
  show_notification
  show_changes
  check_outcome "$action" "$status" "$description" "$regid"
}

# ---- the five steps ---------------------------------------------------------------------------

# The legacy agent was never configured: the plug-in fetches the partner details behind the token,
# generates LumarcMobile.ini with its backup and registers the machine.
install_fresh() {
  step "install on a fresh machine, with a registration token" \
    install success "Lumarc installed successfully" "$first_regid" \
    install --request-id demo-1-install --token "$token"
}

# The backup now holds a registration id: nothing to do.
install_again() {
  step "install again: already installed" \
    install success "Lumarc already installed" "$first_regid" \
    install --request-id demo-2-install-again --token "$token"
}

# No installed agent's file: the plug-in's copies get a new endpoint id and are registered again.
force_regenerate() {
  step "forced regeneration of the registration id" \
    reGenerateRegID success "New RegID Generated Successfully for clone machine" "$((first_regid + 1))" \
    force-regenerate --request-id demo-3-force-regenerate
}

# Records the pending move, runs the legacy uninstaller (which removes the legacy agent's files),
# registers the machine anew and clears the pending move.
move_site() {
  step "move the agent to site $new_site" \
    moveAgent success "Successfully moved agent to site $new_site" "" \
    move --request-id demo-4-move --site "$new_site"
}

# The uninstaller is gone with the legacy agent: the plug-in tells the legacy servers that the
# registration is gone and clears the id in its copies.
uninstall() {
  step "uninstall" \
    uninstall success "Lumarc Uninstalled successfully" "" \
    uninstall --request-id demo-5-uninstall
}

show_log() {
  echo
  echo "${bold}== the plug-in's log ==${plain}"
  echo "  $log_file (last lines):"
  tail -n 12 "$log_file" | cut -c1-200 | sed 's/^/    /'
}

main() {
  local started=$SECONDS
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/provkit-demo.XXXXXX")
  mkdir -p "$(dirname "$log_file")"
  rm -f "$log_file"
  make_machine
  start_sandbox --token "$token=$member_id:$first_site" --first-regid "$first_regid" --webpost-prefix /secondary
  write_config DEBUG
  echo "${bold}provkit-plugin demo${plain}: legacy layout in $machine, peers at $base_url"
  step_number=0
  install_fresh
  install_again
  force_regenerate
  move_site
  uninstall
  show_log
  echo
  if ((failures > 0)); then
    echo "${red}demo: $failures step(s) did not end as expected${plain} ($((SECONDS - started)) s)"
    exit 1
  fi
  echo "${green}demo: all five steps ended as expected${plain} ($((SECONDS - started)) s)"
}

main

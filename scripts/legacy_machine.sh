# Sourced by scripts/demo.sh and bench/run.sh: a throw-away copy of the legacy agent's file layout,
# the loopback stand-in of the plug-in's peers (provkit-sandbox) and a plug-in configuration that
# points at both. The caller sets $tmp (a temp dir), $sandbox_bin and $token_key, and calls
# clean_up_on_exit.

# Lays out the legacy agent as unpacked but never configured (no LumarcMobile.ini anywhere yet),
# the platform's folders, and stand-ins for the legacy agent's tools and for systemctl.
make_machine() {
  machine="$tmp/machine"
  lumarc_dir="$machine/opt/Lumarc"
  quadrel_dir="$machine/opt/Quadrel"
  platform_tmp="$quadrel_dir/tmp"
  plugin_dir="$quadrel_dir/plugin/provkit"
  standins="$machine/standins"
  mkdir -p "$lumarc_dir/Configuration" "$platform_tmp" "$plugin_dir" "$standins/bin"

  printf '[%s]\nRegID=\n' "$(hostname)" >"$lumarc_dir/Configuration/DeviceList.ini"

  # The legacy uninstaller removes the legacy agent's files, itself included. Its last line names the
  # platform's own uninstaller, which the plug-in takes out before running it (only an echo here).
  cat >"$lumarc_dir/LumarcUninstall.sh" <<'EOS'
#!/bin/bash
# Stand-in for the legacy agent's uninstaller.
here="$(cd "$(dirname "$0")" && pwd)"
echo "LumarcUninstall.sh: removing the legacy agent from $here"
rm -f "$here/QRXHelpDesk" "$here/LumarcMobile.ini" "$here/Configuration/DeviceList.ini" "$here/LumarcUninstall.sh"
echo "then: /opt/Quadrel/tmptools/uninstall.sh"
EOS

  cat >"$lumarc_dir/QRXHelpDesk" <<EOS
#!/bin/bash
# Stand-in for the legacy help-desk tool: only records its arguments.
echo "QRXHelpDesk \$*" >>"$standins/calls.log"
EOS
  cat >"$standins/bin/systemctl" <<EOS
#!/bin/bash
# Stand-in for systemctl: only records its arguments.
echo "systemctl \$*" >>"$standins/calls.log"
EOS
  chmod +x "$lumarc_dir/LumarcUninstall.sh" "$lumarc_dir/QRXHelpDesk" "$standins/bin/systemctl"
}

# Starts the loopback stand-in of the agent service and the legacy servers, logging every request
# to $tmp/sandbox/requests.jsonl; further arguments go to provkit-sandbox. Sets $sandbox_pid and $base_url.
start_sandbox() {
  mkdir -p "$tmp/sandbox"
  "$sandbox_bin" --port 0 --port-file "$tmp/sandbox/port" --log "$tmp/sandbox/requests.jsonl" "$@" \
    >"$tmp/sandbox/out" 2>&1 &
  sandbox_pid=$!
  for _ in $(seq 100); do
    [[ -s "$tmp/sandbox/port" ]] && break
    if ! kill -0 "$sandbox_pid" 2>/dev/null; then
      cat "$tmp/sandbox/out" >&2
      echo "${0##*/}: the sandbox did not start" >&2
      exit 1
    fi
    sleep 0.05
  done
  [[ -s "$tmp/sandbox/port" ]] || { echo "${0##*/}: the sandbox wrote no port" >&2; exit 1; }
  base_url="http://127.0.0.1:$(cat "$tmp/sandbox/port")"
  touch "$tmp/sandbox/requests.jsonl"
}

# Stops the sandbox, if one runs; safe to call more than once.
stop_sandbox() {
  if [[ -n "${sandbox_pid:-}" ]]; then
    kill -TERM "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
    sandbox_pid=""
  fi
}

# Writes the plug-in's configuration with the log level $1: every peer is the sandbox, every
# folder is in the temp tree. Sets $config.
write_config() {
  config="$plugin_dir/provkit_agent_plugin_cfg.json"
  cat >"$config" <<EOF
{
  "pluginPath": {
    "installLumarc": "/provkit/installLumarc",
    "uninstallLumarc": "/provkit/uninstallLumarc",
    "regenerateregid": "/provkit/regenerateregid",
    "forceregenerateregid": "/provkit/forceregenerateregid",
    "moveAgent": "/provkit/moveAgent"
  },
  "logLevel": "$1",
  "maxLogFileSizeInMB": 10,
  "oldLogFileToKeep": 1,
  "UninstallLumarc": false,
  "ProdURL": "$base_url",
  "PrimaryWebPostURLPROD": "$base_url",
  "SecondaryWebPostURLPROD": "$base_url/secondary",
  "UpdateURLPROD": "$base_url/updates",
  "PrimaryWebPostURL": "$base_url",
  "SecondaryWebPostURL": "$base_url/secondary",
  "TempLocation": "tmp",
  "QuadrelTempLocationLinuxDarwin": "$platform_tmp",
  "QuadrelInstallationDirLinux": "$quadrel_dir",
  "LumarcInstallationDirLinux": "$lumarc_dir",
  "LumarcUninstallLinux": "LumarcUninstall.sh",
  "MoveSiteDir": "$plugin_dir",
  "StopProcessSleepInSeconds": 0,
  "QRXHelpDeskSleepInSeconds": 0,
  "QRXHelpDeskRetryCount": 0,
  "QRXHelpDeskRetryDelayInSeconds": 0,
  "LegacyServicesRegisterRetryCount": 0,
  "LegacyServicesRegisterRetryDelayInSeconds": 0,
  "WebClientConfig": {"TimeoutMinute": 1, "DialTimeoutSecond": 5},
  "ValidateSSLCertificate": true,
  "RegistrationTokenKey": "$token_key"
}
EOF
}

# Stops the sandbox and removes the temp tree; safe to run more than once.
cleanup() {
  stop_sandbox
  if [[ -n "${tmp:-}" ]]; then
    rm -rf -- "$tmp"
    tmp=""
  fi
}

# Runs cleanup when the script ends, also on Ctrl-C or TERM.
clean_up_on_exit() {
  trap cleanup EXIT
  trap 'cleanup; trap - EXIT; exit 130' INT
  trap 'cleanup; trap - EXIT; exit 143' TERM
}

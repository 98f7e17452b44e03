#!/bin/sh
# Sample ./shutdown.sh for an ESXi host. powerwatch runs it at once, from its
# own directory, when an alert for this host carries esxi:1. It asks every
# running virtual machine to shut down cleanly, waits for them up to
# GUEST_WAIT seconds, then powers the host off.
#
# Try it without halting anything: DRY_RUN=1 ./shutdown.sh
# The agent passes its own environment on: an agent started with DRY_RUN=1
# makes this script only print what it would do, so an ESXi drill
# (pw-alert --esxi 1) against that agent powers nothing off. Against an agent
# started without it, the drill is real and the host goes down.
GUEST_WAIT=${GUEST_WAIT:-180}
DRY_RUN=${DRY_RUN:-0}

run() {
  echo "shutdown.sh: $*"
  [ "$DRY_RUN" = 1 ] || "$@"
}

logger -t powerwatch "power alert: shutting down guests, then the host" 2>/dev/null

if command -v vim-cmd >/dev/null 2>&1; then
  # First column of getallvms is the VM id; the header line has none.
  for id in $(vim-cmd vmsvc/getallvms 2>/dev/null | awk 'NR > 1 && $1 ~ /^[0-9]+$/ { print $1 }'); do
    if vim-cmd vmsvc/power.getstate "$id" 2>/dev/null | grep -q "Powered on"; then
      # Clean guest shutdown needs the guest tools; fall back to power off.
      run vim-cmd vmsvc/power.shutdown "$id" || run vim-cmd vmsvc/power.off "$id"
    fi
  done
  waited=0
  while [ "$DRY_RUN" != 1 ] && [ "$waited" -lt "$GUEST_WAIT" ]; do
    on=0
    for id in $(vim-cmd vmsvc/getallvms 2>/dev/null | awk 'NR > 1 && $1 ~ /^[0-9]+$/ { print $1 }'); do
      vim-cmd vmsvc/power.getstate "$id" 2>/dev/null | grep -q "Powered on" && on=1
    done
    [ "$on" = 0 ] && break
    sleep 5
    waited=$((waited + 5))
  done
fi

run poweroff

# shellcheck shell=bash
# The working root's rules, sourced by start-device; the end-to-end tests
# use the same ones for the devices they start.

# The working root when VIDCORE_RUN_ROOT names none.
run_root_default() {
  if [ "$(id -u)" -eq 0 ]; then
    echo /tmp/vidcore-root
  else
    echo "/tmp/vidcore-root-$(id -un)"
  fi
}

# The VIDCORE_IPC_TAG of a working root. The default root keeps the
# device's own shared-memory and semaphore names, so a program that knows
# nothing of tags still finds the preview there; any other root gets a
# short tag of its own, so devices on two roots never share, take over or
# remove each other's objects.
run_root_ipc_tag() {
  local root default
  root=$(realpath -m -- "$1")
  default=$(realpath -m -- "$(run_root_default)")
  [ "$root" = "$default" ] && return 0
  printf '_%s\n' "$(printf '%s' "$root" | sha256sum | cut -c1-8)"
}

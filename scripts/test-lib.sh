# Shared by the scripts that start the programs and wait on their output.
# Sourced; the caller defines fail() and may define wait_check, which runs
# between two polls (to give up at once when a program has ended).

# The programs' user folders, all inside the run's own folder.
private_user_folders() {
  local work=$1
  export XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# WAIT_FOR WHAT COMMAND...: polls until the command succeeds, up to a minute
# (Wine and a busy machine start slowly); says what it waited for when it
# gives up.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 600); do
    if "$@"; then return 0; fi
    if declare -F wait_check >/dev/null; then wait_check "$what"; fi
    sleep 0.1
  done
  fail "gave up waiting for $what"
}

has_line() { grep -q -- "$2" "$1" 2>/dev/null; }

# shellcheck shell=bash disable=SC2034 # jack_pid is for the scripts that source it
# Sourced by the jalv tests: JACK's dummy driver for jalv to run on, a server
# of the test's own.

# own_shm ARGUMENTS...: first thing in a test, with its arguments. JACK keeps
# its servers' registry in /dev/shm, where a server that died leaves it
# damaged for every later one: as root, the test runs again with a /dev/shm
# of its own.
own_shm() {
    if [ "$(id -u)" -eq 0 ] && [ -z "${CORIEL_OWN_SHM:-}" ]; then
        # shellcheck disable=SC2016 # the inner shell expands them
        exec env CORIEL_OWN_SHM=1 unshare --mount --propagation private \
            sh -c 'mount -t tmpfs tmpfs /dev/shm && exec "$0" "$@"' bash "$0" "$@"
    fi
}

# start_jack_dummy NAME LOG: a dummy server called NAME at 48 kHz, its output
# into LOG, its process id in jack_pid; returns once it answers. jalv is told
# to start no server of its own, which it would do if it came first.
jack_pid=""
start_jack_dummy() {
    jackd --no-realtime -n "$1" -d dummy -r 48000 -p 512 >"$2" 2>&1 &
    jack_pid=$!
    export JACK_NO_START_SERVER=1
    local _
    for _ in $(seq 100); do
        JACK_DEFAULT_SERVER="$1" jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "$(basename "$0"): JACK's dummy server did not start:"
    cat "$2"
    return 1
}

# Sourced by the set-up scripts (tools/install-deps.sh, tools/build-windows.sh): installs Debian packages that
# are missing, waiting while another apt process holds the package locks.

# Another apt process (a fresh machine's first updates) may hold the package locks for a while, and
# every apt call waits for them instead of stopping at once. apt-get waits for dpkg's lock by itself
# (DPkg::Lock::Timeout) but not for the package lists' or the download folder's lock, so a call that
# failed on a lock is tried again until the same deadline.
apt_lock_wait=1800
apt_get() {
    local deadline=$((SECONDS + apt_lock_wait)) errors status said=0
    errors=$(mktemp)
    while true; do
        status=0
        apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" "$@" 2>"$errors" || status=$?
        if ((status == 0)) || ! grep -qE "Could not get lock|Unable to lock" "$errors" || ((SECONDS >= deadline)); then
            cat "$errors" >&2
            rm -f "$errors"
            return "$status"
        fi
        ((said)) || echo "Waiting for another apt process to release its lock ($(grep -m1 'Could not get lock' "$errors"))" >&2
        said=1
        sleep 5
    done
}

# install_missing_packages package...: installs those of the packages that are not installed yet.
install_missing_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        export DEBIAN_FRONTEND=noninteractive
        apt_get update -qq
        apt_get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

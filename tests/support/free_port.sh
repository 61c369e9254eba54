# free_port: a TCP port from 20000 to 32767 that nothing listens on, for the test servers'
# scripts, which source this file.
free_port() {
    while :; do
        port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 12768 ))
        hex=$(printf ':%04X' "$port")
        awk -v h="$hex" '$4 == "0A" && substr($2, length($2) - 4) == h { found = 1 } END { exit !found }' \
            /proc/net/tcp /proc/net/tcp6 2>/dev/null || { echo "$port"; return; }
    done
}

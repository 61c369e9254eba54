#!/bin/sh
# A private INN news server for the tests, on 127.0.0.1, never a system service.
#
#   inn_server.sh fetch CACHE                       unpacks Debian's inn2 into CACHE (scripts/bootstrap)
#   inn_server.sh libraries CACHE                   names the library packages inn2 depends on
#   inn_server.sh check CACHE                       fails, naming them, if its libraries are missing
#   inn_server.sh start CACHE INSTANCE [GROUP...]   prints KEY=VALUE lines (also INSTANCE/server.env)
#   inn_server.sh stop INSTANCE                     stops the daemons by PID and removes INSTANCE
#
# CACHE holds Debian's inn2 package unpacked with dpkg-deb, and the package's Depends field in
# CACHE/inn2.depends, from which scripts/bootstrap installs the libraries it links as the release
# names them (libdb5.3 on Debian 12, libdb5.3t64 on Debian 13). Starting never downloads anything. INSTANCE gets its own inn.conf (found
# through INNCONF), database, spool, run and log directories. innd insists on running as the
# user news: it runs in a user namespace whose only user is news, mapped to the caller, so it
# reaches every file the caller reaches (a build tree under a home only its owner may enter,
# too). Where user namespaces are not allowed, root hands it to the real user news with setpriv,
# which must then be able to enter CACHE and INSTANCE.
# Every INN program asks for its host's full name when it reads inn.conf, and nnrpd again for the
# Injection-Info of every post: a host name without a dot is looked up, which costs seconds on a
# machine whose /etc/hosts lacks its own name and whose DNS does not answer (a fresh root, a
# container). The server's programs run in a UTS namespace of their own whose host name is the
# full name news.example.test, so they never look it up.
# Two listeners: innd on a plain port (readers handed to nnrpd, anonymous reading and posting)
# and a standalone nnrpd with TLS from the first byte that serves only after AUTHINFO.
# With INN_LOCAL_PEER=1 in the environment of start, 127.0.0.1 is a feeding peer of innd
# (incoming.conf): innd keeps a connection from it in transit mode, where it reads no group and
# takes no reader's login, until MODE READER hands it to nnrpd, as a server that also takes
# feeds from the reader's own host does.
set -eu
fail() { echo "inn_server.sh: $*" >&2; exit 1; }

libs_of() {   # the library path of an unpacked tree
    echo "$1/usr/lib/news:$1/usr/lib/x86_64-linux-gnu:$1/lib/x86_64-linux-gnu"
}

server_host=news.example.test

as_news() {
    if unshare -U -u --map-user=news --map-group=news --keep-caps true 2>/dev/null; then
        echo "unshare -U --map-user=news --map-group=news"
    elif [ "$(id -un)" = news ]; then
        echo ""
    elif [ "$(id -u)" = 0 ]; then
        echo "setpriv --reuid=news --regid=news --init-groups"
    else
        fail "innd must run as the user news: this system allows no user namespace for $(id -un), and only root could hand it to news"
    fi
}

# Replaces the shell with a command run as news (the way $run names) on the host $server_host.
# The user namespace keeps its capabilities, so that hostname may name its UTS namespace; the
# user news without one runs under the machine's own name.
exec_as_news() {
    # shellcheck disable=SC2016
    named='hostname "$0" && exec "$@"'
    # shellcheck disable=SC2086
    case $run in
    unshare*) exec unshare -U -u --map-user=news --map-group=news --keep-caps sh -c "$named" "$server_host" "$@" ;;
    setpriv*) exec unshare -u sh -c "$named" "$server_host" $run "$@" ;;
    *) exec "$@" ;;
    esac
}

# Whether the runner reached by as_news may read $1 (a directory it must enter).
news_can_enter() {
    # shellcheck disable=SC2086
    $1 test -x "$2" -a -r "$2"
}

fetch() {   # $1 = cache
    [ -x "$1/usr/lib/news/bin/innd" ] && [ -s "$1/inn2.depends" ] && return 0
    rm -rf "$1"                                            # an older unpacking, without inn2.depends
    mkdir -p "$(dirname "$1")"
    work=$(mktemp -d "$1.part.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    packages="inn2 inn2-inews"
    mkdir "$work/debs" "$work/tree"
    # shellcheck disable=SC2086
    (cd "$work/debs" && apt-get download $packages >"$work/apt.log" 2>&1) ||
        { [ "$(id -u)" = 0 ] && apt-get update -qq >/dev/null 2>&1 &&
          (cd "$work/debs" && apt-get download $packages >"$work/apt.log" 2>&1); } ||
        { cat "$work/apt.log" >&2; fail "apt-get download $packages failed"; }
    for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/tree"; done
    dpkg-deb -f "$work"/debs/inn2_*.deb Depends >"$work/tree/inn2.depends"
    chmod u-s,g-s "$work/tree/usr/lib/news/bin/innbind"   # no set-uid copy: ports here are high
    chmod 755 "$work/tree"
    mv -T "$work/tree" "$1" 2>/dev/null || true            # another fetch may have been quicker
    [ -x "$1/usr/lib/news/bin/innd" ] || fail "unpacking inn2 into $1 failed"
}

libraries() {   # $1 = cache: the lib* packages of inn2's Depends, the first of alternatives
    tr ',' '\n' <"$1/inn2.depends" | sed 's/|.*//; s/(.*)//; s/:any//; s/[[:space:]]//g' |
        grep '^lib' | grep -v -- '-perl$' || true
}

check() {   # $1 = cache: every library its programs link is found
    missing=$(for program in "$1"/usr/lib/news/bin/*; do
                  file -b "$program" | grep -q '^ELF' || continue
                  LD_LIBRARY_PATH="$(libs_of "$1")" ldd "$program" 2>/dev/null | awk '/not found/ { print $1 }'
              done | sort -u | tr '\n' ' ')
    [ -z "$missing" ] || fail "the test news server in $1 needs libraries this system lacks: $missing"
}

# shellcheck source=free_port.sh
. "$(cd "$(dirname "$0")" && pwd)/free_port.sh"

write_conf() {   # $1 instance, $2 cache, $3 port
    cat >"$1/etc/inn.conf" <<CONF
domain: example.test
fromhost: example.test
pathhost: news.example.test
organization: "VORPA test server"
mta: "/bin/false %s"
server: 127.0.0.1
port: $3
nnrpdpostport: $3
bindaddress: 127.0.0.1
ovmethod: tradindexed
hismethod: hisv6
enableoverview: true
artcutoff: 0
status: 0
# nnrpd turns readers away above a load average of 16 by default, which a busy build machine
# reaches: never here.
nnrpdloadlimit: 0
timer: 0
htmlstatus: false
doinnwatch: false
pgpverify: false
tlscertfile: $1/etc/cert.pem
tlskeyfile: $1/etc/key.pem
pathnews: $2/usr/lib/news
pathbin: $2/usr/lib/news/bin
pathcontrol: $2/usr/lib/news/bin/control
pathfilter: $1/filter
pathetc: $1/etc
pathdb: $1/db
pathspool: $1/spool
patharticles: $1/spool/articles
pathoverview: $1/spool/overview
pathincoming: $1/spool/incoming
pathoutgoing: $1/spool/outgoing
patharchive: $1/spool/archive
pathtmp: $1/tmp
pathrun: $1/run
pathlog: $1/log
pathhttp: $1/http
CONF
}

start() {
    cache=$1 dir=$2; shift 2
    bin=$cache/usr/lib/news/bin
    [ -x "$bin/innd" ] || fail "INN is not unpacked in $cache: scripts/bootstrap fetches it"
    run=$(as_news)
    mkdir "$dir"
    dir=$(cd "$dir" && pwd -P)
    # A start that fails leaves nothing behind: no daemon, no folder.
    innd='' nnrpd=''
    trap 'for pid in $nnrpd $innd; do kill -KILL "$pid" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
    cd "$dir"   # innd keeps its working directory: one that news may enter
    for sub in etc db spool/articles spool/overview spool/incoming/tmp spool/outgoing spool/archive run log \
               tmp http filter; do
        mkdir -p "$dir/$sub"
    done
    user=vorpa password=secret-$$
    echo 'ME:*::' >"$dir/etc/newsfeeds"
    if [ "${INN_LOCAL_PEER:-}" = 1 ]; then
        printf 'peer local {\n  hostname: "127.0.0.1"\n}\n' >"$dir/etc/incoming.conf"
    else
        : >"$dir/etc/incoming.conf"   # no feeding peers: every client is a reader
    fi
    printf 'method tradspool {\n  newsgroups: *\n  class: 0\n}\n' >"$dir/etc/storage.conf"
    printf '/remember/:1\n*:A:never:never:never\n' >"$dir/etc/expire.ctl"
    printf '%s:%s\n' "$user" "$(openssl passwd -6 "$password")" >"$dir/etc/users.passwd"
    chmod 640 "$dir/etc/users.passwd"
    login="auth \"login\" {
    hosts: \"*\"
    auth: \"ckpasswd -f $dir/etc/users.passwd\"
}
access \"login\" {
    users: \"*\"
    newsgroups: \"*\"
    access: RPNA
}"
    printf '%s\n' "$login" >"$dir/etc/readers-tls.conf"
    printf 'auth "anyone" {\n  hosts: "*"\n  default: "<anyone>"\n}\n%s\naccess "anyone" {\n  users: "<anyone>"\n  newsgroups: "*"\n  access: RPNA\n}\n' \
        "$login" >"$dir/etc/readers.conf"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost \
        -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -keyout "$dir/etc/key.pem" -out "$dir/etc/cert.pem" \
        2>/dev/null
    chmod 600 "$dir/etc/key.pem"
    printf 'control 0000000000 0000000001 n\ncontrol.cancel 0000000000 0000000001 n\njunk 0000000000 0000000001 n\n' >"$dir/db/active"
    # The groups asked for at start go straight into the active file: a ctlinnd newgroup each
    # would cost seconds for a few hundred groups.
    for group in "$@"; do
        printf '%s 0000000000 0000000001 y\n' "$group" >>"$dir/db/active"
    done
    : >"$dir/db/newsgroups"; : >"$dir/db/active.times"; : >"$dir/db/history"
    write_conf "$dir" "$cache" 1119   # the real port is chosen below
    case $run in
    setpriv*)
        chown -R news:news "$dir"
        for needed in "$bin" "$dir"; do
            news_can_enter "$run" "$needed" ||
                fail "the user news cannot enter $needed (a directory above it is closed to others): put the build tree and TMPDIR where others may enter"
        done ;;
    esac
    export INNCONF="$dir/etc/inn.conf" LD_LIBRARY_PATH="$(libs_of "$cache")" HOME="$dir/tmp"
    (cd "$dir/db" && exec_as_news "$bin/makedbz" -i -o -s "${INN_HISTORY_SIZE:-10000}") || fail "makedbz failed"

    for attempt in 1 2 3 4 5; do
        port=$(free_port)
        write_conf "$dir" "$cache" "$port"
        # -t 1: innd looks at signals every second (its select timeout)
        (exec_as_news "$bin/innd" -f -u -t 1) </dev/null >>"$dir/log/innd.out" 2>&1 &
        innd=$!
        up=0
        for _ in $(seq 200); do
            (exec_as_news "$bin/ctlinnd" -t 1 mode) >/dev/null 2>&1 && { up=1; break; }
            kill -0 "$innd" 2>/dev/null || break
            sleep 0.05
        done
        [ $up = 1 ] && break
        kill -KILL "$innd" 2>/dev/null || true
    done
    [ $up = 1 ] || { cat "$dir/log/errlog" "$dir/log/innd.out" >&2 2>/dev/null; fail "innd did not start"; }
    for attempt in 1 2 3 4 5; do
        tls_port=$(free_port)
        (exec_as_news "$bin/nnrpd" -D -f -n -4 127.0.0.1 -p "$tls_port" -S -c "$dir/etc/readers-tls.conf") \
            </dev/null >>"$dir/log/nnrpd-tls.out" 2>&1 &
        nnrpd=$!
        up=0
        for _ in $(seq 100); do
            [ -s "$dir/run/nnrpd-$tls_port.pid" ] && { up=1; break; }
            kill -0 "$nnrpd" 2>/dev/null || break
            sleep 0.05
        done
        [ $up = 1 ] && break
        kill -KILL "$nnrpd" 2>/dev/null || true
    done
    [ $up = 1 ] || { kill -KILL "$innd"; fail "the TLS nnrpd did not start"; }
    cat >"$dir/server.env" <<ENV
PORT=$port
TLS_PORT=$tls_port
USER=$user
PASSWORD=$password
CA_FILE=$dir/etc/cert.pem
INND_PID=$(cat "$dir/run/innd.pid")
NNRPD_PID=$(cat "$dir/run/nnrpd-$tls_port.pid")
CACHE=$cache
ENV
    trap - EXIT
    cat "$dir/server.env"
}

# Runs an INN tool of the instance as news: inn_server.sh tool INSTANCE ctlinnd newgroup g y
tool() {
    dir=$1; shift
    . "$dir/server.env"
    export INNCONF="$dir/etc/inn.conf" LD_LIBRARY_PATH="$(libs_of "$CACHE")" HOME="$dir/tmp"
    cmd=$1; shift
    run=$(as_news)
    exec_as_news "$CACHE/usr/lib/news/bin/$cmd" "$@"
}

stop() {
    dir=$1
    NNRPD_PID='' INND_PID=''
    [ -f "$dir/server.env" ] && . "$dir/server.env"
    # innd notices a bare SIGTERM only when its select times out; it was started with -t 1.
    # Every process of the instance (a start cut short left no server.env) carries its INNCONF.
    for pid in $NNRPD_PID $INND_PID $(grep -slxzF "INNCONF=$dir/etc/inn.conf" /proc/[0-9]*/environ 2>/dev/null |
                                      sed 's|/proc/\([0-9]*\)/environ|\1|'); do
        [ "$pid" = $$ ] || kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$dir"
}

case ${1:-} in
fetch) fetch "$2" ;;
libraries) libraries "$2" ;;
check) check "$2" ;;
start) shift; start "$@" ;;
stop) stop "$2" ;;
tool) shift; tool "$@" ;;
*) fail "usage: inn_server.sh fetch CACHE | libraries CACHE | check CACHE | start CACHE INSTANCE [GROUP...] | stop INSTANCE | tool INSTANCE COMMAND..." ;;
esac

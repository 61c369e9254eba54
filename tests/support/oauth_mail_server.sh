#!/bin/sh
# A private mail submission server for the tests that checks OAuth2 tokens, on 127.0.0.1, never a
# system service: Debian's Postfix (smtpd) with SMTP AUTH through Dovecot's SASL, and Dovecot's
# oauth2 checks (a password database in 2.3, the mechanisms' own settings in 2.4) asking a
# token-introspection endpoint of its own (RFC 7662, oauth_introspection.py) whether a token is
# good.
#
#   oauth_mail_server.sh start INSTANCE CERT KEY [MECHANISMS]
#                                                  prints KEY=VALUE lines (also INSTANCE/server.env)
#   oauth_mail_server.sh stop INSTANCE             stops the daemons by PID and removes INSTANCE
#
# A server that is not stopped stops itself after 15 minutes (OAUTH_MAIL_SERVER_LIFETIME seconds
# in the environment of start), so that a test killed on its way leaves no daemons for long.
#
# INSTANCE is an empty directory; it gets the configurations, the logs (log/), the accepted mail
# (a maildir, mail/inbox/) and the tokens file INSTANCE/tokens that the endpoint reads at each
# request (see oauth_introspection.py). The submission port offers STARTTLS with CERT and KEY,
# and AUTH only after it (XOAUTH2 and OAUTHBEARER, checked by the endpoint; PLAIN and LOGIN for
# the user and password it prints); MECHANISMS, when given, are the only ones EHLO offers
# (smtpd_sasl_mechanism_filter, as "xoauth2"). Every mail it accepts, to any address, is
# delivered into the maildir: none leaves the machine.
#
# Postfix's master insists on root (it hands its services to the user postfix), so this runs as
# root only: the daemons are an ordinary process tree of the caller with their own
# configuration, queue and sockets, started with `master -d -c` and `dovecot -F -c`, and ended
# by PID. The user postfix must be able to enter INSTANCE (it is made 0755), so TMPDIR must not
# lie under a directory closed to others. Dovecot 2.3 (Debian 12) and 2.4 (Debian 13) read
# different configurations: each gets its own.
set -eu
fail() { echo "oauth_mail_server.sh: $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
postfix_daemons=/usr/lib/postfix/sbin
lifetime_seconds=${OAUTH_MAIL_SERVER_LIFETIME:-900}

# shellcheck source=free_port.sh
. "$here/free_port.sh"

listening() {   # whether something listens on 127.0.0.1:$1
    hex=$(printf ':%04X' "$1")
    awk -v h="$hex" '$4 == "0A" && substr($2, length($2) - 4) == h { found = 1 } END { exit !found }' /proc/net/tcp
}

dovecot_conf() {   # $1 instance: what Dovecot 2.3 (Debian 12) and 2.4 (Debian 13) share, then each its own
    conf=$1/dovecot/dovecot.conf
    case $(dovecot --version) in
    2.3.*) version=2.3 ;;
    *) version=2.4 ;;
    esac
    : >"$conf"
    # Dovecot 2.4 wants its configuration's version first.
    [ $version = 2.3 ] || printf 'dovecot_config_version = 2.4.0\ndovecot_storage_version = 2.4.0\n' >"$conf"
    cat >>"$conf" <<CONF
base_dir = $1/dovecot/run
state_dir = $1/dovecot/state
instance_name = vorpa-test-$$
log_path = $1/log/dovecot.log
listen = 127.0.0.1
ssl = no
shutdown_clients = yes
default_internal_user = dovecot
default_internal_group = dovecot
default_login_user = dovenull
auth_mechanisms = plain login xoauth2 oauthbearer
auth_verbose = yes
auth_cache_size = 0
# A refusal is answered at once: no delay, and no penalty growing with each failure from
# 127.0.0.1 (which would soon outlast Postfix's wait for an answer).
auth_failure_delay = 0
service anvil {
  chroot =
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
CONF
    # The endpoint is asked about every token (RFC 7662 2.1) and names its user.
    introspection_settings="introspection_mode = post
  introspection_url = http://127.0.0.1:$introspection_port/introspect
  username_attribute = username
  active_attribute = active
  active_value = true
  force_introspection = yes"
    if [ $version = 2.3 ]; then
        printf "%s\n" "$introspection_settings" | sed 's/^ *//' >"$1/dovecot/oauth2.conf.ext"
        cat >>"$conf" <<CONF
protocols = none
auth_debug = yes
auth_username_format = %u
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $1/dovecot/oauth2.conf.ext
}
passdb {
  driver = passwd-file
  mechanisms = plain login
  args = scheme=PLAIN username_format=%u $1/dovecot/users
}
userdb {
  driver = static
  args = uid=dovecot gid=dovecot home=$1/mail
}
service auth {
  unix_listener $1/dovecot/auth-postfix {
    mode = 0666
  }
}
CONF
    else
        # 2.4's mechanisms check tokens themselves, with the oauth2 settings, and no passdb.
        cat >>"$conf" <<CONF
protocols =
log_debug = category=auth
auth_username_format = %{user}
oauth2 {
  $introspection_settings
}
passdb passwd-file {
  default_password_scheme = PLAIN
  passwd_file_path = $1/dovecot/users
}
userdb static {
  fields {
    uid = dovecot
    gid = dovecot
    home = $1/mail
  }
}
service auth {
  unix_listener auth-postfix {
    path = $1/dovecot/auth-postfix
    mode = 0666
  }
}
CONF
    fi
}

postfix_conf() {   # $1 instance, $2 certificate, $3 key, $4 port, $5 mechanisms offered (empty: all)
    conf=$1/postfix/conf
    cat >"$conf/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $1/postfix/queue
data_directory = $1/postfix/data
command_directory = /usr/sbin
daemon_directory = $postfix_daemons
meta_directory = /etc/postfix
shlib_directory = /usr/lib/postfix
mail_owner = postfix
setgid_group = postdrop
maillog_file = $1/log/postfix.log
maillog_file_prefixes = $1/log
myhostname = mail.example.test
mydomain = example.test
myorigin = example.test
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.1/32
alias_maps =
alias_database =
local_recipient_maps =
biff = no
smtputf8_enable = yes
# Every mail goes into one maildir, to any address; none leaves the machine.
transport_maps = static:virtual
default_transport = error:no mail leaves the test server
relay_transport = error:no mail leaves the test server
virtual_mailbox_base = $1/mail
virtual_mailbox_maps = static:inbox/
virtual_uid_maps = static:$(id -u postfix)
virtual_gid_maps = static:$(id -g postfix)
# RFC 6409 submission: STARTTLS, then AUTH through Dovecot, then mail.
smtpd_tls_cert_file = $2
smtpd_tls_key_file = $3
smtpd_tls_security_level = may
smtpd_tls_auth_only = yes
smtpd_tls_loglevel = 1
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = $1/dovecot/auth-postfix
smtpd_sasl_security_options = noanonymous
smtpd_sasl_tls_security_options = noanonymous
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_banner = \$myhostname ESMTP test submission
CONF
    [ -z "$5" ] || printf 'smtpd_sasl_mechanism_filter = %s\n' "$5" >>"$conf/main.cf"
    # No chroot (the last but three column): the daemons reach the instance by absolute paths.
    cat >"$conf/master.cf" <<CONF
127.0.0.1:$4 inet n - n - - smtpd
cleanup   unix  n - n - 0 cleanup
qmgr      unix  n - n 300 1 qmgr
tlsmgr    unix  - - n 1000? 1 tlsmgr
rewrite   unix  - - n - - trivial-rewrite
bounce    unix  - - n - 0 bounce
defer     unix  - - n - 0 bounce
trace     unix  - - n - 0 bounce
verify    unix  - - n - 1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n - - proxymap
anvil     unix  - - n - 1 anvil
scache    unix  - - n - 1 scache
virtual   unix  - n n - - virtual
error     unix  - - n - - error
retry     unix  - - n - - error
discard   unix  - - n - - discard
postlog   unix-dgram n - n - 1 postlogd
CONF
}

postfix_queue() {   # $1 instance: the queue's folders as postfix-files makes them
    queue=$1/postfix/queue
    mkdir -p "$queue/pid"
    for sub in active bounce corrupt defer deferred flush hold incoming private saved trace; do
        mkdir -p "$queue/$sub"
        chmod 700 "$queue/$sub"
    done
    mkdir -p "$queue/maildrop" "$queue/public"
    chown -R postfix:postfix "$queue" "$1/postfix/data"
    chown root:root "$queue" "$queue/pid"
    chown postfix:postdrop "$queue/maildrop" "$queue/public"
    chmod 730 "$queue/maildrop"
    chmod 710 "$queue/public"
}

start() {
    dir=$1 cert=$2 key=$3 mechanisms=${4:-}
    [ "$(id -u)" = 0 ] || fail "Postfix's master runs only as root, and $(id -un) is not"
    if ! id postfix >/dev/null 2>&1 || ! id dovecot >/dev/null 2>&1 || [ ! -x "$postfix_daemons/master" ] ||
        ! command -v dovecot >/dev/null; then
        fail "postfix and dovecot-core are not installed: run scripts/bootstrap"
    fi
    dir=$(cd "$dir" && pwd -P)
    [ -z "$(ls -A "$dir")" ] || fail "$dir is not empty"
    # A start that fails leaves no daemon behind; the folder stays for its logs.
    introspection='' dovecot_pid='' master=''
    trap 'for pid in $master $dovecot_pid $introspection; do kill -TERM "$pid" 2>/dev/null || true; done' EXIT
    chmod 755 "$dir"
    mkdir -p "$dir/log" "$dir/dovecot" "$dir/postfix/conf" "$dir/postfix/data" "$dir/mail/inbox"
    : >"$dir/tokens"
    user=vorpa@example.test password=secret-$$
    printf '%s:{PLAIN}%s\n' "$user" "$password" >"$dir/dovecot/users"
    chown -R postfix:postfix "$dir/mail"

    /usr/bin/python3 "$here/oauth_introspection.py" "$dir/tokens" "$dir/introspection.port" \
        </dev/null >>"$dir/log/introspection.log" 2>&1 &
    introspection=$!
    for _ in $(seq 200); do
        [ -s "$dir/introspection.port" ] && break
        kill -0 "$introspection" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$dir/introspection.port" ] || { cat "$dir/log/introspection.log" >&2; fail "the introspection endpoint did not start"; }
    introspection_port=$(cat "$dir/introspection.port")

    dovecot_conf "$dir"
    dovecot -F -c "$dir/dovecot/dovecot.conf" </dev/null >>"$dir/log/dovecot.out" 2>&1 &
    dovecot_pid=$!
    for _ in $(seq 200); do
        [ -S "$dir/dovecot/auth-postfix" ] && break
        kill -0 "$dovecot_pid" 2>/dev/null || break
        sleep 0.05
    done
    [ -S "$dir/dovecot/auth-postfix" ] ||
        { cat "$dir/log/dovecot.out" "$dir/log/dovecot.log" >&2 2>/dev/null; fail "dovecot did not start"; }

    postfix_queue "$dir"
    up=0
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        postfix_conf "$dir" "$cert" "$key" "$port" "$mechanisms"
        # A process group of its own: master ends its services on SIGTERM by signalling its group.
        setsid "$postfix_daemons/master" -d -c "$dir/postfix/conf" </dev/null >>"$dir/log/master.out" 2>&1 &
        master=$!
        for _ in $(seq 200); do
            listening "$port" && { up=1; break; }
            kill -0 "$master" 2>/dev/null || break
            sleep 0.05
        done
        [ $up = 1 ] && break
        kill -TERM "$master" 2>/dev/null || true
        wait "$master" 2>/dev/null || true
        master=''
    done
    [ $up = 1 ] || { cat "$dir/log/master.out" "$dir/log/postfix.log" >&2 2>/dev/null; fail "postfix did not start"; }
    # A test that dies without stopping the server leaves it running for a while only: a reaper
    # in a process group of its own stops it after $lifetime_seconds.
    # shellcheck disable=SC2016
    setsid sh -c 'sleep "$1"; exec sh "$2" stop "$3"' reaper "$lifetime_seconds" "$here/oauth_mail_server.sh" "$dir" \
        </dev/null >/dev/null 2>&1 &
    reaper=$!
    cat >"$dir/server.env" <<ENV
PORT=$port
USER=$user
PASSWORD=$password
MAILDIR=$dir/mail/inbox
DOVECOT_VERSION=$(dovecot --version | cut -d' ' -f1)
INTROSPECTION_PID=$introspection
DOVECOT_PID=$dovecot_pid
MASTER_PID=$master
REAPER_PID=$reaper
ENV
    trap - EXIT
    cat "$dir/server.env"
}

stop() {
    dir=$1
    MASTER_PID='' DOVECOT_PID='' INTROSPECTION_PID='' REAPER_PID=''
    # shellcheck source=/dev/null
    [ -f "$dir/server.env" ] && . "$dir/server.env"
    # The reaper's own stop (its process group's leader, by exec) does not end itself.
    [ -z "$REAPER_PID" ] || [ "$REAPER_PID" = $$ ] || kill -s TERM -- "-$REAPER_PID" 2>/dev/null || true
    # master and dovecot end their children on SIGTERM; wait for them (bounded) so that the
    # instance's folder is no longer in use when it is removed.
    for pid in $MASTER_PID $DOVECOT_PID $INTROSPECTION_PID; do kill -TERM "$pid" 2>/dev/null || true; done
    for _ in $(seq 100); do
        alive=''
        for pid in $MASTER_PID $DOVECOT_PID $INTROSPECTION_PID; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ -z "$alive" ] && break
        sleep 0.05
    done
    [ -z "$MASTER_PID" ] || kill -s KILL -- "-$MASTER_PID" 2>/dev/null || true   # master's whole group
    for pid in $DOVECOT_PID $INTROSPECTION_PID; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}

case ${1:-} in
start) shift; start "$@" ;;
stop) stop "$2" ;;
*) fail "usage: oauth_mail_server.sh start INSTANCE CERT KEY [MECHANISMS] | stop INSTANCE" ;;
esac

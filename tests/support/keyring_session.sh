#!/bin/sh
# Runs a command beside a keyring of its own: GNOME's keyring daemon on a private D-Bus session
# bus (start it with dbus-run-session), its keyring files in a fresh folder, unlocked with a
# throwaway password. The daemon is stopped when the command ends; its process id is in
# KEYRING_DAEMON_PID.
#   dbus-run-session -- keyring_session.sh COMMAND [ARGUMENT...]
set -eu
data=$(mktemp -d)
export XDG_DATA_HOME="$data"
unset XDG_RUNTIME_DIR
# With KEYRING_WITHOUT_COLLECTION=1 the keyring starts empty: no login collection, and no
# collection under the alias "default".
if [ "${KEYRING_WITHOUT_COLLECTION:-}" = 1 ]; then
  gnome-keyring-daemon --foreground --components=secrets >/dev/null &
else
  printf 'throwaway' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
fi
daemon=$!
# The command may stop the daemon (SIGSTOP) to play a keyring that does not answer.
export KEYRING_DAEMON_PID="$daemon"
trap 'kill -CONT "$daemon" 2>/dev/null; kill "$daemon" 2>/dev/null; wait "$daemon" 2>/dev/null; rm -rf "$data"' EXIT
# The daemon takes its name on the bus once it serves; 20 s at most.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -ge 200 ]; then
    echo "keyring_session: the keyring daemon did not start" >&2
    exit 1
  fi
  sleep 0.1
done
"$@"

"""A token-introspection endpoint (RFC 7662) on 127.0.0.1 and an ephemeral port, for the mail
server of the tests whose OAuth2 logins it decides.

Usage: oauth_introspection.py TOKENS_FILE PORT_FILE

Writes its port to PORT_FILE once it listens (written whole, then renamed into place). Answers a
POST whose form body holds "token=<token>" (RFC 7662 2.1) from TOKENS_FILE, read again at every
request so that the test may change it while the server runs: one token a line, tab-separated,
"<token>\t<user>\t<state>", where the state is "active" (the token is good for that user),
"inactive" (expired or revoked: RFC 7662 2.2's {"active": false}) or "refused" (the endpoint
itself answers 401, as one does to a client it does not know). A token not in the file is
inactive. Ends on SIGTERM.
"""

import http.server
import json
import os
import signal
import sys
import urllib.parse


def lookup(tokens_file, token):
    """The user and state of a token, or (None, "inactive") for one the file does not hold."""
    try:
        with open(tokens_file, encoding="utf-8") as lines:
            for line in lines:
                fields = line.rstrip("\n").split("\t")
                if len(fields) == 3 and fields[0] == token:
                    return fields[1], fields[2]
    except FileNotFoundError:
        pass
    return None, "inactive"


class Introspection(http.server.BaseHTTPRequestHandler):
    tokens_file = ""

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8"))
        user, state = lookup(self.tokens_file, form.get("token", [""])[0])
        if state == "failing":
            self.answer(503, {"error": "temporarily_unavailable"})
        elif state == "active":
            self.answer(200, {"active": True, "username": user, "email": user, "scope": "mail"})
        else:
            self.answer(200, {"active": False})

    def answer(self, status, document):
        body = json.dumps(document).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("introspection: " + (format % args) + "\n")
        sys.stderr.flush()


def main(tokens_file, port_file):
    Introspection.tokens_file = tokens_file
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Introspection)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(port_file + ".part", "w", encoding="ascii") as out:
        out.write(str(server.server_address[1]) + "\n")
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

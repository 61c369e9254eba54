"""Debian's aiosmtpd on 127.0.0.1 and an ephemeral port, for the mail component's tests.

Usage: aiosmtpd_server.py DIRECTORY [--starttls CERT KEY | --tls CERT KEY]
                          [--auth USER PASSWORD [--exclude-mechanism NAME]...] [--size BYTES]
                          [--close-after-message] [--kill-at N PIDFILE]

Prints "PORT <n>" once it listens. Every message it accepts is saved as DIRECTORY/<n>.eml
(the DATA content as received, with the transparency dots removed) and DIRECTORY/<n>.env (the
envelope: "MAIL FROM" and one "RCPT TO" per accepted recipient, one a line, then "AUTH <user>"
when the client logged in and "TLS <version>" when the connection was encrypted). A recipient
whose address begins with "unknown" is refused, as a server refuses a mailbox it does not
have. Ends when its standard input closes, and after five minutes at the latest.

--starttls offers STARTTLS, --tls speaks TLS from the first byte, each with that certificate
and key. --auth requires AUTH with that user and password before MAIL (offered only after
STARTTLS in that mode); --exclude-mechanism leaves a mechanism out (PLAIN, LOGIN). --size
offers and enforces SIZE.

--close-after-message takes one message per connection, as servers with such a limit do: the
next MAIL on the connection gets "421" and the connection is closed (RFC 5321 3.8). --kill-at saves the N-th message, then kills the
process whose number PIDFILE holds with SIGKILL before it can read the reply: a client that
dies with a message in flight. It kills once.
"""

import argparse
import asyncio
import os
import signal
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Saver:
    def __init__(self, directory, close_after_message=False, kill_at=None):
        self.directory = directory
        self.count = 0
        self.close_after_message = close_after_message
        self.kill_at = kill_at

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.close_after_message and getattr(session, "messages_taken", 0) > 0:
            asyncio.get_running_loop().call_soon(server.transport.close)
            return "421 4.7.0 one message per connection"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("unknown"):
            return "550 5.1.1 <" + address + ">: no such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        secure = server.transport.get_extra_info("ssl_object")
        self.count += 1
        base = os.path.join(self.directory, str(self.count))
        with open(base + ".eml.part", "wb") as message:
            message.write(envelope.original_content)
        with open(base + ".env", "w", encoding="latin-1") as env:
            env.write("MAIL FROM " + envelope.mail_from + "\n")
            for recipient in envelope.rcpt_tos:
                env.write("RCPT TO " + recipient + "\n")
            if session.authenticated:
                env.write("AUTH " + session.auth_data.login.decode("latin-1") + "\n")
            if secure is not None:
                env.write("TLS " + secure.version() + "\n")
        os.rename(base + ".eml.part", base + ".eml")
        if self.kill_at and self.count == int(self.kill_at[0]):
            pid_file = self.kill_at[1]
            self.kill_at = None
            kill(pid_file)
        session.messages_taken = getattr(session, "messages_taken", 0) + 1
        return "250 Message accepted for delivery"


def kill(pid_file):
    """Kills the process named in pid_file, waiting a few seconds for the file to be written."""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            with open(pid_file, encoding="ascii") as text:
                pid = int(text.read().strip())
            break
        except (OSError, ValueError):
            time.sleep(0.05)
    else:
        return
    os.kill(pid, signal.SIGKILL)


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode("latin-1")
        self.password = password.encode("latin-1")

    def __call__(self, server, session, envelope, mechanism, auth_data):
        good = (isinstance(auth_data, LoginPassword) and auth_data.login == self.user
                and auth_data.password == self.password)
        return AuthResult(success=good, handled=False, auth_data=auth_data)


def tls_context(files):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(*files)
    return context


async def main(options):
    loop = asyncio.get_running_loop()
    saver = Saver(options.directory, options.close_after_message, options.kill_at)
    settings = dict(hostname="sink.test", data_size_limit=options.size or None, decode_data=False,
                    enable_SMTPUTF8=options.smtputf8)
    if options.starttls:
        settings.update(tls_context=tls_context(options.starttls), require_starttls=True)
    if options.auth:
        # Implicit TLS is not STARTTLS to aiosmtpd: AUTH is offered there as on plain text.
        settings.update(authenticator=Authenticator(*options.auth), auth_required=True,
                        auth_require_tls=bool(options.starttls),
                        auth_exclude_mechanism=options.exclude_mechanism)
    server = await loop.create_server(
        lambda: SMTP(saver, **settings), "127.0.0.1", 0,
        ssl=tls_context(options.tls) if options.tls else None)
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    stdin_closed = loop.create_future()
    loop.add_reader(sys.stdin.fileno(),
                    lambda: os.read(sys.stdin.fileno(), 4096) or stdin_closed.done() or stdin_closed.set_result(None))
    try:
        await asyncio.wait_for(stdin_closed, timeout=300)
    except asyncio.TimeoutError:
        pass
    server.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--auth", nargs=2, metavar=("USER", "PASSWORD"))
    parser.add_argument("--exclude-mechanism", action="append", default=[])
    parser.add_argument("--size", type=int, default=0)
    parser.add_argument("--close-after-message", action="store_true")
    parser.add_argument("--kill-at", nargs=2, metavar=("N", "PIDFILE"))
    parser.add_argument("--smtputf8", action="store_true")
    asyncio.run(main(parser.parse_args()))

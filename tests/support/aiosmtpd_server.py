"""Debian's aiosmtpd on 127.0.0.1 and an ephemeral port, for the mail component's tests.

Usage: aiosmtpd_server.py DIRECTORY

Prints "PORT <n>" once it listens. Every message it accepts is saved as DIRECTORY/<n>.eml
(the DATA content as received, with the transparency dots removed) and DIRECTORY/<n>.env (the
envelope: "MAIL FROM" and one "RCPT TO" per accepted recipient, one a line). A recipient
whose address begins with "unknown" is refused, as a server refuses a mailbox it does not
have. Ends when its standard input closes, and after five minutes at the latest.
"""

import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class Saver:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("unknown"):
            return "550 5.1.1 <" + address + ">: no such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.directory, str(self.count))
        with open(base + ".eml.part", "wb") as message:
            message.write(envelope.original_content)
        with open(base + ".env", "w", encoding="latin-1") as env:
            env.write("MAIL FROM " + envelope.mail_from + "\n")
            for recipient in envelope.rcpt_tos:
                env.write("RCPT TO " + recipient + "\n")
        os.rename(base + ".eml.part", base + ".eml")
        return "250 Message accepted for delivery"


async def main(directory):
    loop = asyncio.get_running_loop()
    saver = Saver(directory)
    server = await loop.create_server(
        lambda: SMTP(saver, hostname="sink.test", data_size_limit=None, decode_data=False),
        "127.0.0.1", 0)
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
    asyncio.run(main(sys.argv[1]))

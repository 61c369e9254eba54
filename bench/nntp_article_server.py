#!/usr/bin/python3
"""A news server for the memory benchmarks, on 127.0.0.1 and an ephemeral port (printed as
"PORT <n>"): one group, bench.big, whose one article (number 1, subject "big match") holds
MEGABYTES of lines of LINE_BYTES bytes each in its body. It offers COMPRESS DEFLATE (RFC 8054)
when asked to, so that the article costs the link almost nothing and the client's memory is
all that is measured. It serves one connection at a time and ends when its standard input
closes.

Usage: nntp_article_server.py MEGABYTES LINE_BYTES [--compress]
"""

import socket
import sys
import threading
import zlib


def article_blocks(megabytes, line_bytes):
    """The article's reply after its status line, in blocks of about a megabyte."""
    header = (b"Path: bench\r\nFrom: bench@example.test\r\nNewsgroups: bench.big\r\n"
              b"Subject: big match\r\nMessage-ID: <1@bench.test>\r\n"
              b"Date: Mon, 14 Dec 2026 00:00:00 +0000\r\n\r\n")
    line = b"x" * line_bytes + b"\r\n"
    per_block = max(1, (1 << 20) // len(line))
    total = megabytes << 20
    yield header
    sent = 0
    while sent < total:
        count = min(per_block, (total - sent + len(line) - 1) // len(line))
        yield line * count
        sent += count * len(line)
    yield b".\r\n"


def serve(connection, megabytes, line_bytes, compress):
    deflate = None

    def send(data):
        if deflate is not None:
            data = deflate.compress(data) + deflate.flush(zlib.Z_SYNC_FLUSH)
        connection.sendall(data)

    send(b"200 bench server ready\r\n")
    inflate = None
    pending = b""
    while True:
        data = connection.recv(65536)
        if not data:
            return
        if inflate is not None:
            data = inflate.decompress(data)
        pending += data
        while b"\r\n" in pending:
            line, pending = pending.split(b"\r\n", 1)
            words = line.split()
            command = words[0].upper() if words else b""
            if command == b"CAPABILITIES":
                send(b"101 capabilities\r\nVERSION 2\r\nREADER\r\nOVER\r\n"
                     + (b"COMPRESS DEFLATE\r\n" if compress and deflate is None else b"") + b".\r\n")
            elif command == b"MODE":
                send(b"201 reading\r\n")
            elif command == b"COMPRESS" and compress and deflate is None:
                send(b"206 compressing\r\n")
                deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
                inflate = zlib.decompressobj(-15)
                pending = inflate.decompress(pending)
            elif command == b"GROUP":
                send(b"211 1 1 1 bench.big\r\n")
            elif command == b"OVER" or command == b"XOVER":
                send(b"224 overview\r\n1\tbig match\tbench@example.test\tMon, 14 Dec 2026 00:00:00 +0000\t"
                     b"<1@bench.test>\t\t1\t1\r\n.\r\n")
            elif command == b"ARTICLE":
                send(b"220 1 <1@bench.test> article\r\n")
                for block in article_blocks(megabytes, line_bytes):
                    send(block)
            elif command == b"QUIT":
                send(b"205 bye\r\n")
                return
            else:
                send(b"500 unknown command\r\n")


def main():
    megabytes = int(sys.argv[1])
    line_bytes = int(sys.argv[2])
    compress = "--compress" in sys.argv[3:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    def accept():
        while True:
            connection, _ = listener.accept()
            with connection:
                try:
                    serve(connection, megabytes, line_bytes, compress)
                except OSError:
                    pass

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()

"""Takes a received message apart with Python's email package, independently of the sender.

Usage: mime_dump.py MESSAGE DIRECTORY

Writes into DIRECTORY:
  headers       one line per header of the message: name, a tab, the decoded value (latin-1, or
                UTF-8 when it holds a character latin-1 lacks), unfolded and without the blanks
                before it
  addresses     one line per address in From, To and Cc, as email.utils.getaddresses reads
                them: header name, display name (decoded), address, separated by tabs
  body          the decoded text of the message (single part) or of its text part
  parts         one line per attachment: index, content type, file name, transfer encoding,
                the Content-Type "name" parameter and the decoded Content-Description
  <index>.bin   the decoded bytes of each attachment
Uuencoded parts (no transfer encoding, a "begin" line in the body) are decoded line by line
with binascii, as the email package decodes x-uuencode.
"""

import binascii
import email
import email.header
import email.policy
import email.utils
import os
import re
import sys


def unfolded(value):
    return re.sub(r"\r?\n(?=[ \t])", "", value).lstrip(" \t")


def written(text):
    """The text in latin-1, or in UTF-8 when it holds a character that latin-1 lacks."""
    try:
        return text.encode("latin-1")
    except UnicodeEncodeError:
        return text.encode("utf-8")


def decoded(value):
    return str(email.header.make_header(email.header.decode_header(unfolded(value))))


def uudecode(payload):
    lines = payload.split(b"\r\n")
    out = bytearray()
    inside = False
    for line in lines:
        if not inside:
            inside = line.startswith(b"begin ")
            continue
        if line == b"end":
            break
        if not line:
            continue
        try:
            out += binascii.a2b_uu(line)
        except binascii.Error:
            # Padding that is not zero: decode only the characters the count needs.
            count = (line[0] - 32) & 63
            out += binascii.a2b_uu(line[: 1 + (count * 4 + 2) // 3])
    return bytes(out)


def main(message_path, directory):
    # From bytes, not from a binary file: the file reader would turn CR LF into LF.
    with open(message_path, "rb") as f:
        message = email.message_from_bytes(f.read(), policy=email.policy.compat32)
    with open(os.path.join(directory, "headers"), "wb") as out:
        for name, value in message.items():
            out.write(written(name + "\t" + decoded(value) + "\n"))
    with open(os.path.join(directory, "addresses"), "w", encoding="latin-1", newline="") as out:
        for name, value in message.items():
            if name.lower() not in ("from", "to", "cc"):
                continue
            for display, address in email.utils.getaddresses([unfolded(value)]):
                out.write("%s\t%s\t%s\n" % (name, decoded(display), address))
    body = b""
    parts = []
    if message.is_multipart():
        for part in message.get_payload():
            is_text_part = (part.get_content_type() == "text/plain"
                            and part.get_param("name") is None and not parts and not body)
            if is_text_part:
                body = part.get_payload(decode=True)
            else:
                parts.append(part)
    else:
        body = message.get_payload(decode=True)
    with open(os.path.join(directory, "body"), "wb") as out:
        out.write(body)
    with open(os.path.join(directory, "parts"), "w", encoding="latin-1", newline="") as listing:
        for index, part in enumerate(parts, 1):
            encoding = part.get("Content-Transfer-Encoding", "")
            # Without a transfer encoding, the bytes as they came.
            data = part.get_payload(decode=True)
            if not encoding and b"\r\nbegin 666 " in b"\r\n" + data:
                data = uudecode(data)
            with open(os.path.join(directory, "%d.bin" % index), "wb") as out:
                out.write(data)
            name = email.utils.collapse_rfc2231_value(part.get_param("name") or "")
            listing.write("%d\t%s\t%s\t%s\t%s\t%s\n" % (index, part.get_content_type(),
                                                        part.get_filename() or "", encoding, name,
                                                        decoded(part.get("Content-Description", ""))))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

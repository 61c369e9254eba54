"""The mail benchmark's Python client: one message with one base64 attachment, composed with
the email package and sent with smtplib.

Usage: python_send.py PORT FILE [--starttls CAFILE]

With --starttls it asks for TLS (starttls()) and trusts the certificate in CAFILE.
"""

import smtplib
import ssl
import sys
from email.message import EmailMessage


def main(port, path, cafile=None):
    message = EmailMessage()
    message["From"] = "ann@example.org"
    message["To"] = "bob@example.org"
    message["Subject"] = "bench"
    message.set_content("See the file.")
    with open(path, "rb") as f:
        message.add_attachment(f.read(), maintype="application", subtype="octet-stream", filename="file.bin")
    with smtplib.SMTP("127.0.0.1", port) as smtp:
        if cafile:
            smtp.starttls(context=ssl.create_default_context(cafile=cafile))
        smtp.send_message(message)


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2], sys.argv[4] if sys.argv[3:4] == ["--starttls"] else None)

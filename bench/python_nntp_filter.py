"""The way a user would filter news in Python: nntplib, OVER of the new range, and a plain
substring test per term, group after group. For comparison with vorpa-filter.

Usage: python_nntp_filter.py HOST PORT TERMS_FILE GROUP...
Prints the number of matching articles.
"""

import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib

host, port, terms_file, groups = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
terms = [line.rstrip("\n").lower() for line in open(terms_file, encoding="latin-1") if line.strip()]
server = nntplib.NNTP(host, port, readermode=True)
matches = 0
for group in groups:
    _, count, first, last, _ = server.group(group)
    _, overviews = server.over((first, last))
    for number, fields in overviews:
        text = (fields.get("subject", "") + "\n" + fields.get("from", "")).lower()
        if any(term in text for term in terms):
            matches += 1
server.quit()
print(matches)

#!/usr/bin/env python3
"""Prints one entry of the tool's access table ("vistrel_access.conf" beside the program).

Usage: make_access_entry.py <level> [iterations]
The password is read from the terminal without echo (or from standard input when that is not a
terminal). The line holds the level, the iteration count, a random salt and the PBKDF2-HMAC-SHA-256
hash of the password; the password itself is not written anywhere. Append the line to the table;
entries are tried in order and the first match gives its level.
"""
import getpass
import hashlib
import os
import sys


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    level = int(sys.argv[1])
    iterations = int(sys.argv[2]) if len(sys.argv) == 3 else 200000
    if level < 0 or iterations < 100000:
        sys.exit("the level must not be negative and the iterations at least 100000")
    if sys.stdin.isatty():
        password = getpass.getpass("Password: ")
        if getpass.getpass("Again: ") != password:
            sys.exit("the two passwords differ")
    else:
        password = sys.stdin.readline().rstrip("\n")
    if not password:
        sys.exit("empty password")
    salt = os.urandom(16)
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, iterations, 32)
    print(f"{level} {iterations} {salt.hex()} {digest.hex()}")


if __name__ == "__main__":
    main()

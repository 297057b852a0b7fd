# Prints the reference conversions the character-set tests compare against, from Python's codecs:
#   B <byte> <cp850 code point> <cp1252 code point or -1> <UTF-8 of the cp850 character, hex>
#   S <UTF-16LE hex> <UTF-8 hex>          for texts beyond the single-byte sets
import codecs

for b in range(256):
    dos = ord(bytes([b]).decode("cp850"))
    try:
        ansi = ord(bytes([b]).decode("cp1252"))
    except UnicodeDecodeError:
        ansi = -1
    print("B", b, dos, ansi, chr(dos).encode("utf-8").hex())

for text in ["a\u00e4b", "\u20ac 5", "\U0001F600x", "\u4e2d\u6587", "\U00010348\U0010FFFF"]:
    print("S", text.encode("utf-16-le").hex(), text.encode("utf-8").hex())

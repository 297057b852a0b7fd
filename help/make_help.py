#!/usr/bin/env python3
"""Writes the tool's help pages from help_texts.tsv.

Each line of the data file is a page, an anchor (empty for the page's top), a heading and a short
text. A page whose name holds "NN" before the extension is written once per language number
(01, 49, 33); other pages are written once.

Usage: make_help.py <help_texts.tsv> <output folder>
"""
import html
import os
import sys

LANGUAGES = ("01", "49", "33")


def read_pages(path):
    pages = {}
    order = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4:
                sys.exit(f"{path}:{number}: expected 4 tab-separated fields, found {len(fields)}")
            page, anchor, heading, text = fields
            if page not in pages:
                pages[page] = {"title": page, "intro": "", "sections": []}
                order.append(page)
            if anchor:
                pages[page]["sections"].append((anchor, heading, text))
            else:
                pages[page]["title"], pages[page]["intro"] = heading, text
    return order, pages


def page_names(page):
    dot = page.rfind(".")
    if dot >= 4 and page[dot - 2:dot] == "NN":
        return [page[:dot - 2] + lang + page[dot:] for lang in LANGUAGES]
    return [page]


def render(page):
    e = html.escape
    out = ["<!DOCTYPE html>", "<html lang=\"en\">", "<head>", "<meta charset=\"utf-8\">",
           f"<title>{e(page['title'])}</title>", "</head>", "<body>",
           f"<h1>{e(page['title'])}</h1>", f"<p>{e(page['intro'])}</p>"]
    for anchor, heading, text in page["sections"]:
        out.append(f"<h2 id=\"{e(anchor)}\"><a name=\"{e(anchor)}\"></a>{e(heading)}</h2>")
        out.append(f"<p>{e(text)}</p>")
    out += ["</body>", "</html>", ""]
    return "\n".join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    order, pages = read_pages(sys.argv[1])
    os.makedirs(sys.argv[2], exist_ok=True)
    # A one-language page may share its name with the English page of a "NN" page ("ufont_01.htm"):
    # then that file holds the anchors of both.
    files = {}
    for page in order:
        for name in page_names(page):
            if name not in files:
                files[name] = {"title": pages[page]["title"], "intro": pages[page]["intro"], "sections": []}
            known = {s[0] for s in files[name]["sections"]}
            files[name]["sections"] += [s for s in pages[page]["sections"] if s[0] not in known]
    for name, page in files.items():
        text = render(page)
        target = os.path.join(sys.argv[2], name)
        old = None
        if os.path.exists(target):
            with open(target, encoding="utf-8") as f:
                old = f.read()
        if old != text:
            with open(target, "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    main()

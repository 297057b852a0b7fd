#!/usr/bin/env python3
"""Writes the tool's help pages from the texts in this folder and checks them against the help-topic table.

texts_en.txt, texts_de.txt and texts_fr.txt hold the sections of the pages in English, German and French.
A section starts with a line "== <page>[#<anchor>] | <heading>"; without an anchor it is the page's top
(its title and introduction). A page whose name holds "NN" before the extension is written once per
language (01 English, 49 German, 33 French); other pages exist in English only.

The lines of a section:
  an empty line               ends a paragraph
  "  " (two blanks) first     an example, shown as it is written
  "- " first                  an item of a list
  `text`                      a name or command as it is typed
  [[page#anchor]], [[#anchor]] a link to another section (its heading is the link's text)

  "| " first                  a row of a table (the first row of a table is its heading)
  {{terminal models}}         (a line of its own) the table of the terminal models the tool knows,
                              made from the model table in the tool's source (fourth argument)

The build stops when a row of the help-topic table has no section in one of the languages, when a
section still holds placeholder text, when a German or French section is a copy of the English one,
when the languages do not have the same sections, or when a link leads nowhere. The contents section
(vistr_NN.htm#contents) and the a-to-z page get a list of every page and section.

Usage: make_help.py <help_topic_table.cpp> <folder of the texts> <output folder> <terminal_constants.cpp>
"""
import html
import os
import re
import sys

LANGUAGES = (("en", "01"), ("de", "49"), ("fr", "33"))
PLACEHOLDERS = ("what this window, command or setting does", "what it does, its arguments and an example")
NAV = {"en": ("Contents", "Index from A to Z", "Topics of this page"),
       "de": ("Inhalt", "Stichwortverzeichnis von A bis Z", "Themen dieser Seite"),
       "fr": ("Sommaire", "Index de A à Z", "Sujets de cette page")}


class Problems(list):
    def fail(self):
        if self:
            sys.exit("help pages:\n  " + "\n  ".join(self))


def read_table(path):
    rows = re.findall(r'\{\s*(\d+)\s*,\s*"([^"]*)"\s*,\s*"([^"]*)"\s*\}', open(path, encoding="utf-8").read())
    return [(int(t), f, a) for t, f, a in rows if int(t) > 0]


def read_texts(path, problems):
    """Sections in file order: key -> (heading, body lines)."""
    sections = {}
    key = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("== "):
                head, _, heading = line[3:].partition(" | ")
                key = head.strip()
                if key in sections:
                    problems.append(f"{path}:{number}: section {key} appears twice")
                if not heading.strip():
                    problems.append(f"{path}:{number}: section {key} has no heading")
                sections[key] = (heading.strip(), [])
            elif key is not None:
                sections[key][1].append(line)
            elif line.strip() and not line.startswith("#"):
                problems.append(f"{path}:{number}: text before the first section")
    return sections


# The newer ARM firmware (up to 255 display pages in flash, longer text lines) runs on these processors.
ARM_PROCESSORS = {2148, 2292, 2294, 2378, 2468, 2478}
COLOURS = {1: "monochrome", 8: "256 colours", 16: "65,536 colours"}


def terminal_model_rows(path, problems):
    """The table of terminal models, as "| " lines, from the model table in the tool's source."""
    source = open(path, encoding="utf-8").read()
    keys = {name: [k for k in re.findall(r'"([^"]+)"', body)]
            for name, body in re.findall(r'const char\* const (kKeys\w+)\[\] = \{([^}]*)\}', source)}
    rows = re.findall(r'\{"([^"]+)",\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*\d+,\s*\d+,\s*(\d{8}),'
                      r'\s*\d+,\s*\d+,\s*\d+,\s*(kKeys\w+),\s*(\d+),', source)
    if not rows:
        problems.append(f"{path}: no rows of the terminal model table found")
        return []
    out = ["| Model | Display (pixels) | Colours | Simulated firmware of | Newer ARM firmware | Keys | CAN FD ports"]
    for name, width, height, depth, processor, date, key_list, fd in rows:
        names = keys.get(key_list, [])
        ports = ", ".join(f"CAN{n + 1}" for n in range(4) if int(fd) >> n & 1) or "none"
        out.append(f"| {name} | {width} x {height} | {COLOURS.get(int(depth), depth + ' bits')} | "
                   f"{date[:4]}-{date[4:6]}-{date[6:]} | {'yes' if int(processor) in ARM_PROCESSORS else 'no'} | "
                   f"{names[0] + '..' + names[-1] if names else 'none'} | {ports}")
    return out


def expand_models(texts, models):
    for sections in texts.values():
        for key, (heading, lines) in sections.items():
            if "{{terminal models}}" in (l.strip() for l in lines):
                sections[key] = (heading, [m for l in lines for m in (models if l.strip() == "{{terminal models}}" else [l])])


def split_key(key):
    page, _, anchor = key.partition("#")
    return page, anchor


def is_multilingual(page):
    dot = page.rfind(".")
    return dot >= 4 and page[dot - 2:dot] == "NN"


def file_name(page, number):
    if not is_multilingual(page):
        return page
    dot = page.rfind(".")
    return page[:dot - 2] + number + page[dot:]


def body_text(lines):
    return " ".join(l.strip() for l in lines if l.strip())


def check(table, texts, problems):
    en = texts["en"]
    # One-language pages that share their name with the English file of an "NN" page take its sections.
    english_files = {file_name(split_key(k)[0], "01"): split_key(k)[0] for k in en if is_multilingual(split_key(k)[0])}
    for topic, page, anchor in table:
        key = page + ("#" + anchor if anchor else "")
        if key in en:
            continue
        shared = english_files.get(page)
        if shared and (shared + ("#" + anchor if anchor else "")) in en:
            continue
        if shared and not anchor:
            continue
        problems.append(f"topic {topic}: no section {key} in texts_en.txt")
    for key in en:
        page, anchor = split_key(key)
        if anchor and page not in en and page not in english_files:
            problems.append(f"texts_en.txt: page {page} of section {key} has no top section (title)")
    multi = [k for k in en if is_multilingual(split_key(k)[0])]
    for lang, _ in LANGUAGES[1:]:
        own = texts[lang]
        for key in multi:
            if key not in own:
                problems.append(f"texts_{lang}.txt: section {key} is missing")
            elif body_text(own[key][1]) == body_text(en[key][1]):
                problems.append(f"texts_{lang}.txt: section {key} is a copy of the English text")
        for key in own:
            if key not in en or not is_multilingual(split_key(key)[0]):
                problems.append(f"texts_{lang}.txt: section {key} is not one of the English sections with \"NN\"")
    for lang, _ in LANGUAGES:
        for key, (heading, lines) in texts[lang].items():
            text = body_text(lines)
            if not text:
                problems.append(f"texts_{lang}.txt: section {key} has no text")
            for p in PLACEHOLDERS:
                if p in text.lower():
                    problems.append(f"texts_{lang}.txt: section {key} holds the placeholder \"{p}\"")


INLINE = re.compile(r"`([^`]+)`|\[\[([^\]]+)\]\]")


class Renderer:
    def __init__(self, texts, lang, number):
        self.en = texts["en"]
        self.own = texts[lang]
        self.lang = lang
        self.number = number
        self.problems = None

    def section(self, key):
        return self.own.get(key) or self.en.get(key)

    def href(self, key, from_page):
        page, anchor = split_key(key)
        target = file_name(page, self.number)
        if target == file_name(from_page, self.number):
            return "#" + anchor if anchor else "#"
        return html.escape(target) + ("#" + html.escape(anchor) if anchor else "")

    def inline(self, text, page):
        out, pos = [], 0
        for m in INLINE.finditer(text):
            out.append(html.escape(text[pos:m.start()]))
            if m.group(1) is not None:
                out.append("<code>" + html.escape(m.group(1)) + "</code>")
            else:
                key = m.group(2)
                if key.startswith("#"):
                    key = page + key
                found = self.section(key)
                if not found:
                    self.problems.append(f"texts_{self.lang}.txt: link [[{m.group(2)}]] in page {page} leads nowhere")
                    out.append(html.escape(key))
                else:
                    out.append(f"<a href=\"{self.href(key, page)}\">{html.escape(found[0])}</a>")
            pos = m.end()
        out.append(html.escape(text[pos:]))
        return "".join(out)

    def body(self, lines, page):
        out, para, items, example, table = [], [], [], [], []

        def flush():
            if table:
                cells = [[c.strip() for c in row.strip().strip("|").split(" | ")] for row in table]
                out.append("<table border=\"1\" cellpadding=\"3\"><tr>" +
                           "".join("<th>" + self.inline(c, page) + "</th>" for c in cells[0]) + "</tr>" +
                           "".join("<tr>" + "".join("<td>" + self.inline(c, page) + "</td>" for c in row) + "</tr>"
                                   for row in cells[1:]) + "</table>")
                table.clear()
            if para:
                out.append("<p>" + self.inline(" ".join(para), page) + "</p>")
                para.clear()
            if items:
                out.append("<ul>" + "".join("<li>" + self.inline(i, page) + "</li>" for i in items) + "</ul>")
                items.clear()
            if example:
                out.append("<pre>" + html.escape("\n".join(example)) + "</pre>")
                example.clear()

        for line in lines:
            if not line.strip():
                flush()
            elif line.startswith("| "):
                if para or items or example:
                    flush()
                table.append(line)
            elif line.startswith("  "):
                if para or items:
                    flush()
                example.append(line[2:])
            elif line.startswith("- "):
                if para or example or table:
                    flush()
                items.append(line[2:].strip())
            else:
                if example or table or (items and not line.startswith(" ")):
                    flush()
                para.append(line.strip())
        flush()
        return "\n".join(out)


def page_order(texts):
    order = []
    for key in texts["en"]:
        page = split_key(key)[0]
        if page not in order:
            order.append(page)
    return order


def contents_list(r, order, current):
    out = ["<ul class=\"contents\">"]
    for page in order:
        top = r.section(page)
        anchors = [k for k in r.en if split_key(k)[0] == page and split_key(k)[1]]
        out.append(f"<li><a href=\"{r.href(page, current)}\">{html.escape(top[0] if top else page)}</a>")
        if anchors:
            out.append("<ul>" + "".join(f"<li><a href=\"{r.href(k, current)}\">{html.escape(r.section(k)[0])}</a></li>"
                                        for k in anchors) + "</ul>")
        out.append("</li>")
    out.append("</ul>")
    return "\n".join(out)


def a_to_z_list(r, current):
    entries = sorted(((r.section(k)[0], k) for k in r.en if split_key(k)[1] or not split_key(k)[0].startswith("a_to_z")),
                     key=lambda e: (e[0].casefold(), e[1]))
    out, letter = [], None
    for heading, key in entries:
        first = heading[:1].upper()
        if first != letter:
            if letter is not None:
                out.append("</ul>")
            out.append(f"<h3>{html.escape(first)}</h3>\n<ul class=\"a_to_z\">")
            letter = first
        out.append(f"<li><a href=\"{r.href(key, current)}\">{html.escape(heading)}</a></li>")
    if letter is not None:
        out.append("</ul>")
    return "\n".join(out)


STYLE = ("body{font-family:sans-serif;max-width:60em;margin:1em auto;padding:0 1em;line-height:1.4}"
         "pre{background:#f3f3f3;padding:.5em;overflow:auto}code{background:#f3f3f3}"
         "nav{font-size:90%;border-bottom:1px solid #ccc;padding-bottom:.3em}h2{margin-top:1.6em}")


def render_file(r, name, pages, order):
    """One output file made of the sections of one or more pages (first page gives the title)."""
    first = pages[0]
    top = r.section(first)
    title = top[0] if top else first
    nav = NAV[r.lang]
    out = ["<!DOCTYPE html>", f"<html lang=\"{r.lang}\">", "<head>", "<meta charset=\"utf-8\">",
           f"<title>{html.escape(title)}</title>", f"<style>{STYLE}</style>", "</head>", "<body>",
           f"<nav><a href=\"{r.href('vistr_NN.htm#contents', first)}\">{html.escape(nav[0])}</a> | "
           f"<a href=\"{r.href('a_to_z_NN.htm', first)}\">{html.escape(nav[1])}</a></nav>",
           f"<h1 id=\"top\">{html.escape(title)}</h1>"]
    if top:
        out.append(r.body(top[1], first))
        if first.startswith("a_to_z"):
            out.append(a_to_z_list(r, first))
    seen = set()
    sections = []
    for page in pages:
        for key in r.en:
            p, anchor = split_key(key)
            if p == page and anchor and anchor not in seen:
                seen.add(anchor)
                sections.append(key)
    if len(sections) > 1:
        out.append(f"<p><b>{html.escape(nav[2])}:</b> " + " | ".join(
            f"<a href=\"#{html.escape(split_key(k)[1])}\">{html.escape(r.section(k)[0])}</a>" for k in sections) + "</p>")
    for key in sections:
        heading, lines = r.section(key)
        anchor = html.escape(split_key(key)[1])
        out.append(f"<h2 id=\"{anchor}\"><a name=\"{anchor}\"></a>{html.escape(heading)}</h2>")
        out.append(r.body(lines, split_key(key)[0]))
        if key == "vistr_NN.htm#contents":
            out.append(contents_list(r, order, first))
    out += ["</body>", "</html>", ""]
    return "\n".join(out)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    table_path, text_dir, out_dir, models_path = sys.argv[1:]
    problems = Problems()
    table = read_table(table_path)
    if not table:
        problems.append(f"{table_path}: no rows of the help-topic table found")
    texts = {lang: read_texts(os.path.join(text_dir, f"texts_{lang}.txt"), problems) for lang, _ in LANGUAGES}
    expand_models(texts, terminal_model_rows(models_path, problems))
    problems.fail()
    check(table, texts, problems)
    problems.fail()
    order = page_order(texts)
    files = {}
    for lang, number in LANGUAGES:
        r = Renderer(texts, lang, number)
        r.problems = problems
        for page in order:
            if not is_multilingual(page) and lang != "en":
                continue
            files.setdefault(file_name(page, number), (r, []))[1].append(page)
    written = {name: render_file(r, name, pages, order) for name, (r, pages) in files.items()}
    problems.fail()
    os.makedirs(out_dir, exist_ok=True)
    for name, text in written.items():
        target = os.path.join(out_dir, name)
        old = None
        if os.path.exists(target):
            with open(target, encoding="utf-8") as f:
                old = f.read()
        if old != text:
            with open(target, "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    main()

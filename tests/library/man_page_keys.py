"""receivers.ini(5) against the kinds' own descriptions of their keys, as
`kvreceivers --keys` prints them: each kind's part of the page's KINDS
names in bold every key of the kind and no key the kind does not take.

A part starts where the page's .TP names the kind in bold and ends at the
next kind or section. A bold word there is a key unless it is a word of one
of the kind's choices, the "none" every sound key takes, or a word of the
kind's own help (a value it explains, such as soapy's driver).
"""

import os
import re
import subprocess
import unittest

KVRECEIVERS = os.environ["KV_KVRECEIVERS"]
MAN_PAGE = os.environ["KV_RECEIVERS_MAN_PAGE"]
WORD = re.compile(r"[a-z][a-z0-9_]*$")


def described_keys():
    """{kind: [(key, type, help)]} of every kind, the library's own left out."""
    out = subprocess.run([KVRECEIVERS, "--keys"], check=True, capture_output=True, text=True, timeout=60).stdout
    kinds = {}
    for line in out.splitlines():
        kind, key, kind_type, _default, help_text = line.split("\t")
        if kind != "(every kind)":
            kinds.setdefault(kind, []).append((key, kind_type, help_text))
    return kinds


def bold_words(lines):
    """The first word of each .B or .BR line, and each \\fBword\\fR."""
    words = set()
    for line in lines:
        if line.startswith((".B ", ".BR ")):
            first = line.split()[1]
            if WORD.match(first):
                words.add(first)
        words.update(w for w in re.findall(r"\\fB([^\\\s]+)", line) if WORD.match(w))
    return words


def kind_parts(text, kinds):
    """{kind: its lines} of the KINDS section."""
    lines = text.splitlines()
    start = lines.index(".SH KINDS")
    parts, current = {}, None
    for previous, line in zip(lines[start:], lines[start + 1:]):
        if line.startswith(".SH"):
            break
        named = line.split()[1] if previous == ".TP" and line.startswith(".B ") and len(line.split()) == 2 else None
        if named in kinds:
            current = parts.setdefault(named, [])
            continue
        if current is not None:
            current.append(line)
    return parts


def disagreements(text, kinds):
    """One line for each key the page and the tables disagree on."""
    found = []
    parts = kind_parts(text, kinds)
    for kind, keys in kinds.items():
        if kind not in parts:
            found.append(f"{kind}: no part of its own in KINDS")
            continue
        names = {key for key, _, _ in keys}
        explained = {"none"}
        for _, kind_type, help_text in keys:
            if "|" in kind_type:
                explained.update(kind_type.split("|"))
            explained.update(re.findall(r"[a-z][a-z0-9_]*", help_text))
        bold = bold_words(parts[kind])
        found += [f"{kind}: the page lacks key {key}" for key in sorted(names - bold)]
        found += [f"{kind}: the page names {word}, which is no key of the kind"
                  for word in sorted(bold - names - explained)]
    return found


class ManPageKeysTest(unittest.TestCase):
    def setUp(self):
        self.kinds = described_keys()
        with open(MAN_PAGE, encoding="utf-8") as page:
            self.page = page.read()

    def test_every_kind_is_described(self):
        self.assertEqual(sorted(self.kinds), ["hamlib", "sim", "soapy"])

    def test_the_page_names_each_kinds_keys(self):
        self.assertEqual(disagreements(self.page, self.kinds), [])

    def test_a_key_missing_from_the_page_is_found(self):
        page = self.page.replace(".B timeout_ms", ".B delay_ms")
        self.assertEqual(disagreements(page, self.kinds),
                         ["hamlib: the page lacks key timeout_ms",
                          "hamlib: the page names delay_ms, which is no key of the kind"])

    def test_a_key_no_kind_takes_is_found(self):
        page = self.page.replace(".B gain_db", ".B gain_db\n.B lna_db")
        self.assertEqual(disagreements(page, self.kinds), ["soapy: the page names lna_db, which is no key of the kind"])


if __name__ == "__main__":
    unittest.main()

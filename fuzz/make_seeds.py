#!/usr/bin/env python3

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

"""Writes the seed corpora of the fuzz targets, fuzz/corpus/<target>/, from the inputs of the
unit tests: the string literals of their table rows and fixtures (texts, byte strings, HTML pages,
Lua scripts), and for the targets that build values from their bytes, a few values of the tests
spelled in the byte format those targets read. Each seed is laid out the way its target reads
its bytes (fuzz/text_fuzz_input.h: front to back, numbers in little-endian order).

Run it from anywhere; it replaces the seed files it writes and leaves nothing else behind:
    python3 fuzz/make_seeds.py
"""

import hashlib
import re
import shutil
import struct
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
SEEDS_PER_TARGET = 8

# ---------------------------------------------------------------------------------------------
# C++ string literals

LITERAL = re.compile(
    r'(?P<prefix>u8|u|U|L)?(?:R"(?P<delim>[^()\\\s"]{0,16})\((?P<raw>.*?)\)(?P=delim)"'
    r'|"(?P<body>(?:[^"\\\n]|\\.)*)")(?P<suffix>sv|s)?',
    re.S,
)
SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "0": 0, "a": 7, "b": 8, "f": 12, "v": 11,
                  "\\": 92, '"': 34, "'": 39, "?": 63}


def units(prefix, body):
    """The values of a literal body's elements: bytes for narrow literals, UTF-16 code units for
    u"" ones (source characters outside ASCII as their UTF-8 bytes or UTF-16 units)."""
    wide = prefix in ("u", "U", "L")
    out = []

    def character(code):
        if wide:
            out.extend(struct.unpack("<%dH" % (len(chr(code).encode("utf-16-le", "surrogatepass")) // 2),
                                     chr(code).encode("utf-16-le", "surrogatepass")))
        else:
            out.extend(chr(code).encode("utf-8", "surrogatepass"))

    k = 0
    while k < len(body):
        c = body[k]
        if c != "\\":
            character(ord(c))
            k += 1
            continue
        e = body[k + 1]
        if e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[k + 2:])
            out.append(int(m.group(0), 16) & (0xFFFF if wide else 0xFF))
            k += 2 + len(m.group(0))
        elif e in "uU":
            digits = 4 if e == "u" else 8
            character(int(body[k + 2:k + 2 + digits], 16))
            k += 2 + digits
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[k + 1:])
            out.append(int(m.group(0), 8))
            k += 1 + len(m.group(0))
        else:
            out.append(SIMPLE_ESCAPES[e])
            k += 2
    return wide, out


# A literal, or what must not be read as one: includes, comments and character literals.
TOKEN = re.compile(LITERAL.pattern + r"|#include[^\n]*|//[^\n]*|/\*.*?\*/|'(?:[^'\\\n]|\\.)+'", re.S)


def literals(relative):
    """The string literals of a test source in order, adjacent ones joined, each as
    ("bytes", bytes) or ("text", list of UTF-16 code units)."""
    source = (ROOT / relative).read_text(encoding="utf-8")
    found = []
    previous_end = None
    for match in TOKEN.finditer(source):
        if match.group("raw") is None and match.group("body") is None:
            previous_end = None
            continue
        if match.group("raw") is not None:
            wide = match.group("prefix") in ("u", "U", "L")
            text = match.group("raw")
            if wide:
                encoded = text.encode("utf-16-le", "surrogatepass")
                value = list(struct.unpack("<%dH" % (len(encoded) // 2), encoded))
            else:
                value = list(text.encode("utf-8"))
        else:
            wide, value = units(match.group("prefix"), match.group("body"))
        joined = previous_end is not None and source[previous_end:match.start()].strip() == "" and found
        if joined and found[-1][0] == wide:
            found[-1] = (wide, found[-1][1] + value)
        else:
            found.append((wide, value))
        previous_end = match.end() if match.group("suffix") is None else None
    return [("text", v) if wide else ("bytes", bytes(v)) for wide, v in found]


def as_bytes(item):
    kind, value = item
    if kind == "bytes":
        return value
    return struct.pack("<%dH" % len(value), *value).decode("utf-16-le", "surrogatepass").encode("utf-8", "surrogatepass")


def as_units(item):
    """A literal as UTF-16LE code units (narrow literals read as UTF-8, invalid bytes replaced)."""
    kind, value = item
    if kind == "text":
        return struct.pack("<%dH" % len(value), *value)
    return value.decode("utf-8", "replace").encode("utf-16-le", "surrogatepass")


def inputs(files, longest=400, shortest=1, keep=lambda item: True):
    """The distinct literals of the files whose size suits a seed and that `keep` accepts."""
    seen, chosen = set(), []
    for relative in files:
        for item in literals(relative):
            key = (item[0], bytes(item[1]) if item[0] == "bytes" else tuple(item[1]))
            size = len(item[1])
            if key in seen or not shortest <= size <= longest or not keep(item):
                continue
            seen.add(key)
            chosen.append(item)
    return chosen


def spread(items, count=SEEDS_PER_TARGET):
    """`count` items taken evenly over the list, so that seeds come from every part of the tests."""
    if len(items) <= count:
        return list(items)
    step = len(items) / count
    return [items[int(k * step)] for k in range(count)]


def u32(n):
    return struct.pack("<I", n & 0xFFFFFFFF)


def u64(n):
    return struct.pack("<Q", n & 0xFFFFFFFFFFFFFFFF)


def f64(x):
    return struct.pack("<d", x)


# ---------------------------------------------------------------------------------------------
# Encodings by name, read from the header that defines them

def string_encodings():
    header = (ROOT / "include/halvik/chars/encodings.h").read_text(encoding="utf-8")
    numbers = {}
    for name, value in re.findall(r"inline constexpr StringEncoding (\w+) = (\w+);", header):
        numbers[name] = int(value, 0) if value[0].isdigit() else numbers[value]
    return numbers


def encoding_rows(relative):
    """(bytes, encoding number) of the rows that give bytes and an encoding."""
    numbers = string_encodings()
    source = (ROOT / relative).read_text(encoding="utf-8")
    rows = []
    row = re.compile(r'\{"[^"]*",\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)sv,\s*(\w+)')
    for match in row.finditer(source):
        value = b"".join(as_bytes(item) for item in literals_of(match.group(1)))
        name = match.group(2)
        number = int(name, 0) if name[0].isdigit() else numbers.get(name)
        if number is not None:
            rows.append((value, number))
    return rows


def literals_of(text):
    return [("bytes", bytes(units(m.group("prefix"), m.group("body"))[1])) for m in LITERAL.finditer(text)]


# ---------------------------------------------------------------------------------------------
# Value trees for fuzz_descriptor_conversion (fuzz/script/descriptor_conversion_fuzz.cpp)

def utf16(text):
    return text.encode("utf-16-le", "surrogatepass")


def value_text(text):
    data = utf16(text)
    assert len(data) // 2 < 16
    return bytes([len(data) // 2]) + data


def value(node):
    """A value as makeValue reads it: ("null",), ("bool", b), ("int", n), ("uint", n),
    ("real", x), ("text", s), ("date", x), ("url", s), ("data", b), ("array", [...]),
    ("set", [...]), ("dict", [(key, value), ...]) with keys ("text", s), ("int", n), ("uint", n),
    ("real", x), ("bool", b) or any value, ("attributed", s, run length), ("descriptor", s)."""
    kind = node[0]
    if kind == "null":
        return bytes([0])
    if kind == "bool":
        return bytes([1, int(node[1])])
    if kind in ("int", "uint"):
        return bytes([2 if kind == "int" else 3]) + u64(node[1])
    if kind == "real":
        return bytes([4]) + f64(node[1])
    if kind == "text":
        return bytes([5]) + value_text(node[1])
    if kind == "date":
        return bytes([6]) + f64(node[1])
    if kind == "url":
        return bytes([7]) + value_text(node[1])
    if kind == "data":
        return bytes([8, len(node[1])]) + node[1]
    if kind in ("array", "set"):
        return bytes([9 if kind == "array" else 10, len(node[1])]) + b"".join(value(m) for m in node[1])
    if kind == "dict":
        out = bytes([11, len(node[1])])
        for key, member in node[1]:
            out += key_bytes(key) + value(member)
        return out
    if kind == "attributed":
        return bytes([12]) + value_text(node[1]) + bytes([node[2]])
    if kind == "descriptor":
        return bytes([13, 1]) + value_text(node[1])
    raise ValueError(kind)


def key_bytes(key):
    kinds = {"text": 0, "int": 1, "uint": 2, "real": 3, "bool": 4}
    if key[0] not in kinds:
        return bytes([5]) + value(key)
    rest = {"text": lambda: value_text(key[1]), "int": lambda: u64(key[1]), "uint": lambda: u64(key[1]),
            "real": lambda: f64(key[1]), "bool": lambda: bytes([int(key[1])])}[key[0]]()
    return bytes([kinds[key[0]]]) + rest


# The values of tests/script/conversion_test.cpp.
DESCRIPTOR_VALUES = [
    ("text", "héllo"),
    ("array", [("url", "file:///tmp/a"), ("null",), ("int", -42), ("uint", 2**64 - 1), ("bool", True)]),
    ("array", [("real", 0.1), ("real", 1e100), ("real", -0.0), ("real", float("inf")), ("real", float("nan"))]),
    ("set", [("data", b"Hello"), ("data", b""), ("attributed", "bold", 4)]),
    ("dict", [(("text", "name"), ("text", "Anna")), (("int", 0x6B657931), ("int", 1)),
              (("real", 2.5), ("text", "real key")), (("null",), ("text", "skipped"))]),
    ("array", [("date", 0.0), ("date", -3061152000.0), ("date", 1e9)]),
    ("array", [("text", "inner"), ("array", [("descriptor", "d"), ("dict", [(("bool", True), ("null",))])])]),
]


# ---------------------------------------------------------------------------------------------
# Message bodies for fuzz_bus_value (fuzz/server/bus_value_fuzz.cpp)

BASIC = "ybnqiuxtdsog"
WORDS = ["string", "runs", "location", "length", "bold", "italic", "underline", "strikethrough",
         "fontName", "fontSize", "foregroundColor", "backgroundColor", "link", "#ff8000", "#00ff0080",
         "#12345", "https://example.org/a%20b", ""]
KIND_PATHS = ["/org/halvik/Kind/Null", "/org/halvik/Kind/Date", "/org/halvik/Kind/URL", "/org/halvik/Kind/Set",
              "/org/halvik/Kind/AttributedText", "/org/halvik/Kind/Dictionary", "/org/halvik/Kind/Bogus",
              "/org/halvik/Kind/date", "/org/halvik/Kind/Set/Member", "/org/halvik/Kinds", "/org/halvik", "/"]
SHAPED = {"Date": "d", "URL": "s", "Set": ("a", ("v",)), "AttributedText": ("a", ("{", "s", ("v",))),
          "Dictionary": ("a", ("r", [("v",), ("v",)]))}


def type_bytes(t):
    """A type as makeType reads it: a basic code, ("v",), ("a", element), ("a", ("{", key, value)),
    ("r", [members]), ("h",) or ("k",)."""
    if isinstance(t, str):
        return bytes([BASIC.index(t)])
    if t[0] == "v":
        return bytes([12])
    if t[0] == "h":
        return bytes([23])
    if t[0] == "k":
        return bytes([20])
    if t[0] == "a" and not isinstance(t[1], str) and t[1][0] == "{":
        return bytes([16, BASIC.index(t[1][1])]) + type_bytes(t[1][2])
    if t[0] == "a":
        return bytes([14]) + type_bytes(t[1])
    if t[0] == "r":
        return bytes([18, len(t[1]) - 1]) + b"".join(type_bytes(m) for m in t[1])
    raise ValueError(t)


def bus_text(s):
    if s in WORDS:
        return bytes([WORDS.index(s)])
    data = s.encode("utf-8")
    assert len(data) < 24
    return bytes([0x60 + len(data)]) + data


def bus_value(t, v):
    """The bytes writeValue reads for a value `v` of type `t`: numbers and texts as they are,
    ("v", type, value) for a variant, lists for arrays and structs, (key, value) pairs for
    dictionaries, and (path, content type, content) for a kind form."""
    if isinstance(t, str):
        if t in "yb":
            return bytes([int(v)])
        if t in "nqiu":
            return u32(v)
        if t in "xt":
            return u64(v)
        if t == "d":
            return f64(v)
        if t == "s":
            return bus_text(v)
        if t == "o":
            segments = [s for s in v.split("/") if s]
            alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"
            return bytes([len(segments)]) + b"".join(
                bytes([len(s) - 1] + [alphabet.index(c) for c in s]) for s in segments)
        if t == "g":
            return bytes([BASIC.index(v)])
    if t[0] == "v":
        return type_bytes(v[0]) + bus_value(v[0], v[1])
    if t[0] == "h":
        return b""
    if t[0] == "a":
        out = bytes([len(v)])
        for item in v:
            if not isinstance(t[1], str) and t[1][0] == "{":
                out += bus_value(t[1][1], item[0]) + bus_value(t[1][2], item[1])
            else:
                out += bus_value(t[1], item)
        return out
    if t[0] == "r":
        return b"".join(bus_value(m, x) for m, x in zip(t[1], v))
    if t[0] == "k":
        path, content_type, content = v
        kind = path.rsplit("/", 1)[-1]
        if SHAPED.get(kind) == content_type:
            chooser = bytes([KIND_PATHS.index(path), 0])
        else:
            chooser = bytes([KIND_PATHS.index(path), 1]) + type_bytes(content_type)
        return chooser + bus_value(content_type, content)
    raise ValueError(t)


def message(*arguments):
    """A message body of (type, value) arguments, as LLVMFuzzerTestOneInput reads it."""
    out = bytes([len(arguments) - 1])
    for t, v in arguments:
        out += type_bytes(t) + bus_value(t, v)
    return out


V = ("v",)
RUN = ("a", ("{", "s", V))
# The arguments of the bus tests (tests/server/integration/agent_server_test.cpp,
# tests/server/core/job_server_test.cpp).
BUS_MESSAGES = [
    message((V, (("k",), ("/org/halvik/Kind/Null", "s", ""))), (V, ("s", "Subject")), (V, ("s", "a@example.org"))),
    message((V, (("k",), ("/org/halvik/Kind/Bogus", "s", ""))), (V, ("i", 1))),
    message((V, (("k",), ("/org/halvik/Kind/Date", "s", "yesterday"))), (V, (("k",), ("/org/halvik/Kind/Date", "d", 1e9)))),
    message((V, (("k",), ("/org/halvik/Kind/AttributedText", SHAPED["AttributedText"],
                          [("string", ("s", "rich")),
                           ("runs", (("a", RUN), [[("location", ("u", 0)), ("length", ("u", 4)),
                                                   ("bold", ("b", True)), ("foregroundColor", ("s", "#ff8000"))]]))])))),
    message((V, (("k",), ("/org/halvik/Kind/Set", SHAPED["Set"], [("s", "a"), ("x", 1), ("s", "a")]))),
            (V, (("k",), ("/org/halvik/Kind/Dictionary", SHAPED["Dictionary"],
                          [[("s", "key"), ("d", 0.5)], [("x", 7), ("y", 1)]])))),
    message((("a", ("{", "s", V)), [("name", ("s", "Body")), ("fontSize", ("d", 12.0))]),
            (("r", ["o", "g", "t"]), ["/org/halvik/x", "s", 2**64 - 1]), (("a", "y"), [72, 105])),
    message((V, (("k",), ("/org/halvik/Kind/URL", "s", "https://example.org/a%20b"))), (("h",), None)),
]


# ---------------------------------------------------------------------------------------------
# The targets

def text_seeds(files, header=b"", longest=400):
    return [header + as_units(item) for item in spread(inputs(files, longest))]


def seeds():
    text_tests = ["tests/text/words_test.cpp", "tests/text/substring_search_test.cpp", "tests/text/trimming_test.cpp"]
    editing_tests = ["tests/text/editing_test.cpp", "tests/text/blanks_test.cpp", "tests/text/lines_test.cpp"]
    converter_items = spread(inputs(["tests/chars/converters_test.cpp"]))
    encoded_rows = spread(encoding_rows("tests/chars/string_encodings_test.cpp"))
    order_items = inputs(["tests/path/natural_order_test.cpp"], 64)
    html_items = spread(inputs(["tests/scanner/html_page_test.cpp", "tests/scanner/link_scanner_plugin_test.cpp",
                                "tests/scanner/page_decoding_test.cpp"], 4000, 8,
                                lambda item: b"<" in as_bytes(item)))
    lua_items = spread(inputs(["tests/script/script_test.cpp", "tests/script/handler_call_test.cpp",
                               "tests/script/script_files_test.cpp", "tests/script/lua_mapping_test.cpp"], 8000, 12,
                               lambda item: re.search(rb"\b(return|function|end|local)\b|=", as_bytes(item))))
    raw_items = inputs(["tests/text/arrays_and_data_test.cpp", "tests/text/predicates_test.cpp"], 63)
    return {
        "utf8_to_utf16": [b"\xff" + as_bytes(item) for item in converter_items],
        "utf16_to_utf8": [b"\xff" + as_units(item) for item in converter_items],
        "encoding_to_unicode": [bytes([k, 0xFF]) + data for k, (data, _) in enumerate(encoded_rows)],
        "string_creation": [b"\xf0" + u32(number) + data for data, number in encoded_rows],
        # index, range, flags, four separators, an eight-unit search text, the text
        "text_indexes_and_ranges": [u32(2) + u32(0) + u32(0x7FFFFFFF) + u32(0) + utf16(" ,.;") + utf16("word the")
                                    + text for text in text_seeds(text_tests)],
        "text_raw_arrays": [u32(len(as_units(a)) // 2) + as_units(a) + as_units(b)
                            for a, b in spread(list(zip(raw_items[::2], raw_items[1::2])))],
        # index, tab width, flags (with feeds; trims spaces), the text
        "text_editing": [u32(3) + u32(4) + u32(0x00200001) + text for text in text_seeds(editing_tests)],
        "natural_order": [bytes([len(as_units(a)) % 256]) + as_units(a) + as_units(b)
                          for a, b in spread(list(zip(order_items[::2], order_items[1::2])))
                          if len(as_units(a)) < 256],
        "standardize_path": text_seeds(["tests/path/standardize_test.cpp", "tests/path/components_test.cpp"]),
        "phonemes": text_seeds(["tests/text/phonemes_test.cpp"]),
        "mail_reflow": text_seeds(["tests/text/mail_reflow_test.cpp"], header=bytes([1 | 2 << 1]) + utf16(".,")),
        "folding_tables": text_seeds(["tests/text/folding_test.cpp", "tests/chars/case_tables_test.cpp"]),
        "link_scanner": [bytes([k]) + as_bytes(item) for k, item in enumerate(html_items)],
        "script_loader": [as_bytes(item) for item in lua_items],
        "descriptor_conversion": [value(node) for node in DESCRIPTOR_VALUES],
        "bus_value": BUS_MESSAGES,
    }


def main():
    for target, files in seeds().items():
        folder = CORPUS / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for data in files:
            (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)
        print(f"{target}: {len(files)} seeds, {sum(len(d) for d in files)} bytes")


if __name__ == "__main__":
    main()

#!/usr/bin/python3

# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

"""Reads a JSON array of HTML documents and writes, for each, the start tags html5lib's tokenizer
emits while its tree builder parses the document (scripting off), as [name, href or null] pairs,
or null for a document html5lib cannot parse.

The tokens are observed between html5lib's tokenizer and its tree builder, so the tokenizer states
are the ones the tree builder sets.
"""
import json
import sys

import html5lib
from html5lib import _tokenizer
from html5lib.constants import tokenTypes

start_tags = []


tokens = _tokenizer.HTMLTokenizer.__iter__


def observed_tokens(tokenizer):
    for token in tokens(tokenizer):
        if token["type"] == tokenTypes["StartTag"]:
            start_tags.append([token["name"], token["data"].get("href")])
        yield token


def main() -> None:
    _tokenizer.HTMLTokenizer.__iter__ = observed_tokens
    with open(sys.argv[1], encoding="utf-8") as documents:
        results = []
        for document in json.load(documents):
            start_tags.clear()
            try:
                html5lib.HTMLParser().parse(document)
                results.append(list(start_tags))
            except AssertionError:  # html5lib's own checks fail on a few documents: no answer
                results.append(None)
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks the caching and compression rules of the sample nginx site for the update server.

Reads the site, finds for each address the programs request the location nginx would use
(exact, longest prefix, then regular expressions, nested locations first) and checks the
Cache-Control header and the compression that location gives, and that the files the programs
ask for again and again answer their conditional requests (ETag, If-Modified-Since).
Usage: check-nginx-sample.py SITE
"""
import re
import sys

ARCHIVE = "public, max-age=31536000, immutable"
FRESH = "no-cache"
CACHE_RULES = {
    "/_updates/quendra-suite/repos/aggrapido.zip": ARCHIVE,
    "/_updates/quendra-suite/ziplist.cds": FRESH,
    "/_updates/quendra-suite/ziplist.cds.sig": FRESH,
    "/_updates/note/news/news.switch": FRESH,
    "/_updates/note/news/news.switch.sig": FRESH,
}
COMPRESSED = ["/_updates/quendra-suite/ziplist.cds"]
CONDITIONAL = [uri for uri, rule in CACHE_RULES.items() if rule == FRESH]
TOKEN = re.compile(r'#[^\n]*|"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'|[{};]|[^\s{};"\']+')


class Block:
    def __init__(self, args):
        self.args = args
        self.directives = []  # (name, args)
        self.children = []  # Block, for nested blocks such as server, location, types

    def values(self, name):
        return [args for directive, args in self.directives if directive == name]


def parse(text):
    stack = [Block([])]
    words = []
    for token in TOKEN.findall(text):
        if token.startswith("#"):
            continue
        if token == "{":
            block = Block(words)
            stack[-1].children.append(block)
            stack.append(block)
            words = []
        elif token == "}":
            stack.pop()
        elif token == ";":
            stack[-1].directives.append((words[0], words[1:]))
            words = []
        else:
            words.append(token.strip("\"'"))
    if len(stack) != 1 or words:
        raise SystemExit("nginx sample: unbalanced blocks")
    return stack[0]


def locations(block):
    return [child for child in block.children if child.args[0] == "location"]


def match(block, uri):
    """The chain of locations nginx uses for uri below block, outermost first."""
    prefix = None
    for location in locations(block):
        modifier, pattern = (location.args[1], location.args[2]) if len(location.args) == 3 \
            else ("", location.args[1])
        if modifier == "=" and uri == pattern:
            return [location]
        if modifier in ("", "^~") and uri.startswith(pattern):
            if prefix is None or len(pattern) > len(prefix[1]):
                prefix = (modifier, pattern, location)
    nested = match(prefix[2], uri) if prefix else []
    if prefix and (prefix[0] == "^~" or nested):
        return [prefix[2]] + nested
    for location in locations(block):
        if len(location.args) == 3 and location.args[1] in ("~", "~*"):
            flags = re.IGNORECASE if location.args[1] == "~*" else 0
            if re.search(location.args[2], uri, flags):
                return [location] + match(location, uri)
    return [prefix[2]] if prefix else []


def effective(chain, name):
    """A directive's arguments as nginx inherits them: the innermost level that sets it."""
    for level in reversed(chain):
        found = level.values(name)
        if found:
            return found
    return []


def content_type(chain, uri):
    for level in reversed(chain):
        for types in (child for child in level.children if child.args == ["types"]):
            for mime, extensions in types.directives:
                if uri.rsplit(".", 1)[-1] in extensions:
                    return mime
            return effective(chain, "default_type")[0][0]
    return None  # the server's mime.types decide


def https_server(config):
    for server in (child for child in config.children if child.args == ["server"]):
        if any("ssl" in args for args in server.values("listen")):
            return server
    raise SystemExit("nginx sample: no https server")


def main(site):
    with open(site, encoding="utf-8") as file:
        server = https_server(parse(file.read()))
    faults = []
    for uri, expected in CACHE_RULES.items():
        chain = [server] + match(server, uri)
        headers = [args for args in effective(chain, "add_header") if args[0] == "Cache-Control"]
        if [args[1] for args in headers] != [expected]:
            faults.append(f"{uri}: Cache-Control {headers}, expected {expected!r}")
    for uri in COMPRESSED:
        chain = [server] + match(server, uri)
        setting = {name: effective(chain, name) for name in
                   ("gzip", "gzip_types", "gzip_proxied", "gzip_vary")}
        mime = content_type(chain, uri)
        if setting["gzip"] != [["on"]] or setting["gzip_vary"] != [["on"]]:
            faults.append(f"{uri}: gzip and gzip_vary must be on: {setting}")
        if mime is None or not setting["gzip_types"] or mime not in setting["gzip_types"][0]:
            faults.append(f"{uri}: its type {mime} is not among gzip_types {setting['gzip_types']}")
        if setting["gzip_proxied"] != [["any"]]:
            faults.append(f"{uri}: requests through a school's proxy must be compressed too")
    for uri in CONDITIONAL:
        chain = [server] + match(server, uri)
        if effective(chain, "etag") == [["off"]]:
            faults.append(f"{uri}: etag off: the programs could not ask whether it changed")
        if effective(chain, "if_modified_since") == [["off"]]:
            faults.append(f"{uri}: if_modified_since off: every request sends it whole")
    for fault in faults:
        print(f"nginx sample: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

#!/usr/bin/python3
"""HTTP server for the communication tests and benchmarks, on 127.0.0.1 only.

Prints "PORT <n>" on stdout once it listens, then serves until it is stopped.
Every request (request line and headers) is appended to the --log file as one
JSON line before the answer is sent; the files route also appends its status and
the body bytes it is about to send to responses.jsonl beside the log. Request targets may be absolute URLs, so the
server also stands in for a proxy that records what clients send it.

Routes:
  /data?size=N           body of N pattern bytes (byte i is i % 251)
        &mode=length     Content-Length declared (default)
        &mode=chunked    chunked transfer encoding, no length
        &mode=close      no length, the end of the body is the end of the connection
        &chunk=B         bytes per write (default 65536)
        &delay=MS        pause between two writes
        &drop=K          stop after K bytes although more were announced
        &reset=1         end a drop with a TCP reset instead of a normal close
        &code=C&reason=R answer with that status line instead of 200 OK
        &declare=L       also send "Content-Length: L", before the true one (mode
                         length) or beside the chunked encoding (mode chunked)
  /status?code=C&reason=R   answer with that status line and a short body
  /redirect              302 to /data?size=10
  /file/NAME             the file NAME (percent-escapes decoded) of the --files folder,
                         with ETag (of its time stamp in nanoseconds and its size) and
                         Last-Modified; If-None-Match naming that tag (weakly compared), or
                         else If-Modified-Since not before its time, gets 304 Not Modified;
                         a request accepting gzip gets the body gzip-compressed (and a weak
                         tag); a "Range: bytes=N-" gets a 206 with the rest (a 416 from the
                         end on) unless an If-Range names another validator, which gets the
                         whole file
  /file?name=NAME        the same
        &cut=K           the body stops after K bytes although more were announced
        &cutat=K         the body stops where it reaches byte K of the file
        &cuts=M          either only for the first M requests of this address
        &reset=1         end a cut with a TCP reset instead of a normal close
        &stall=1         after a cut, send nothing more and keep the connection open
        &validator=V     both (default), etag, weak (a weak ETag only), lastmod or none
        &etag=0          the same as validator=lastmod
        &ranges=R        honour (default), ignore (always 200), badstart (206 for all the
                         bytes), badtotal (206 naming a longer file), 416 (refuse ranges)
        &lastmod=D       send Last-Modified D (an HTTP date) instead of the file's time, as
                         an answer forged on the way could; the file's own time still
                         decides If-Modified-Since
        &date=D          send Date D instead of the time of the answer; none sends no Date
        &forged=M        lastmod and date only for the first M requests of this address
  /silent                never answers; the connection stays open until the client leaves

With --root FOLDER every path is instead a file below FOLDER, served as the sample nginx site
of the update server serves its tree (packaging/nginx/quendra-updates.conf, or the site
given by --site): GET and HEAD only, no folder listings, the Cache-Control (and Vary) that
the site's location for the path adds, validators (a strong ETag from the file's time in
nanoseconds and its size, Last-Modified), 304 for a matching If-None-Match, or else for an
If-Modified-Since equal to Last-Modified, and one byte range (206, 416) unless an If-Range
does not match. Those requests are logged after the answer, with "status" and "sent" (the
bytes written: status line, headers and body). --drop PATH=FRACTION cuts the first body
sent for PATH after that fraction of it, closing the connection.
"""

import argparse
import email.utils
import gzip
import importlib.util
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

PATTERN = bytes(i % 251 for i in range(251 * 1024))


def pattern_slice(offset, length):
    """Pattern bytes [offset, offset + length)."""
    out = bytearray()
    while length > 0:
        start = offset % 251
        piece = PATTERN[start:start + min(length, len(PATTERN) - start)]
        out += piece
        offset += len(piece)
        length -= len(piece)
    return bytes(out)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestServer/1.0"
    forged_date = None

    def log_message(self, format, *args):
        pass

    def setup(self):
        super().setup()
        self.wfile = CountingWriter(self.wfile)

    def record(self):
        entry = {"line": self.requestline, "headers": [[k, v] for k, v in self.headers.items()]}
        with self.server.log_lock:
            with open(self.server.log_file, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

    def send_response(self, code, message=None):
        if self.forged_date is None:
            super().send_response(code, message)
            return
        self.log_request(code)
        self.send_response_only(code, message)
        self.send_header("Server", self.version_string())
        if self.forged_date != "none":
            self.send_header("Date", self.forged_date)

    def do_GET(self):
        self.forged_date = None
        target = urlsplit(self.path)
        if self.server.root:
            self.serve_static()
            return
        self.record()
        query = {k: v[0] for k, v in parse_qs(target.query).items()}
        if target.path == "/data":
            self.send_data(query)
        elif target.path == "/status":
            self.send_status(int(query.get("code", "500")), query.get("reason", ""))
        elif target.path == "/redirect":
            self.send_response(302, "Found")
            self.send_header("Location", "/data?size=10")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif target.path.startswith("/file/") and self.server.files:
            name = os.path.basename(unquote(target.path))
            self.send_file(name, query)
        elif target.path == "/file" and self.server.files:
            self.send_file(os.path.basename(query.get("name", "")), query)
        elif target.path == "/silent":
            self.wait_for_client_to_leave()
        else:
            self.send_status(404, "Not Found")

    def record_static(self, status, sent):
        entry = {"line": self.requestline, "headers": [[k, v] for k, v in self.headers.items()],
                 "status": status, "sent": sent}
        with self.server.log_lock:
            with open(self.server.log_file, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

    def do_HEAD(self):
        if not self.server.root:
            self.send_error(501, "Unsupported method ('HEAD')")
            return
        self.serve_static(body=False)

    def serve_static(self, body=True):
        start = self.wfile.sent
        status = 0
        try:
            status = self.server.root.answer(self, unquote(urlsplit(self.path).path), body)
        finally:
            self.record_static(status, self.wfile.sent - start)

    def send_status(self, code, reason):
        body = f"<html><body>{code} {reason}</body></html>".encode()
        self.send_response(code, reason)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_data(self, query):
        size = int(query.get("size", "0"))
        mode = query.get("mode", "length")
        chunk = int(query.get("chunk", "65536"))
        delay = int(query.get("delay", "0")) / 1000.0
        drop = int(query["drop"]) if "drop" in query else None
        self.send_response(int(query.get("code", "200")), query.get("reason", "OK"))
        self.send_header("Content-Type", "application/octet-stream")
        if "declare" in query:
            self.send_header("Content-Length", query["declare"])
        if mode == "length":
            self.send_header("Content-Length", str(size))
        elif mode == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        limit = size if drop is None else min(drop, size)
        sent = 0
        while sent < limit:
            if delay and sent:
                time.sleep(delay)
            piece = pattern_slice(sent, min(chunk, limit - sent))
            if mode == "chunked":
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            else:
                self.wfile.write(piece)
            self.wfile.flush()
            sent += len(piece)
        if drop is not None:
            self.drop_connection(query.get("reset") == "1")
        elif mode == "chunked":
            self.wfile.write(b"0\r\n\r\n")

    def wait_for_client_to_leave(self):
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass
        self.close_connection = True

    def drop_connection(self, reset):
        self.wfile.flush()
        if reset:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        self.connection.close()

    def record_response(self, status, size):
        entry = {"line": self.requestline, "status": status, "bytes": size}
        with self.server.log_lock:
            with open(self.server.response_log, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

    def count_request(self, target):
        with self.server.log_lock:
            self.server.counts[target] = self.server.counts.get(target, 0) + 1
            return self.server.counts[target]

    def validators(self, path, kind, compress):
        info = os.stat(path)
        tag = '"%x-%x"' % (info.st_mtime_ns, info.st_size)
        # A compressed body is another representation: its tag is a weak one.
        if compress and kind in ("both", "etag"):
            tag = "W/" + tag
        date = email.utils.formatdate(info.st_mtime, usegmt=True)
        return {
            "both": [("ETag", tag), ("Last-Modified", date)],
            "etag": [("ETag", tag)],
            "weak": [("ETag", "W/" + tag)],
            "lastmod": [("Last-Modified", date)],
            "none": [],
        }[kind]

    def requested_start(self, headers):
        """The N of "Range: bytes=N-", or None when no range applies."""
        asked = self.headers.get("Range", "")
        if not asked.startswith("bytes=") or not asked.endswith("-"):
            return None
        if_range = self.headers.get("If-Range")
        if if_range is not None and if_range not in [value for _, value in headers]:
            return None
        return int(asked[len("bytes="):-1])

    def send_file(self, name, query):
        path = os.path.join(self.server.files, name)
        if not name or not os.path.isfile(path):
            self.record_response(404, 0)
            self.send_status(404, "Not Found")
            return
        count = self.count_request(self.path)
        stat = os.stat(path)
        size = stat.st_size
        compress = "gzip" in self.headers.get("Accept-Encoding", "")
        kind = "lastmod" if query.get("etag") == "0" else query.get("validator", "both")
        headers = self.validators(path, kind, compress)
        if count <= int(query.get("forged", count)):
            if "lastmod" in query:
                headers = [(name, query["lastmod"] if name == "Last-Modified" else value)
                           for name, value in headers]
            self.forged_date = query.get("date")
        etag = dict(headers).get("ETag")
        if self.not_modified(etag, '"%x-%x"' % (stat.st_mtime_ns, size), int(stat.st_mtime)):
            self.record_response(304, 0)
            self.send_response(304, "Not Modified")
            for header, value in headers:
                self.send_header(header, value)
            self.end_headers()
            return
        if compress:
            self.send_compressed(path, headers)
            return
        ranges = query.get("ranges", "honour")
        start = None if ranges == "ignore" else self.requested_start(headers)
        if start is not None and (ranges == "416" or start >= size):
            self.record_response(416, 0)
            self.send_response(416, "Range Not Satisfiable")
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        status, offset = (200, 0) if start is None else (206, start)
        if ranges == "badstart" and start is not None:
            offset = 0
            headers.append(("Content-Range", "bytes 0-%d/%d" % (size - 1, size)))
        elif ranges == "badtotal" and start is not None:
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, size, size + 1)))
        elif start is not None:
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size)))
        length = size - offset
        cut = int(query["cut"]) if "cut" in query else None
        if "cutat" in query:
            cut = max(0, int(query["cutat"]) - offset)
        if cut is not None and count > int(query.get("cuts", count)):
            cut = None
        sent = length if cut is None else min(cut, length)
        self.record_response(status, sent)
        self.send_response(status, "OK" if status == 200 else "Partial Content")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        for header, value in headers:
            self.send_header(header, value)
        self.end_headers()
        self.wfile.flush()
        if sent:
            with open(path, "rb") as f:
                self.connection.sendfile(f, offset, sent)
        if cut is not None:
            if query.get("stall") == "1":
                self.wait_for_client_to_leave()
            else:
                self.drop_connection(query.get("reset") == "1")

    def send_compressed(self, path, headers):
        with open(path, "rb") as f:
            body = gzip.compress(f.read(), mtime=0)
        self.record_response(200, len(body))
        self.send_response(200, "OK")
        self.send_header("Content-Type", "application/octet-stream")
        for header, value in headers:
            self.send_header(header, value)
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def not_modified(self, etag, tag, mtime):
        if_none_match = self.headers.get("If-None-Match")
        if if_none_match is not None:
            if etag is None:
                return False
            named = [t.strip() for t in if_none_match.split(",")]
            return "*" in named or any(t.removeprefix("W/") == tag for t in named)
        if_modified_since = self.headers.get("If-Modified-Since")
        if if_modified_since is None:
            return False
        try:
            since = email.utils.parsedate_to_datetime(if_modified_since).timestamp()
        except (TypeError, ValueError):
            return False
        return mtime <= since


class CountingWriter:
    """The connection's writer, counting the bytes written through it."""

    def __init__(self, writer):
        self.writer = writer
        self.sent = 0

    def write(self, data):
        written = self.writer.write(data)
        self.sent += len(data)
        return written

    def add(self, count):
        self.sent += count

    @property
    def closed(self):
        return self.writer.closed

    def close(self):
        self.writer.close()

    def flush(self):
        self.writer.flush()


def load_site_rules(site):
    """The nginx site parser of packaging/check-nginx-sample.py, and the site's https server."""
    checker = os.path.join(os.path.dirname(os.path.abspath(site)), os.pardir,
                           "check-nginx-sample.py")
    found = importlib.util.spec_from_file_location("nginx_sample", checker)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    with open(site, encoding="utf-8") as file:
        return module, module.https_server(module.parse(file.read()))


class StaticTree:
    """A folder served the way the sample nginx site serves the update server's tree."""

    def __init__(self, folder, site, drops):
        self.folder = os.path.realpath(folder)
        self.nginx, self.site = load_site_rules(site)
        self.drops = dict(drops)
        self.lock = threading.Lock()

    def site_headers(self, uri):
        chain = [self.site] + self.nginx.match(self.site, uri)
        headers = [(args[0], args[1]) for args in self.nginx.effective(chain, "add_header")]
        if self.nginx.effective(chain, "gzip_vary") == [["on"]]:
            headers.append(("Vary", "Accept-Encoding"))
        return headers

    def take_drop(self, uri):
        with self.lock:
            return self.drops.pop(uri, None)

    def answer(self, handler, uri, body):
        path = os.path.realpath(os.path.join(self.folder, uri.lstrip("/")))
        if not path.startswith(self.folder + os.sep) or not os.path.isfile(path):
            handler.send_status(404, "Not Found")
            return 404
        info = os.stat(path)
        etag = '"%x-%x"' % (info.st_mtime_ns, info.st_size)
        modified = email.utils.formatdate(info.st_mtime, usegmt=True)
        validators = [("ETag", etag), ("Last-Modified", modified)] + self.site_headers(uri)
        if self.not_modified(handler.headers, etag, modified):
            handler.send_response(304, "Not Modified")
            for name, value in validators:
                handler.send_header(name, value)
            handler.end_headers()
            return 304
        first, last = 0, info.st_size - 1
        status = 200
        wanted = handler.headers.get("Range")
        if wanted and self.range_applies(handler.headers.get("If-Range"), etag, modified):
            byte_range = self.parse_range(wanted, info.st_size)
            if byte_range == "unsatisfiable":
                handler.send_response(416, "Range Not Satisfiable")
                handler.send_header("Content-Range", "bytes */%d" % info.st_size)
                handler.send_header("Content-Length", "0")
                handler.end_headers()
                return 416
            if byte_range:
                first, last = byte_range
                status = 206
        handler.send_response(status, "Partial Content" if status == 206 else "OK")
        handler.send_header("Content-Type", "application/zip" if uri.endswith(".zip")
                            else "application/octet-stream")
        handler.send_header("Content-Length", str(last - first + 1))
        handler.send_header("Accept-Ranges", "bytes")
        if status == 206:
            handler.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, info.st_size))
        for name, value in validators:
            handler.send_header(name, value)
        handler.end_headers()
        if body:
            self.send_body(handler, uri, path, first, last - first + 1)
        return status

    @staticmethod
    def not_modified(headers, etag, modified):
        tags = headers.get("If-None-Match")
        if tags is not None:
            listed = [tag.strip() for tag in tags.split(",")]
            return "*" in listed or any(tag.removeprefix("W/") == etag for tag in listed)
        return headers.get("If-Modified-Since") == modified

    @staticmethod
    def range_applies(condition, etag, modified):
        return condition is None or condition == etag or condition == modified

    @staticmethod
    def parse_range(value, size):
        """(first, last) of a single byte range, "unsatisfiable", or None to send it all."""
        unit, _, ranges = value.partition("=")
        if unit.strip() != "bytes" or "," in ranges:
            return None
        start, dash, end = ranges.strip().partition("-")
        if not dash or not (start.isdigit() or end.isdigit()):
            return None
        if not start:
            length = int(end)
            return (max(size - length, 0), size - 1) if length and size else "unsatisfiable"
        first = int(start)
        if first >= size:
            return "unsatisfiable"
        last = min(int(end), size - 1) if end else size - 1
        return (first, last) if last >= first else None

    def send_body(self, handler, uri, path, offset, count):
        fraction = self.take_drop(uri)
        if fraction is not None:
            count = int(count * fraction)
        handler.wfile.flush()
        with open(path, "rb") as file:
            if count:
                handler.wfile.add(handler.connection.sendfile(file, offset, count))
        if fraction is not None:
            handler.drop_connection(False)


def drop_rule(text):
    path, _, fraction = text.partition("=")
    return path, float(fraction)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", default=os.devnull)
    parser.add_argument("--files")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--root")
    parser.add_argument("--site", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "packaging", "nginx",
        "quendra-updates.conf"))
    parser.add_argument("--drop", type=drop_rule, action="append", default=[])
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_file = args.log
    server.response_log = (os.devnull if args.log == os.devnull else
                           os.path.join(os.path.dirname(os.path.abspath(args.log)),
                                        "responses.jsonl"))
    server.counts = {}
    server.log_lock = threading.Lock()
    server.files = args.files
    server.root = StaticTree(args.root, args.site, args.drop) if args.root else None
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A small HTTP/ICY server for the network stream tests (127.0.0.1 only).

It produces the answers a real radio server will not: odd icy-metaint values, broken metadata,
error pages with status 200, redirect loops, silence, dropped connections, plain bytes on a TLS
port, and a proxy that checks Proxy-Authorization. Prints "PORT <n>" once listening and exits
when its stdin closes, so a crashed test never leaves it behind.

Routes (query parameters in brackets):
  /stream [file, metaint, meta, titles, every, status, type, rate, chunk, pause_at, pause_ms,
           drop, rst, pastend, hold, nometaint, live, gone]
           Without live the response has a Content-Length (a file); with it none (a radio).
           gone=KEY: after this request every request with the same KEY gets 503 (a radio
           whose source went away), until /revive?gone=KEY.
  /silent  /html  /json  /loop  /redirect [to]  /status [code]  /icyerror
Every request is logged to --log as one line: the target, then name\x1evalue for each header
(lower-case names), fields separated by \x1f.
"""
import argparse
import base64
import fcntl
import os
import random
import socket
import struct
import sys
import termios
import threading
import time
import urllib.parse

ARGS = None
LOG_LOCK = threading.Lock()


def log_request(target, headers):
    if not ARGS.log:
        return
    with LOG_LOCK:
        with open(ARGS.log, "a", encoding="utf-8") as f:
            fields = [target] + ["%s\x1e%s" % kv for kv in headers.items()]
            f.write("\x1f".join(fields) + "\n")


def read_request(conn):
    data = b""
    conn.settimeout(10)
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, data
        data += chunk
        if data[:1] == b"\x16":  # a TLS handshake: not ours to speak
            return None, data
        if len(data) > 65536:
            return None, data
    head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
    lines = head.split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) < 2:
        return None, data
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            headers[k.strip().lower()] = v.strip()
    return (parts[0], parts[1], headers), data


def send_all(conn, data):
    conn.sendall(data)


def simple(conn, status, ctype, body, extra=""):
    head = "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n%sConnection: close\r\n\r\n" % (
        status, ctype, len(body), extra)
    send_all(conn, head.encode("latin-1") + body)


def meta_block(kind, index, titles, every):
    if kind == "empty":
        return b"\x00"
    if kind == "binary":
        rnd = random.Random(index)
        payload = bytes(rnd.randrange(1, 256) for _ in range(4079)) + b"\x00"
        return bytes([255]) + payload
    if kind == "noquotes":
        text = "StreamTitle=No Quotes Here;"
    elif kind == "nosemi":
        text = "StreamTitle='No Semicolon'"
    else:
        title = titles[(index // every) % len(titles)]
        text = "StreamTitle='%s';StreamUrl='';" % title
    raw = text.encode("utf-8")
    n = (len(raw) + 15) // 16
    raw = raw + b"\x00" * (n * 16 - len(raw))
    return bytes([n]) + raw


def stream(conn, q, req_headers):
    audio = b""
    for name in q.get("file", "tone.mp3").split("+"):  # a+b: the files one after the other
        with open(os.path.join(ARGS.root, os.path.basename(name)), "rb") as f:
            audio += f.read()
    if "drop" in q:
        audio = audio[: int(q["drop"])]
    metaint_text = q.get("metaint", "0")
    try:
        metaint = int(metaint_text)
    except ValueError:
        metaint = 0
    wants_meta = req_headers.get("icy-metadata") == "1"
    if not wants_meta:
        metaint = 0
    kind = q.get("meta", "title")
    titles = q.get("titles", "Artist - Song").split("|")
    every = max(1, int(q.get("every", "1")))
    status = "ICY 200 OK" if q.get("status", "http") == "icy" else "HTTP/1.0 200 OK"
    rate = int(q.get("rate", "0"))
    if metaint > 0 and "pastend" in q:
        audio = audio[: len(audio) - len(audio) % metaint]
    out = bytearray()
    pos = 0
    index = 0
    if metaint > 0:
        while pos < len(audio):
            take = audio[pos:pos + metaint]
            out += take
            pos += len(take)
            if len(take) == metaint and pos < len(audio):
                out += meta_block(kind, index, titles, every)
                index += 1
        if "pastend" in q:
            out += bytes([255]) + b"StreamTitle='cut"
    else:
        out += audio
    head = status + "\r\nContent-Type: %s\r\nicy-name: Test Radio\r\n" % q.get("type", "audio/mpeg")
    if wants_meta and "nometaint" not in q:
        head += "icy-metaint: %s\r\n" % metaint_text
    # A file has a length; a live radio (live) has none and never ends by itself, so the
    # client treats its end as a dropped connection.
    if "live" not in q:
        # A dropped file promises more than it sends.
        head += "Content-Length: %d\r\n" % (len(out) + (1 if "drop" in q else 0))
    head += "\r\n"
    send_all(conn, head.encode("latin-1"))
    if "live" in q and "gone" in q:
        gone(q["gone"])

    chunk = int(q.get("chunk", "4096"))
    pause_at = int(q.get("pause_at", "-1"))  # stop for pause_ms after this many body bytes
    pause_ms = int(q.get("pause_ms", "0"))
    start = time.monotonic()
    sent = 0
    while sent < len(out):
        end = sent + chunk
        if sent < pause_at < end:
            end = pause_at
        piece = out[sent:end]
        send_all(conn, piece)
        sent += len(piece)
        if sent == pause_at:
            time.sleep(pause_ms / 1000.0)
            start += pause_ms / 1000.0
        if rate > 0:
            due = start + sent / rate
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
    if "hold" in q:
        hold(conn, float(q["hold"]))
    if "rst" in q:  # end with a reset instead of an orderly close
        # A reset makes the client's kernel drop what it has received and the client not yet
        # read, so the reset waits until the client has everything and a moment to read it.
        wait_until_acknowledged(conn, 5.0)
        time.sleep(0.3)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()


def wait_until_acknowledged(conn, timeout):
    """Waits until the peer has acknowledged every byte sent (the send queue is empty)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        unsent = struct.unpack("i", fcntl.ioctl(conn.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0]
        if unsent == 0:
            return
        time.sleep(0.01)


GONE = set()
GONE_LOCK = threading.Lock()


def gone(key):
    with GONE_LOCK:
        GONE.add(key)


def is_gone(key):
    with GONE_LOCK:
        return key in GONE


def hold(conn, seconds):
    conn.settimeout(seconds)
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def handle(conn):
    try:
        req, raw = read_request(conn)
        if req is None:
            if raw[:1] == b"\x16":
                send_all(conn, b"HTTP/1.0 400 Bad Request\r\n\r\nthis is not TLS\r\n")
            return
        method, target, headers = req
        log_request(target, headers)
        if target.startswith("http://"):
            if ARGS.proxy_auth is not None:
                expected = "Basic " + base64.b64encode(ARGS.proxy_auth.encode()).decode()
                if headers.get("proxy-authorization") != expected:
                    simple(conn, "407 Proxy Authentication Required", "text/plain", b"no",
                           'Proxy-Authenticate: Basic realm="test"\r\n')
                    return
            target = urllib.parse.urlsplit(target)._replace(scheme="", netloc="").geturl()
        url = urllib.parse.urlsplit(target)
        q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        p = url.path
        if p == "/stream" and "gone" in q and is_gone(q["gone"]):
            simple(conn, "503 Service Unavailable", "text/plain", b"gone")
        elif p == "/stream":
            stream(conn, q, headers)
        elif p == "/revive":
            with GONE_LOCK:
                GONE.discard(q.get("gone", ""))
            simple(conn, "200 OK", "text/plain", b"ok")
        elif p == "/icyerror":
            send_all(conn, b"ICY 401 Service Unavailable\r\nicy-notice1: full\r\n\r\n")
        elif p == "/silent":
            hold(conn, 60)
        elif p == "/html":
            simple(conn, "200 OK", "text/html",
                   b"<!DOCTYPE html><html><head><title>Radio</title></head><body>"
                   + b"<p>Please log in to listen.</p>" * 200 + b"</body></html>")
        elif p == "/json":
            simple(conn, "200 OK", "application/json",
                   b'{"error": {"code": 404, "message": "station not found"}}')
        elif p == "/loop":
            simple(conn, "302 Found", "text/plain", b"", "Location: /loop\r\n")
        elif p == "/redirect":
            simple(conn, "302 Found", "text/plain", b"", "Location: %s\r\n" % q.get("to", "/"))
        elif p == "/status":
            code = int(q.get("code", "404"))
            simple(conn, "%d Error" % code, "text/html", b"<html>error</html>")
        else:
            simple(conn, "404 Not Found", "text/plain", b"not found")
    except OSError:
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", default="")
    parser.add_argument("--proxy-auth", default=None)
    ARGS = parser.parse_args()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(64)
    print("PORT %d" % srv.getsockname()[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()

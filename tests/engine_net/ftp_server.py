#!/usr/bin/env python3
"""A tiny read-only FTP server for the network stream tests (127.0.0.1 only).

Serves the files of --root to anonymous users, in passive (EPSV/PASV) or active (EPRT/PORT)
mode. Logs each command verb (USER, EPSV, EPRT, RETR...) as one line to --log so a test can see
which mode the client used. Prints "PORT <n>" once listening; exits when stdin closes.
"""
import argparse
import os
import socket
import sys
import threading

ARGS = None
LOG_LOCK = threading.Lock()


def log(verb):
    with LOG_LOCK:
        with open(ARGS.log, "a") as f:
            f.write(verb + "\n")


def session(ctrl):
    f = ctrl.makefile("rwb", buffering=0)

    def reply(text):
        f.write((text + "\r\n").encode())

    reply("220 test ftp")
    passive = None
    active = None
    try:
        while True:
            line = f.readline()
            if not line:
                return
            line = line.decode("latin-1").rstrip("\r\n")
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            log(verb)
            if verb == "USER":
                reply("331 password please")
            elif verb == "PASS":
                reply("230 logged in")
            elif verb == "PWD":
                reply('257 "/"')
            elif verb == "CWD":
                reply("250 ok")
            elif verb == "TYPE":
                reply("200 ok")
            elif verb in ("EPSV", "PASV"):
                passive = socket.socket()
                passive.bind(("127.0.0.1", 0))
                passive.listen(1)
                port = passive.getsockname()[1]
                if verb == "EPSV":
                    reply("229 Entering Extended Passive Mode (|||%d|)" % port)
                else:
                    reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
            elif verb == "EPRT":
                parts = arg.split(arg[0])
                active = (parts[2], int(parts[3]))
                reply("200 ok")
            elif verb == "PORT":
                n = [int(x) for x in arg.split(",")]
                active = (".".join(map(str, n[:4])), n[4] * 256 + n[5])
                reply("200 ok")
            elif verb == "SIZE":
                path = os.path.join(ARGS.root, os.path.basename(arg))
                if os.path.isfile(path):
                    reply("213 %d" % os.path.getsize(path))
                else:
                    reply("550 no such file")
            elif verb == "RETR":
                path = os.path.join(ARGS.root, os.path.basename(arg))
                if not os.path.isfile(path):
                    reply("550 no such file")
                    continue
                reply("150 sending")
                if passive is not None:
                    data, _ = passive.accept()
                    passive.close()
                    passive = None
                else:
                    data = socket.create_connection(active)
                with open(path, "rb") as src:
                    data.sendall(src.read())
                data.close()
                reply("226 done")
            elif verb == "QUIT":
                reply("221 bye")
                return
            else:
                reply("502 not implemented")
    except OSError:
        pass
    finally:
        ctrl.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    ARGS = parser.parse_args()
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    print("PORT %d" % srv.getsockname()[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=session, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()

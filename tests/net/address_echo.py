#!/usr/bin/env python3
"""An address-echo service for tests: answers every HTTP request with a
fixed address as the body, the way a public echo service tells a machine
the address it sees, in one write (head and body together). Each request's
first line, Host and User-Agent are appended to the log file."""

import argparse
import socketserver


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--address", required=True, help="the address every answer names")
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    log = open(args.log, "a", buffering=1)

    class Echo(socketserver.StreamRequestHandler):
        def handle(self):
            request = self.rfile.readline().decode("latin-1").rstrip("\r\n")
            headers = {}
            while True:
                line = self.rfile.readline().decode("latin-1").rstrip("\r\n")
                if not line:
                    break
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            log.write("%s host=%s agent=%s\n" % (request, headers.get("host", ""), headers.get("user-agent", "")))
            body = args.address + "\n"
            self.wfile.write(("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                              "Connection: close\r\n\r\n%s" % (len(body), body)).encode())

    socketserver.TCPServer.allow_reuse_address = True
    socketserver.TCPServer((args.host, args.port), Echo).serve_forever()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A home router for the port opener's tests (standard library only): SSDP on
239.255.255.250:1900, an HTTP description and SOAP control on the gateway
address, and NAT-PMP on gateway:5351. Every request is logged one per line;
the answers can be made slow, wrong or absent. With --settled, a line goes
to that file too once the router has done all it will do at once for a
logged request (answered it, or chosen to stay silent or to answer late), so
a test can hold its clock until the router has caught up. With --wire, each
request is written there too as it arrived, each followed by a record
separator (0x1E): the SSDP datagram, or the HTTP request line, headers and
body."""
import argparse
import http.server
import os
import re
import socket
import struct
import threading
import time

DESCRIPTION = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><device><serviceList>
<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<controlURL>/ctl/v1</controlURL></service>
<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>
<controlURL>{control}</controlURL></service>
</serviceList></device></root>
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gateway", required=True)
    ap.add_argument("--http-port", type=int, default=5000)
    ap.add_argument("--log", required=True)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--settled")
    ap.add_argument("--wire")
    ap.add_argument("--ssdp", default="answer")  # answer, silent, foreign-location
    ap.add_argument("--desc-status", type=int, default=200)
    ap.add_argument("--desc-delay", type=float, default=0)  # seconds before the description
    ap.add_argument("--control", default="ctl/IPConn")
    ap.add_argument("--no-length", action="store_true")  # no Content-Length, close instead
    ap.add_argument("--external-ip", default="203.0.113.77")
    ap.add_argument("--natpmp", default="ok")  # ok, silent, code2, stranger
    ap.add_argument("--natpmp-external", default="198.51.100.9")
    ap.add_argument("--natpmp-port-offset", type=int, default=1000)
    args = ap.parse_args()

    lock = threading.Lock()

    def log(line):
        with lock, open(args.log, "a") as f:
            f.write(line + "\n")

    def wire(text):
        if args.wire:
            with lock, open(args.wire, "a", newline="") as f:
                f.write(text + "\x1e")

    def settled():
        if args.settled:
            with lock, open(args.settled, "a") as f:
                f.write("settled\n")

    gw = args.gateway

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def record(self, body=""):
            # The request line and the headers in the order and case sent.
            head = self.raw_requestline.decode(errors="replace")
            head += "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items())
            wire(head + "\r\n" + body)

        def reply(self, status, body):
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", "text/xml")
            if args.no_length:
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data)
                self.close_connection = True
                return
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            self.record()
            log("GET " + self.path)
            if args.desc_delay:
                settled()
                time.sleep(args.desc_delay)
            self.reply(args.desc_status, DESCRIPTION.format(control=args.control))
            if not args.desc_delay:
                settled()

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
            self.record(body)
            action = self.headers.get("SOAPAction", "").strip('"').split("#")[-1]

            def arg(name):
                m = re.search("<%s>(.*?)</%s>" % (name, name), body)
                return m.group(1) if m else ""

            if action == "AddPortMapping":
                log("SOAP AddPortMapping %s %s %s %s" % (self.path, arg("NewExternalPort"), arg("NewLeaseDuration"),
                                                         arg("NewInternalClient")))
                self.reply(200, "<u:AddPortMappingResponse/>")
            elif action == "GetExternalIPAddress":
                log("SOAP GetExternalIPAddress " + self.path)
                self.reply(200, "<u:GetExternalIPAddressResponse><NewExternalIPAddress>%s"
                           "</NewExternalIPAddress></u:GetExternalIPAddressResponse>" % args.external_ip)
            elif action == "DeletePortMapping":
                log("SOAP DeletePortMapping %s %s" % (self.path, arg("NewExternalPort")))
                self.reply(200, "<u:DeletePortMappingResponse/>")
            else:
                log("SOAP other " + action)
                self.reply(500, "")
            settled()

    class Server(http.server.ThreadingHTTPServer):
        def server_bind(self):
            # The base class looks its own name up, which waits for a
            # resolver that a test namespace does not have.
            http.server.socketserver.TCPServer.server_bind(self)
            self.server_name, self.server_port = gw, args.http_port

    server = Server((gw, args.http_port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def ssdp():
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("0.0.0.0", 1900))
        # The machine and the router share one namespace: the search reaches
        # the router as the sender's own multicast loop-back copy, on the
        # interface of the group's route, so the group is joined there too.
        for iface in (gw, "0.0.0.0"):
            try:
                mreq = socket.inet_aton("239.255.255.250") + socket.inet_aton(iface)
                s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
            except OSError:
                pass
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        out.bind((gw, 0))
        while True:
            data, src = s.recvfrom(2048)
            text = data.decode(errors="replace")
            if not text.startswith("M-SEARCH"):
                continue
            wire(text)
            st = re.search(r"ST: (\S+)", text)
            log("SSDP " + (st.group(1) if st else "?"))
            if args.ssdp == "silent":
                settled()
                continue
            host = gw if args.ssdp == "answer" else "10.77.0.9"
            out.sendto(("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: %s\r\n"
                        "Location:  http://%s:%d/dev/root.xml \r\n\r\n" % (st.group(1) if st else "", host,
                                                                            args.http_port)).encode(), src)
            settled()

    def natpmp():
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((gw, 5351))
        stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        stranger.bind((gw, 0))
        epoch = 1000
        while True:
            data, src = s.recvfrom(64)
            if len(data) >= 2 and data[1] == 0:
                log("NATPMP ADDRESS")
                if args.natpmp == "silent":
                    settled()
                    continue
                answer = struct.pack("!BBHI", 0, 128, 0, epoch) + socket.inet_aton(args.natpmp_external)
                (stranger if args.natpmp == "stranger" else s).sendto(answer, src)
                settled()
            elif len(data) >= 12 and data[1] == 1:
                internal, external, life = struct.unpack("!HHI", data[4:12])
                log("NATPMP MAP %d %d %d" % (internal, external, life))
                code = 2 if args.natpmp == "code2" else 0
                mapped = internal + args.natpmp_port_offset if external else 0
                s.sendto(struct.pack("!BBHIHHI", 0, 129, code, epoch, internal, mapped, life), src)
                settled()

    threading.Thread(target=ssdp, daemon=True).start()
    threading.Thread(target=natpmp, daemon=True).start()
    time.sleep(0.2)
    with open(args.ready + ".tmp", "w") as f:
        f.write("ready")
    os.replace(args.ready + ".tmp", args.ready)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()

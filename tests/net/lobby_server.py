#!/usr/bin/env python3
"""A small lobby server for tests: the WebSocket lobby and the HTTP sign-in
routes on one port, the automatch queue (never pairing players of whom one
blocks the other), rooms with seats, kicks, seat moves and swaps, room and
server chat, host endpoints and path reports, chat reports and block lists,
and, when a probe port is given, the UDP echo that automatch latency probes
measure. Server frames are
unmasked text frames. Accounts and secrets live in a SQLite file, so a
restarted server still knows a player who signed in before. Every JSON text
received is appended to the log file, one line each, with the route it came
on. Room chat and signals are relayed with every field the player sent, as a
careless server would, so tests can show what a client must not trust.

With --rooms N the server starts with N rooms of the game --rooms-game, each
held by a player of its own who is listed online (no connection stands behind
them), so its room list is that of a busy lobby.

With --hostile, the path a WebSocket connection asks for picks a misbehaviour
towards that client: "/no-welcome" upgrades the connection and never sends the
welcome; "/joined-without-room-id" and "/joined-without-members" answer a join
with a well-formed "joined" that lacks the room id or the seats. These three
answer the client's first server chat line: "/oversized" with one text
message of 1 MiB and one byte; "/fragmented" with a server chat line "joined
up" in three fragments with a ping between them; "/slow-fragments" with a
server chat line "sixteen fragments" in 16 fragments one second apart, each
frame sent whole at once; "/stall" with a server chat line "stalling" and,
in the same write, the first 20 bytes of a 200-byte text frame whose rest
never comes. Each but the last (and the joins) then sends a server chat
line "sent" that tells the test the misbehaviour has gone out. On
"/slow-list" the room list goes out at 16,000 bytes a second (a 128 kbit/s
link), the rest of the connection as on "/lobby"."""

import argparse
import asyncio
import hashlib
import hmac
import json
import secrets
import sqlite3
import struct

from aiohttp import web, WSMsgType


class Server:
    def __init__(self, args):
        self.args = args
        self.db = sqlite3.connect(args.db)
        self.db.execute(
            "CREATE TABLE IF NOT EXISTS accounts (player_id TEXT PRIMARY KEY, secret TEXT,"
            " handle TEXT, discord_username TEXT)")
        self.db.commit()
        self.sessions = {}
        for seed in args.seed:
            pid, secret, handle = (seed.split(":", 2) + ["seeded"])[:3]
            self.db.execute("INSERT OR REPLACE INTO accounts VALUES (?, ?, ?, ?)",
                            (pid, secret, handle, handle + "#0001"))
        self.db.commit()
        for seed in args.session:
            token, pid = seed.split(":", 1)
            self.sessions[token] = pid
        self.poll_script = [int(s) for s in args.poll_script.split(",") if s]
        self.polls = 0
        self.nonces = {}
        self.lobbies = {}
        self.clients = {}
        self.next_player = 1
        self.next_lobby = 1
        self.queue = []      # player ids waiting, in order, with their ruleset
        self.matches = {}    # match id -> {"players": [a, b], "accepted": set()}
        self.next_match = 1
        self.reports = []
        self.log_file = open(args.log, "a", buffering=1)
        # Rooms of players with no connection, for a busy room list.
        self.seeded_players = []
        self.seeded_rooms = []
        for i in range(1, args.rooms + 1):
            pid = "s%d" % i
            self.seeded_players.append({"player_id": pid, "display_name": "Seated Player %d" % i,
                                        "account": ""})
            self.seeded_rooms.append({"lobby_id": "S%d" % i, "name": "Room %d of a busy lobby" % i,
                                      "game_name": args.rooms_game, "game_version": "1.0.2",
                                      "player_count": 1, "max_slots": 2, "has_password": False,
                                      "host_endpoint": ""})

    def log(self, line):
        self.log_file.write(line + "\n")

    # ----- sign-in -----

    def account(self, pid):
        return self.db.execute(
            "SELECT secret, handle, discord_username FROM accounts WHERE player_id = ?", (pid,)).fetchone()

    def proof_ok(self, pid, nonce, proof):
        row = self.account(pid)
        if row is None or self.nonces.pop(pid, None) != nonce:
            return False
        key = hashlib.sha256(row[0].encode()).hexdigest()
        want = hmac.new(key.encode(), nonce.encode(), hashlib.sha256).hexdigest()
        return hmac.compare_digest(want, proof)

    async def auth(self, request):
        path = request.path
        text = await request.text()
        self.log("POST %s %s" % (path, text))
        try:
            body = json.loads(text)
        except ValueError:
            return web.json_response({"error": "bad_json"}, status=400)

        if path == "/auth/discord/start":
            if self.args.no_discord:
                return web.json_response({"error": "discord_off"}, status=503)
            code = secrets.token_hex(8)
            url = "http://%s/auth/discord/page?code=%s" % (request.host, code)
            return web.json_response({"url": url, "code": code})

        if path == "/auth/discord/poll":
            status = self.poll_script[min(self.polls, len(self.poll_script) - 1)] if self.poll_script else 200
            self.polls += 1
            if status == 202:
                return web.json_response({"pending": True}, status=202)
            if status == 403:
                return web.json_response({"error": "code expired"}, status=403)
            if status != 200:
                return web.json_response({"error": "denied"}, status=status)
            pid = "p%d" % self.next_player
            self.next_player += 1
            secret = secrets.token_hex(24)
            self.db.execute("INSERT OR REPLACE INTO accounts VALUES (?, ?, ?, ?)",
                            (pid, secret, "Wanderer", "wanderer#1234"))
            self.db.commit()
            session = secrets.token_hex(32)
            self.sessions[session] = pid
            return web.json_response({"session": session, "handle": "Wanderer",
                                      "discord_username": "wanderer#1234",
                                      "netplay_secret": secret, "player_id": pid})

        pid = body.get("player_id", "")
        if path == "/auth/challenge":
            if self.args.challenge_status:
                return web.json_response({"error": "busy"}, status=self.args.challenge_status)
            if self.account(pid) is None:
                return web.json_response({"error": "unknown_player"}, status=404)
            nonce = secrets.token_hex(16)
            self.nonces[pid] = nonce
            return web.json_response({"nonce": nonce})

        if path in ("/auth/session", "/auth/handle", "/auth/secret/revoke"):
            ok = self.proof_ok(pid, body.get("nonce", ""), body.get("proof", ""))
            self.log("proof %s %s %s" % (path, pid, "ok" if ok else "bad"))
            if not ok:
                return web.json_response({"error": "bad_proof"}, status=401)
            row = self.account(pid)
            if path == "/auth/session":
                session = secrets.token_hex(32)
                self.sessions[session] = pid
                return web.json_response({"session": session, "handle": row[1], "discord_username": row[2]})
            if path == "/auth/handle":
                handle = body.get("handle", "")
                if not handle or len(handle) > 24:
                    return web.json_response({"error": "bad_handle"}, status=400)
                self.db.execute("UPDATE accounts SET handle = ? WHERE player_id = ?", (handle, pid))
                self.db.commit()
                return web.json_response({"handle": handle})
            self.db.execute("DELETE FROM accounts WHERE player_id = ?", (pid,))
            self.db.commit()
            return web.json_response({"ok": True})
        return web.json_response({"error": "not_found"}, status=404)

    # ----- lobby -----

    async def send(self, ws, message):
        # A connection that is closing misses the message; the others still
        # get theirs.
        try:
            await ws.send_str(json.dumps(message, separators=(",", ":")))
        except ConnectionResetError:
            pass

    def lobby_view(self, lobby):
        return {"lobby_id": lobby["id"], "name": lobby["name"], "game_name": lobby["game_name"],
                "game_version": lobby["game_version"], "player_count": len(lobby["members"]),
                "max_slots": lobby["max_slots"], "has_password": bool(lobby["password"]),
                "host_endpoint": lobby["host_endpoint"]}

    def seat_of(self, lobby, pid):
        seats = lobby.setdefault("seats", {})
        if pid not in seats:
            taken = set(seats.values())
            seats[pid] = next(i for i in range(64) if i not in taken)
        return seats[pid]

    def at_seat(self, lobby, slot):
        return next((p for p in lobby["members"] if self.seat_of(lobby, p) == slot), None)

    def slots(self, lobby):
        ready = lobby.setdefault("ready", set())
        paths = lobby.setdefault("paths", {})
        rows = [{"slot": self.seat_of(lobby, pid), "player_id": pid, "display_name": self.clients[pid]["name"],
                 "ready": pid in ready, "account": self.clients[pid].get("account", ""),
                 "path": paths.get(pid, ""), "path_fresh": pid in paths}
                for pid in lobby["members"]]
        return sorted(rows, key=lambda r: r["slot"])

    def lobby_of(self, pid):
        return next((l for l in self.lobbies.values() if pid in l["members"]), None)

    def blocked(self, a, b):
        """Whether either player blocks the other's account."""
        ca, cb = self.clients.get(a, {}), self.clients.get(b, {})
        return (cb.get("account") and cb["account"] in ca.get("blocks", set())) or \
               (ca.get("account") and ca["account"] in cb.get("blocks", set()))

    async def broadcast_update(self, lobby):
        for pid in lobby["members"]:
            await self.send(self.clients[pid]["ws"], {
                "op": "lobby_update", "player_count": len(lobby["members"]), "max_slots": lobby["max_slots"],
                "host_player_id": lobby["members"][0], "slots": self.slots(lobby),
                "host_endpoint": lobby["host_endpoint"], "all_ready": self.all_ready(lobby)})

    def all_ready(self, lobby):
        ready = lobby.setdefault("ready", set())
        return len(lobby["members"]) > 1 and all(p in ready for p in lobby["members"])

    async def leave(self, pid):
        for lobby_id, lobby in list(self.lobbies.items()):
            if pid in lobby["members"]:
                lobby["members"].remove(pid)
                lobby.setdefault("seats", {}).pop(pid, None)
                if not lobby["members"] or lobby["members"][0] != lobby["host"]:
                    for other in lobby["members"]:
                        await self.send(self.clients[other]["ws"], {"op": "lobby_closed"})
                    del self.lobbies[lobby_id]
                else:
                    await self.broadcast_update(lobby)
                return True
        return False

    async def lobby_op(self, pid, ws, msg):
        op = msg.get("op", "")
        me = self.clients[pid]
        if op == "hello":
            me["name"] = msg.get("display_name", "") or me["name"]
            me["game_name"] = msg.get("game_name", "")
            if msg.get("session"):
                me["account"] = self.sessions.get(msg["session"], "")
        elif op == "list":
            players = [{"player_id": p, "display_name": c["name"], "account": c.get("account", "")}
                       for p, c in self.clients.items()]
            listing = {"op": "lobby_list", "players": self.seeded_players + players,
                       "lobbies": self.seeded_rooms + [self.lobby_view(l) for l in self.lobbies.values()]}
            if me["mode"] == "slow-list":
                await self.send_slowly(me["transport"], listing, 16000)
            else:
                await self.send(ws, listing)
        elif op == "get_turn_credentials":
            await self.send(ws, {"op": "turn_credentials", "ok": False, "error": "no_turn"})
        elif op == "create":
            await self.leave(pid)
            me["bind"] = msg.get("host_bind", "")
            lobby_id = "L%d" % self.next_lobby
            self.next_lobby += 1
            lobby = {"id": lobby_id, "name": msg.get("name", ""), "game_name": msg.get("game_name", ""),
                     "game_version": msg.get("game_version", ""), "max_slots": int(msg.get("max_slots", 2)),
                     "password": msg.get("password", ""), "host": pid, "members": [pid],
                     "host_endpoint": msg.get("host_endpoint", "")}
            self.lobbies[lobby_id] = lobby
            await self.send(ws, {"op": "created", "lobby_id": lobby_id, "session_id": self.next_lobby,
                                 "local_slot": 0, "max_slots": lobby["max_slots"], "host_player_id": pid,
                                 "slots": self.slots(lobby)})
        elif op == "join":
            lobby = self.lobbies.get(msg.get("lobby_id", ""))
            if me["mode"] in ("joined-without-room-id", "joined-without-members"):
                await self.send_bare_joined(pid, ws)
            elif lobby is None:
                await self.send(ws, {"op": "error", "code": "gone"})
            elif lobby["password"] and msg.get("password", "") != lobby["password"]:
                await self.send(ws, {"op": "error", "code": "bad_password"})
            elif len(lobby["members"]) >= lobby["max_slots"]:
                await self.send(ws, {"op": "error", "code": "full"})
            else:
                await self.leave(pid)
                me["bind"] = msg.get("guest_bind", "")
                lobby["members"].append(pid)
                await self.send(ws, {"op": "joined", "lobby_id": lobby["id"], "local_slot": self.seat_of(lobby, pid),
                                     "player_count": len(lobby["members"]), "max_slots": lobby["max_slots"],
                                     "host_player_id": lobby["host"], "slots": self.slots(lobby)})
                await self.broadcast_update(lobby)
        elif op == "set_ready":
            # Readiness of a member; a start from the host launches every
            # member with the host's and guest's binds and the match caps.
            for lobby in self.lobbies.values():
                if pid in lobby["members"]:
                    ready = lobby.setdefault("ready", set())
                    (ready.add if msg.get("ready") else ready.discard)(pid)
                    await self.broadcast_update(lobby)
        elif op == "start":
            lobby = next((l for l in self.lobbies.values() if l["host"] == pid), None)
            if lobby is None or not self.all_ready(lobby):
                await self.send(ws, {"op": "error", "code": "not_ready"})
            else:
                binds = [self.clients[p].get("bind", "") for p in lobby["members"]]
                launch = {"op": "launch", "transport": "direct", "session_id": self.next_lobby,
                          "player_count": len(lobby["members"]), "max_slots": lobby["max_slots"],
                          "host_endpoint": binds[0].replace("0.0.0.0", "127.0.0.1"),
                          "guest_endpoint": binds[1].replace("0.0.0.0", "127.0.0.1"),
                          "slots": self.slots(lobby)}
                if isinstance(msg.get("match_caps"), dict):
                    launch["match_caps"] = msg["match_caps"]
                for other in lobby["members"]:
                    await self.send(self.clients[other]["ws"], launch)
        elif op == "leave":
            if await self.leave(pid):
                await self.send(ws, {"op": "left"})
        elif op == "kick":
            lobby = self.lobby_of(pid)
            target = self.at_seat(lobby, msg.get("slot")) if lobby and lobby["host"] == pid else None
            if target is None or target == pid:
                await self.send(ws, {"op": "error", "code": "bad_slot"})
            else:
                lobby["members"].remove(target)
                lobby["seats"].pop(target, None)
                await self.send(self.clients[target]["ws"], {"op": "kicked"})
                await self.broadcast_update(lobby)
        elif op in ("move", "seat_move"):
            # The host moves anyone; a member moves itself to an open seat.
            lobby = self.lobby_of(pid)
            mover = pid if op == "seat_move" else (
                self.at_seat(lobby, msg.get("from_slot")) if lobby and lobby["host"] == pid else None)
            to = msg.get("to_slot")
            if lobby is None or mover is None or not isinstance(to, int) or not 0 <= to < lobby["max_slots"]:
                await self.send(ws, {"op": "error", "code": "bad_slot"})
            else:
                other = self.at_seat(lobby, to)
                if other is not None and op == "seat_move":
                    await self.send(ws, {"op": "error", "code": "occupied"})
                    return
                if other is not None:
                    lobby["seats"][other] = lobby["seats"][mover]
                lobby["seats"][mover] = to
                await self.broadcast_update(lobby)
        elif op == "seat_swap_request":
            lobby = self.lobby_of(pid)
            other = self.at_seat(lobby, msg.get("target_slot")) if lobby else None
            if other is None or other == pid:
                await self.send(ws, {"op": "seat_swap_result", "accept": False})
            else:
                lobby.setdefault("swaps", {})[pid] = other
                await self.send(self.clients[other]["ws"], {
                    "op": "seat_swap_ask", "asker_player_id": pid, "asker_name": me["name"],
                    "from_slot": self.seat_of(lobby, pid)})
        elif op == "seat_swap_answer":
            lobby = self.lobby_of(pid)
            asker = msg.get("asker_player_id", "")
            if lobby is None or lobby.get("swaps", {}).get(asker) != pid:
                return
            del lobby["swaps"][asker]
            accept = bool(msg.get("accept"))
            if accept:
                seats = lobby["seats"]
                seats[asker], seats[pid] = seats[pid], seats[asker]
            await self.send(self.clients[asker]["ws"], {"op": "seat_swap_result", "accept": accept})
            if accept:
                await self.broadcast_update(lobby)
        elif op == "server_chat" and me["mode"] in ("oversized", "fragmented", "slow-fragments", "stall"):
            me["misbehaviour"] = asyncio.ensure_future(self.misbehave(me["transport"], ws, me["mode"]))
        elif op == "server_chat":
            line = {"op": "server_chat", "from_player_id": pid, "from": me["name"],
                    "from_account": me.get("account", ""), "text": msg.get("text", ""),
                    "mid": secrets.token_hex(6)}
            for other, c in list(self.clients.items()):
                if c.get("game_name", "") == msg.get("game_name", me.get("game_name", "")):
                    await self.send(c["ws"], line)
        elif op == "set_host_endpoint":
            lobby = self.lobby_of(pid)
            if lobby is not None and lobby["host"] == pid:
                lobby["host_endpoint"] = msg.get("host_endpoint", "")
                await self.send(ws, {"op": "host_endpoint_ok"})
                await self.broadcast_update(lobby)
        elif op == "path_report":
            lobby = self.lobby_of(pid)
            if lobby is not None:
                lobby.setdefault("paths", {})[pid] = msg.get("path", "")
                await self.broadcast_update(lobby)
        elif op == "chat_report":
            # Kept for whoever reads the log; nothing is answered.
            self.reports.append((pid, msg))
        elif op == "set_blocks":
            me["blocks"] = set(a for a in msg.get("accounts", []) if isinstance(a, str))
        elif op.startswith("automatch_"):
            await self.automatch_op(pid, ws, op, msg)
        elif op in ("chat", "signal"):
            for lobby in self.lobbies.values():
                if pid in lobby["members"]:
                    out = dict(msg)
                    out["from_player_id"] = pid
                    out["from"] = me["name"]
                    if op == "chat":
                        out["mid"] = secrets.token_hex(6)
                        out["from_account"] = me.get("account", "")
                        self.log("relayed chat from %s mid=%s" % (pid, out["mid"]))
                    for other in lobby["members"]:
                        if op == "chat" or other != pid:
                            await self.send(self.clients[other]["ws"], out)
        else:
            await self.send(ws, {"op": "error", "code": "unknown_op"})

    @staticmethod
    def frame(opcode, payload, fin=True):
        """One unmasked WebSocket frame."""
        head = bytes([(0x80 if fin else 0) | opcode])
        n = len(payload)
        if n <= 125:
            head += bytes([n])
        elif n <= 0xFFFF:
            head += bytes([126]) + struct.pack(">H", n)
        else:
            head += bytes([127]) + struct.pack(">Q", n)
        return head + payload

    async def misbehave(self, transport, ws, mode):
        """The misbehaviours that answer a server chat line."""
        if mode == "oversized":
            text = json.dumps({"op": "server_chat", "from": "test", "text": "x"}, separators=(",", ":"))
            await ws.send_str(text[:-1] + " " * ((1 << 20) + 1 - len(text)) + "}")
        elif mode == "fragmented":
            text = json.dumps({"op": "server_chat", "from_player_id": "w0", "from": "test",
                               "text": "joined up", "mid": "f1"}, separators=(",", ":")).encode()
            third = len(text) // 3
            transport.write(self.frame(1, text[:third], fin=False) + self.frame(9, b"ping") +
                                    self.frame(0, text[third:2 * third], fin=False) +
                                    self.frame(0, text[2 * third:]))
        elif mode == "slow-fragments":
            text = json.dumps({"op": "server_chat", "from_player_id": "w0", "from": "test",
                               "text": "sixteen fragments", "mid": "f16"}, separators=(",", ":")).encode()
            cut = [len(text) * i // 16 for i in range(17)]
            for i in range(16):
                transport.write(self.frame(1 if i == 0 else 0, text[cut[i]:cut[i + 1]], fin=i == 15))
                if i < 15:
                    await asyncio.sleep(1.0)
        elif mode == "stall":
            stalling = json.dumps({"op": "server_chat", "from": "test", "text": "stalling"},
                                  separators=(",", ":")).encode()
            transport.write(self.frame(1, stalling) + self.frame(1, b" " * 200)[:20])
            return
        else:
            return
        await self.send(ws, {"op": "server_chat", "from": "test", "text": "sent"})

    async def send_slowly(self, transport, message, bytes_a_second):
        """One text message written a tenth of a second's worth at a time."""
        frame = self.frame(1, json.dumps(message, separators=(",", ":")).encode())
        step = bytes_a_second // 10
        for at in range(0, len(frame), step):
            transport.write(frame[at:at + step])
            await asyncio.sleep(0.1)

    async def send_bare_joined(self, pid, ws):
        joined = {"op": "joined", "lobby_id": "L1", "local_slot": 1, "player_count": 2, "max_slots": 2,
                  "host_player_id": "w0",
                  "slots": [{"slot": 0, "player_id": "w0", "display_name": "Host"},
                            {"slot": 1, "player_id": pid, "display_name": self.clients[pid]["name"]}]}
        del joined["lobby_id" if self.clients[pid]["mode"] == "joined-without-room-id" else "slots"]
        await self.send(ws, joined)
        await self.send(ws, {"op": "server_chat", "from": "test", "text": "sent"})

    # ----- automatch -----

    def rulesets(self):
        return [{"id": "r%d" % i, "label": "Ruleset %d" % i, "caps_summary": "delay 6", "max_slots": 2}
                for i in range(1, self.args.rulesets + 1)]

    def probe(self):
        return {"endpoint": "127.0.0.1:%d" % self.args.probe_port, "magic": self.args.probe_magic, "type": 200}

    async def automatch_op(self, pid, ws, op, msg):
        if op == "automatch_rulesets":
            answer = {"op": "automatch_rulesets_ok", "rulesets": self.rulesets()}
            if self.args.probe_port:
                answer["probe"] = self.probe()
            await self.send(ws, answer)
        elif op == "automatch_queue":
            title = (msg.get("titles") or [{}])[0]
            if len(title.get("disc_fp", "")) != 64:
                await self.send(ws, {"op": "error", "code": "need_disc_fp"})
            elif title.get("ruleset_id") not in [r["id"] for r in self.rulesets()]:
                await self.send(ws, {"op": "error", "code": "unknown_ruleset"})
            elif any(p == pid for p, _ in self.queue):
                await self.send(ws, {"op": "error", "code": "already_queued"})
            else:
                self.queue.append((pid, title["ruleset_id"]))
                await self.send(ws, {"op": "automatch_queued", "ticket_id": "t-%s" % pid,
                                     "titles": [{"game_name": title.get("game_name", ""), "pool": len(self.queue)}]})
                await self.try_match(title["ruleset_id"])
        elif op == "automatch_rtt":
            await self.send(ws, {"op": "automatch_rtt_ok"})
        elif op == "automatch_cancel":
            self.queue = [(p, r) for p, r in self.queue if p != pid]
            await self.send(ws, {"op": "automatch_cancelled", "reason": "cancelled"})
        elif op == "automatch_accept":
            match = self.matches.get(msg.get("match_id", ""))
            if match is None or pid not in match["players"]:
                await self.send(ws, {"op": "error", "code": "unknown_match"})
                return
            accept = bool(msg.get("accept"))
            await self.send(ws, {"op": "automatch_accept_ok", "accept": accept})
            if not accept:
                del self.matches[msg["match_id"]]
                for other in match["players"]:
                    if other != pid:
                        self.queue.append((other, match["ruleset"]))
                        await self.send(self.clients[other]["ws"], {"op": "automatch_requeue", "queued": True})
                return
            match["accepted"].add(pid)
            if len(match["accepted"]) == 2:
                del self.matches[msg["match_id"]]
                await self.place(match)

    async def try_match(self, ruleset):
        waiting = [p for p, r in self.queue if r == ruleset]
        # The first two waiting players of whom neither blocks the other.
        pair = next(((a, b) for i, a in enumerate(waiting) for b in waiting[i + 1:] if not self.blocked(a, b)),
                    None)
        if pair is None:
            return
        a, b = pair
        self.queue = [(p, r) for p, r in self.queue if p not in (a, b)]
        match_id = "m%d" % self.next_match
        self.next_match += 1
        self.matches[match_id] = {"players": [a, b], "accepted": set(), "ruleset": ruleset}
        for me, other in ((a, b), (b, a)):
            await self.send(self.clients[me]["ws"], {
                "op": "automatch_found", "match_id": match_id,
                "opponent": {"handle": self.clients[other]["name"], "discord_username": "", "country": "NZ"},
                "ruleset_id": ruleset, "ruleset_label": "Ruleset", "est_rtt_ms": 12,
                "accept_secs": self.args.accept_secs})

    async def place(self, match):
        host, guest = match["players"]
        lobby_id = "L%d" % self.next_lobby
        self.next_lobby += 1
        lobby = {"id": lobby_id, "name": "automatch", "game_name": "", "game_version": "", "max_slots": 2,
                 "password": "", "host": host, "members": [host, guest], "host_endpoint": ""}
        self.lobbies[lobby_id] = lobby
        for i, pid in enumerate(lobby["members"]):
            await self.send(self.clients[pid]["ws"], {
                "op": "joined", "lobby_id": lobby_id, "local_slot": i, "player_count": 2, "max_slots": 2,
                "host_player_id": host, "slots": self.slots(lobby)})

    async def websocket(self, request):
        ws = web.WebSocketResponse()
        await ws.prepare(request)
        pid = "w%d" % self.next_player
        self.next_player += 1
        mode = request.path.strip("/") if self.args.hostile else ""
        self.clients[pid] = {"ws": ws, "name": pid, "mode": mode, "transport": request.transport}
        if mode != "no-welcome":
            await self.send(ws, {"op": "welcome", "player_id": pid})
        try:
            async for frame in ws:
                if frame.type != WSMsgType.TEXT:
                    continue
                self.log("ws %s %s" % (pid, frame.data))
                try:
                    msg = json.loads(frame.data)
                except ValueError:
                    await self.send(ws, {"op": "error", "code": "bad_json"})
                    continue
                await self.lobby_op(pid, ws, msg)
        finally:
            if "misbehaviour" in self.clients[pid]:
                self.clients[pid]["misbehaviour"].cancel()
            await self.leave(pid)
            self.queue = [(p, r) for p, r in self.queue if p != pid]
            del self.clients[pid]
        return ws


class ProbeEcho(asyncio.DatagramProtocol):
    """Sends back every automatch probe datagram that carries the magic."""

    def __init__(self, magic):
        self.magic = magic

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        if len(data) >= 14 and int.from_bytes(data[0:4], "little") == self.magic:
            self.transport.sendto(data, addr)


async def start_probe_echo(args):
    loop = asyncio.get_running_loop()
    await loop.create_datagram_endpoint(lambda: ProbeEcho(args.probe_magic),
                                        local_addr=(args.host, args.probe_port))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--db", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--poll-script", default="200", help="statuses of successive sign-in polls")
    parser.add_argument("--challenge-status", type=int, default=0, help="answer every challenge with this status")
    parser.add_argument("--no-discord", action="store_true")
    parser.add_argument("--seed", action="append", default=[], help="player_id:secret[:handle] of a known account")
    parser.add_argument("--session", action="append", default=[], help="token:player_id of a signed-in session")
    parser.add_argument("--rulesets", type=int, default=2, help="automatch rulesets offered")
    parser.add_argument("--accept-secs", type=int, default=15, help="seconds to answer an automatch offer")
    parser.add_argument("--probe-port", type=int, default=0, help="UDP echo port for automatch probes (0: none)")
    parser.add_argument("--probe-magic", type=int, default=0x5EED)
    parser.add_argument("--rooms", type=int, default=0, help="rooms held by players without a connection")
    parser.add_argument("--rooms-game", default="Skyrend", help="the game of those rooms")
    parser.add_argument("--hostile", action="store_true",
                        help="let a connection's path pick a misbehaviour towards it (tests only)")
    args = parser.parse_args()
    server = Server(args)
    app = web.Application()
    if args.probe_port:
        app.on_startup.append(lambda app: start_probe_echo(args))
    app.router.add_post("/auth/{tail:.*}", server.auth)
    app.router.add_get("/{tail:.*}", server.websocket)
    server.log("ready")
    web.run_app(app, host=args.host, port=args.port, print=None, handle_signals=True)


if __name__ == "__main__":
    main()

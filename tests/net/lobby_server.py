#!/usr/bin/env python3
"""A small lobby server for tests: the WebSocket lobby and the HTTP sign-in
routes on one port. Server frames are unmasked text frames. Accounts and
secrets live in a SQLite file, so a restarted server still knows a player
who signed in before. Every JSON text received is appended to the log file,
one line each, with the route it came on."""

import argparse
import asyncio
import hashlib
import hmac
import json
import secrets
import sqlite3

from aiohttp import web, WSMsgType


class Server:
    def __init__(self, args):
        self.args = args
        self.db = sqlite3.connect(args.db)
        self.db.execute(
            "CREATE TABLE IF NOT EXISTS accounts (player_id TEXT PRIMARY KEY, secret TEXT,"
            " handle TEXT, discord_username TEXT)")
        self.db.commit()
        for seed in args.seed:
            pid, secret = seed.split(":", 1)
            self.db.execute("INSERT OR REPLACE INTO accounts VALUES (?, ?, ?, ?)",
                            (pid, secret, "seeded", "seeded#0001"))
        self.db.commit()
        self.poll_script = [int(s) for s in args.poll_script.split(",") if s]
        self.polls = 0
        self.nonces = {}
        self.sessions = {}
        self.lobbies = {}
        self.clients = {}
        self.next_player = 1
        self.next_lobby = 1
        self.log_file = open(args.log, "a", buffering=1)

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
        await ws.send_str(json.dumps(message, separators=(",", ":")))

    def lobby_view(self, lobby):
        return {"lobby_id": lobby["id"], "name": lobby["name"], "game_name": lobby["game_name"],
                "game_version": lobby["game_version"], "player_count": len(lobby["members"]),
                "max_slots": lobby["max_slots"], "has_password": bool(lobby["password"]),
                "host_endpoint": lobby["host_endpoint"]}

    def slots(self, lobby):
        return [{"slot": i, "player_id": pid, "name": self.clients[pid]["name"], "ready": False}
                for i, pid in enumerate(lobby["members"])]

    async def broadcast_update(self, lobby):
        for pid in lobby["members"]:
            await self.send(self.clients[pid]["ws"], {
                "op": "lobby_update", "player_count": len(lobby["members"]), "max_slots": lobby["max_slots"],
                "host_player_id": lobby["members"][0], "slots": self.slots(lobby),
                "host_endpoint": lobby["host_endpoint"]})

    async def leave(self, pid):
        for lobby_id, lobby in list(self.lobbies.items()):
            if pid in lobby["members"]:
                lobby["members"].remove(pid)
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
            me["name"] = msg.get("name", "") or me["name"]
        elif op == "list":
            players = [{"player_id": p, "display_name": c["name"]} for p, c in self.clients.items()]
            await self.send(ws, {"op": "lobby_list", "players": players,
                                 "lobbies": [self.lobby_view(l) for l in self.lobbies.values()]})
        elif op == "get_turn_credentials":
            await self.send(ws, {"op": "turn_credentials", "ok": False, "error": "no_turn"})
        elif op == "create":
            await self.leave(pid)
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
            if lobby is None:
                await self.send(ws, {"op": "error", "code": "gone"})
            elif lobby["password"] and msg.get("password", "") != lobby["password"]:
                await self.send(ws, {"op": "error", "code": "bad_password"})
            elif len(lobby["members"]) >= lobby["max_slots"]:
                await self.send(ws, {"op": "error", "code": "full"})
            else:
                await self.leave(pid)
                lobby["members"].append(pid)
                await self.send(ws, {"op": "joined", "lobby_id": lobby["id"], "local_slot": len(lobby["members"]) - 1,
                                     "player_count": len(lobby["members"]), "max_slots": lobby["max_slots"],
                                     "host_player_id": lobby["host"], "slots": self.slots(lobby)})
                await self.broadcast_update(lobby)
        elif op == "leave":
            if await self.leave(pid):
                await self.send(ws, {"op": "left"})
        elif op in ("chat", "signal"):
            for lobby in self.lobbies.values():
                if pid in lobby["members"]:
                    out = dict(msg)
                    out["from_player_id"] = pid
                    out["from"] = me["name"]
                    if op == "chat":
                        out["mid"] = secrets.token_hex(6)
                    for other in lobby["members"]:
                        if op == "chat" or other != pid:
                            await self.send(self.clients[other]["ws"], out)
        else:
            await self.send(ws, {"op": "error", "code": "unknown_op"})

    async def websocket(self, request):
        ws = web.WebSocketResponse()
        await ws.prepare(request)
        pid = "w%d" % self.next_player
        self.next_player += 1
        self.clients[pid] = {"ws": ws, "name": pid}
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
            await self.leave(pid)
            del self.clients[pid]
        return ws


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--db", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--poll-script", default="200", help="statuses of successive sign-in polls")
    parser.add_argument("--challenge-status", type=int, default=0, help="answer every challenge with this status")
    parser.add_argument("--no-discord", action="store_true")
    parser.add_argument("--seed", action="append", default=[], help="player_id:secret of a known account")
    args = parser.parse_args()
    server = Server(args)
    app = web.Application()
    app.router.add_post("/auth/{tail:.*}", server.auth)
    app.router.add_get("/{tail:.*}", server.websocket)
    server.log("ready")
    web.run_app(app, host=args.host, port=args.port, print=None, handle_signals=True)


if __name__ == "__main__":
    main()

"""A websocket live-view client for the end-to-end tests.

Runs a list of steps given as JSON in argv[1] on one connection and prints
one JSON object with the result of every step. Steps:
  {"connect": url, "ca": file, "rcvbuf": bytes}
        ca: check the server against this certificate; rcvbuf: the socket's
        receive buffer (a client that stops reading then takes little)
  {"send": object}               one command as a text message
  {"send_raw": text, "binary": true|false}
  {"collect": n, "timeout": s, "video": file, "audio": file}
        reads until n binary messages came; joins the payloads into the files
  {"drain": s, "ping_every": s, "record": file}
        reads everything for s seconds (pinging when asked; into the file
        as <offset s: double><opcode: byte><length: uint32><bytes> when asked)
  {"wait_close": s, "ping_every": s}
        reads until the server closes (pinging with the received MiB when
        ping_every is given); reports the close code, reason and the seconds
        since the last command sent
  {"sleep": s}                   reads nothing for s seconds
  {"stall_until": file, "timeout": s, "ping_every": s, "claim": MiB}
        reads nothing until the file exists (pinging with the claimed MiB)
  {"touch": file}                creates the file (tells the test a step passed)
  {"wait_file": file, "timeout": s}
        reads and pings (with the received MiB) every second until the file
        exists
"""
import os
import socket
import json
import ssl
import struct
import sys
import time

import websocket


def nal_types(payload, hevc):
    types = []
    i = 0
    while True:
        i = payload.find(b"\x00\x00\x01", i)
        if i < 0 or i + 3 >= len(payload):
            return types
        b = payload[i + 3]
        types.append((b >> 1) & 0x3F if hevc else b & 0x1F)
        i += 3


class Client:
    def __init__(self):
        self.ws = None
        self.received = 0
        self.last_command = time.monotonic()

    def send_text(self, text):
        self.ws.send(text)
        self.last_command = time.monotonic()

    def ping(self, mib=None):
        """A player's ping, reporting the MiB received so far (or `mib`)."""
        size = self.received / 1048576.0 if mib is None else mib
        self.send_text(json.dumps({"commandType": "ping", "data_size": size}))

    def recv(self, timeout):
        self.ws.settimeout(timeout)
        try:
            # Frames as they come: the server sends every message in one
            # frame, and a close is reported here rather than answered.
            frame = self.ws.recv_frame()
        except websocket.WebSocketTimeoutException:
            return None, None
        op, data = frame.opcode, frame.data
        if op == websocket.ABNF.OPCODE_BINARY:
            self.received += len(data)
        return op, data


def run(steps):
    c = Client()
    results = []
    for step in steps:
        r = {}
        if "connect" in step:
            sslopt = {}
            if step.get("ca"):
                sslopt = {"cert_reqs": ssl.CERT_REQUIRED, "ca_certs": step["ca"], "check_hostname": True}
            sockopt = ()
            if step.get("rcvbuf"):
                sockopt = ((socket.SOL_SOCKET, socket.SO_RCVBUF, int(step["rcvbuf"])),)
            c.ws = websocket.create_connection(step["connect"], timeout=20, sslopt=sslopt, sockopt=sockopt)
            r["connected"] = True
        elif "send" in step:
            c.send_text(json.dumps(step["send"]))
        elif "send_raw" in step:
            try:
                if step.get("binary"):
                    c.ws.send_binary(step["send_raw"].encode())
                else:
                    c.ws.send(step["send_raw"])
            except OSError as e:
                # The server may close before it has read the whole message.
                r["send_error"] = str(e)
            c.last_command = time.monotonic()
        elif "collect" in step:
            want = step["collect"]
            hevc = step.get("hevc", False)
            deadline = time.monotonic() + step.get("timeout", 30)
            video = open(step["video"], "wb") if step.get("video") else None
            audio = open(step["audio"], "wb") if step.get("audio") else None
            binaries = []
            texts_after = []  # the text messages between one binary and the next
            r["closed"] = None
            prev_video = None
            repeats = 0
            # A player pings while it plays: the server drops a client that
            # stays silent for six seconds, and a busy machine can take that
            # long before the first key frame comes.
            every = step.get("ping_every", 2)
            next_ping = time.monotonic() + every if every else None
            while len(binaries) < want and time.monotonic() < deadline:
                if next_ping and time.monotonic() >= next_ping:
                    c.ping()
                    next_ping += every
                op, data = c.recv(max(0.05, min(deadline, next_ping or deadline) - time.monotonic()))
                if op is None:
                    continue
                if op == websocket.ABNF.OPCODE_CLOSE:
                    r["closed"] = int.from_bytes(data[:2], "big") if len(data) >= 2 else 0
                    break
                if op == websocket.ABNF.OPCODE_BINARY:
                    tag = data[:4].decode("latin-1")
                    binaries.append(tag)
                    texts_after.append([])
                    if tag == "VVVV":
                        if len([t for t in binaries if t == "VVVV"]) == 1:
                            r["first_nals"] = nal_types(data[4:4000], hevc)
                            r["first_jpeg"] = data[4:6] == b"\xff\xd8"
                        if prev_video == data:
                            repeats += 1
                        prev_video = data
                        if video:
                            video.write(data[4:])
                    elif tag == "AAAA" and audio:
                        audio.write(data[4:])
                elif op == websocket.ABNF.OPCODE_TEXT and texts_after:
                    text = data.decode()
                    texts_after[-1].append(sorted(json.loads(text).keys()))
            r["first_tag"] = binaries[0] if binaries else ""
            r["binaries"] = len(binaries)
            r["video"] = binaries.count("VVVV")
            r["audio"] = binaries.count("AAAA")
            r["repeats"] = repeats
            # The kinds of text that followed a binary; the last binary's
            # texts may still be on the way.
            r["texts_after"] = sorted(set(json.dumps(t) for t in texts_after[:-1]))
            for f in (video, audio):
                if f:
                    f.close()
        elif "drain" in step:
            start = time.monotonic()
            end = start + step["drain"]
            every = step.get("ping_every")
            next_ping = start + every if every else None
            record = open(step["record"], "wb") if step.get("record") else None
            n = 0
            nbytes = 0
            while time.monotonic() < end:
                if next_ping and time.monotonic() >= next_ping:
                    c.ping()
                    next_ping += every
                op, data = c.recv(max(0.05, min(end, next_ping or end) - time.monotonic()))
                if op == websocket.ABNF.OPCODE_BINARY:
                    n += 1
                if op in (websocket.ABNF.OPCODE_BINARY, websocket.ABNF.OPCODE_TEXT):
                    nbytes += len(data)
                    if record:
                        record.write(struct.pack("<dBI", time.monotonic() - start, op, len(data)) + data)
                if op == websocket.ABNF.OPCODE_CLOSE:
                    r["closed"] = True
                    break
            if record:
                record.close()
            r["binaries"] = n
            r["bytes"] = nbytes
        elif "wait_close" in step:
            end = time.monotonic() + step["wait_close"]
            every = step.get("ping_every")
            next_ping = time.monotonic() + every if every else None
            r["code"] = None
            while time.monotonic() < end:
                if next_ping and time.monotonic() >= next_ping:
                    c.ping()
                    next_ping += every
                op, data = c.recv(0.2)
                if op == websocket.ABNF.OPCODE_CLOSE:
                    r["code"] = int.from_bytes(data[:2], "big") if len(data) >= 2 else 0
                    r["reason"] = data[2:].decode("utf-8", "replace")
                    r["after"] = time.monotonic() - c.last_command
                    break
        elif "stall_until" in step:
            end = time.monotonic() + step.get("timeout", 60)
            every = step.get("ping_every")
            next_ping = time.monotonic()
            while time.monotonic() < end and not os.path.exists(step["stall_until"]):
                if every and time.monotonic() >= next_ping:
                    # A page whose timers still run while it reads nothing.
                    c.ping(step.get("claim", 0))
                    next_ping += every
                time.sleep(0.05)
        elif "touch" in step:
            open(step["touch"], "w").close()
        elif "wait_file" in step:
            end = time.monotonic() + step.get("timeout", 60)
            next_ping = time.monotonic()
            r["found"] = False
            while time.monotonic() < end:
                if os.path.exists(step["wait_file"]):
                    r["found"] = True
                    break
                if time.monotonic() >= next_ping:
                    c.ping()
                    next_ping += 1
                c.recv(0.2)
        elif "sleep" in step:
            time.sleep(step["sleep"])
        results.append(r)
    return results


def main():
    try:
        out = {"steps": run(json.loads(sys.argv[1]))}
    except Exception as e:  # the test reads the failure from the output
        out = {"error": "%s: %s" % (type(e).__name__, e)}
    print(json.dumps(out))


if __name__ == "__main__":
    main()

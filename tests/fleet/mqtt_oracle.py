#!/usr/bin/env python3
"""The other side of zentaro-cli's MQTT topics, written from the README's payload
description alone, on paho-mqtt.

  listen PORT PREFIX/BENCH OUT    write each frame of PREFIX/BENCH/frames to OUT as
                                  "MICROS ID#DATA DIR" (ID in hex, 8 digits when
                                  extended; DIR rx or tx) until the status says
                                  offline; "ready" on standard output once subscribed
  send PORT TOPIC ID#DATA...      publish one binary batch of these frames (QoS 1)
"""
import json
import struct
import sys
import time

import paho.mqtt.client as mqtt


def decode_binary(payload):
    magic, version, flags, count, session, seq, base = struct.unpack_from("<4sBBHIQQ", payload, 0)
    assert magic == b"ZTFB" and version == 1 and flags == 0, "bad header"
    pos = 28
    frames = []
    for _ in range(count):
        offset, ident, dlc = struct.unpack_from("<IIB", payload, pos)
        pos += 9
        remote = bool(ident & (1 << 30))
        data = b"" if remote else payload[pos:pos + dlc]
        pos += len(data)
        frames.append((base + offset, ident & 0x1FFFFFFF, bool(ident & (1 << 31)), remote, dlc, data,
                       "tx" if ident & (1 << 29) else "rx"))
    assert pos == len(payload), "trailing bytes"
    return session, seq, frames


def decode_json(payload):
    batch = json.loads(payload)
    assert batch["v"] == 1
    return batch["session"], batch["seq"], [
        (f["t"], f["id"], f["ext"], f["rtr"], f["dlc"], bytes.fromhex(f["data"]), f["dir"]) for f in batch["frames"]]


def text(frame):
    micros, ident, ext, rtr, dlc, data, direction = frame
    name = "%08X" % ident if ext else "%03X" % ident
    body = ("R" + (str(dlc) if dlc else "")) if rtr else data.hex().upper()
    return "%d %s#%s %s" % (micros, name, body, direction)


def listen(port, base, out):
    lines = []
    state = {"done": False, "last": None}

    def on_connect(client, userdata, flags, rc):
        client.subscribe([(base + "/frames", 1), (base + "/status", 1)])

    def on_subscribe(client, userdata, mid, granted):
        print("ready", flush=True)

    def on_message(client, userdata, message):
        if message.topic.endswith("/status"):
            if json.loads(message.payload).get("state") == "offline":
                state["done"] = True
            return
        payload = message.payload
        session, seq, frames = decode_json(payload) if payload[:1] == b"{" else decode_binary(payload)
        key = (session, seq)
        if state["last"] is not None and state["last"][0] == session and seq <= state["last"][1]:
            return  # a batch delivered again
        state["last"] = key
        lines.extend(text(f) for f in frames)

    client = mqtt.Client()
    client.on_connect = on_connect
    client.on_subscribe = on_subscribe
    client.on_message = on_message
    client.connect("127.0.0.1", port)
    deadline = time.monotonic() + 60
    while not state["done"] and time.monotonic() < deadline:
        client.loop(timeout=0.1)
    client.disconnect()
    with open(out, "w") as f:
        f.write("\n".join(lines) + ("\n" if lines else ""))
    return 0 if state["done"] else 1


def send(port, topic, frames):
    body = b""
    for spec in frames:
        ident, data = spec.split("#")
        value = int(ident, 16) | ((1 << 31) if len(ident) == 8 else 0)
        raw = bytes.fromhex(data)
        body += struct.pack("<IIB", 0, value, len(raw)) + raw
    payload = struct.pack("<4sBBHIQQ", b"ZTFB", 1, 0, len(frames), 99, 0, int(time.time() * 1e6)) + body
    client = mqtt.Client()
    client.connect("127.0.0.1", port)
    client.loop_start()
    info = client.publish(topic, payload, qos=1)
    info.wait_for_publish()
    client.disconnect()
    client.loop_stop()
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "listen":
        sys.exit(listen(int(sys.argv[2]), sys.argv[3], sys.argv[4]))
    sys.exit(send(int(sys.argv[2]), sys.argv[3], sys.argv[4:]))

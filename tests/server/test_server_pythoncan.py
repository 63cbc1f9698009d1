# A python-can script on the scripting server: what a user's test script does.
# Prints one JSON object: the frames it received, whether its own frame came back,
# and the errors the server reported. Waits for "go" on stdin before its last send.
import json
import logging
import sys
import time

import can

port = int(sys.argv[1])
errors = []


class ErrorReplies(logging.Handler):
    def emit(self, record):
        text = record.getMessage()
        if "< error" in text:
            errors.append(text)


logging.getLogger("can.interfaces.socketcand.socketcand").addHandler(ErrorReplies())
logging.getLogger("can.interfaces.socketcand.socketcand").setLevel(logging.WARNING)

bus = can.Bus(interface="socketcand", host="127.0.0.1", port=port, channel="can0")
received = []
deadline = time.time() + 20
while len(received) < 30 and time.time() < deadline:
    message = bus.recv(0.5)
    if message is not None:
        received.append([message.arbitration_id, message.data.hex()])

bus.send(can.Message(arbitration_id=0x321, data=[1, 2, 3], is_extended_id=False))
own_seen = False
deadline = time.time() + 10
while not own_seen and time.time() < deadline:
    message = bus.recv(0.5)
    if message is not None and message.arbitration_id == 0x321 and message.data.hex() == "010203":
        own_seen = True

print("refuse?", flush=True)
sys.stdin.readline()
bus.send(can.Message(arbitration_id=0x322, data=[4], is_extended_id=False))
deadline = time.time() + 10
while not errors and time.time() < deadline:
    bus.recv(0.2)
bus.shutdown()
print(json.dumps({"frames": received, "own_seen": own_seen, "errors": errors}), flush=True)

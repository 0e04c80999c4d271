# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

"""A local SMTP sink for the agent-server tests: stores every message it receives in a folder.

Usage: smtp_sink.py FOLDER PORT. Prints "ready" once it listens on 127.0.0.1:PORT and runs until
its standard input closes. Each message becomes FOLDER/NNNNN.eml (written under a temporary name
first, numbered on after the messages already there), preceded by one line "X-Sink-Recipients:
<envelope recipients>".

Recipients whose address starts with "reject" are refused for good (550), those starting with
"later" for now (451); each refusal appends "<code> <address>" to FOLDER/refusals.
"""
import os
import socket
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP


REFUSALS = (("reject", "550 5.1.1 No such user here"), ("later", "451 4.3.0 Try again later"))


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = len([name for name in os.listdir(folder) if name.endswith(".eml")])

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        for start, answer in REFUSALS:
            if address.lower().startswith(start):
                with open(os.path.join(self.folder, "refusals"), "a") as refusals:
                    refusals.write(answer[:3] + " " + address + "\n")
                return answer
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        final = os.path.join(self.folder, "%05d.eml" % self.count)
        with open(final + ".tmp", "wb") as out:
            out.write(b"X-Sink-Recipients: " + ", ".join(envelope.rcpt_tos).encode() + b"\r\n")
            out.write(envelope.original_content)
        os.rename(final + ".tmp", final)
        return "250 OK"


class QuickAckSMTP(SMTP):
    """Acknowledges what arrives at once. msmtp writes the end of a message in small pieces, and
    its Nagle wait for the acknowledgement of the last one would otherwise meet the delayed
    acknowledgement (40 ms) of every message."""

    def quick_ack(self):
        sock = self.transport.get_extra_info("socket") if self.transport else None
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)

    def connection_made(self, transport):
        super().connection_made(transport)
        self.quick_ack()

    def data_received(self, data):
        self.quick_ack()
        super().data_received(data)


class QuickAckController(Controller):
    def factory(self):
        return QuickAckSMTP(self.handler, **self.SMTP_kwargs)


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    controller = QuickAckController(Store(folder), hostname="127.0.0.1", port=port)
    controller.start()
    print("ready", flush=True)
    sys.stdin.read()
    controller.stop()


main()

"""A local SMTP sink for the agent-server tests: stores every message it receives in a folder.

Usage: smtp_sink.py FOLDER PORT. Prints "ready" once it listens on 127.0.0.1:PORT and runs until
its standard input closes. Each message becomes FOLDER/NNNNN.eml (written under a temporary name
first), preceded by one line "X-Sink-Recipients: <envelope recipients>".
"""
import os
import sys

from aiosmtpd.controller import Controller


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        final = os.path.join(self.folder, "%05d.eml" % self.count)
        with open(final + ".tmp", "wb") as out:
            out.write(b"X-Sink-Recipients: " + ", ".join(envelope.rcpt_tos).encode() + b"\r\n")
            out.write(envelope.original_content)
        os.rename(final + ".tmp", final)
        return "250 OK"


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    controller = Controller(Store(folder), hostname="127.0.0.1", port=port)
    controller.start()
    print("ready", flush=True)
    sys.stdin.read()
    controller.stop()


main()

#!/usr/bin/env python3
"""A TCP proxy that adds a network's round-trip time, for bench/wan.

    latency_proxy.py RTT_MS TARGET_PORT PORT_FILE

Listens on a free loopback port (written to PORT_FILE) and forwards each connection
to 127.0.0.1:TARGET_PORT. The client's first bytes are held until one round trip
after the connection was accepted (what TCP's handshake costs on a real network),
and every chunk is delayed by half a round trip in each direction, in order.
"""
import asyncio
import sys
import time


async def pipe(reader, writer, delay, not_before):
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                try:
                    writer.write_eof()
                except (OSError, RuntimeError):
                    pass
                return
            writer.write(data)
            await writer.drain()

    sender = asyncio.ensure_future(send())
    try:
        while True:
            data = await reader.read(65536)
            due = max(time.monotonic(), not_before) + delay
            await queue.put((due, data or None))
            if not data:
                break
        await sender
    except (ConnectionError, OSError):
        sender.cancel()


async def main():
    rtt = float(sys.argv[1]) / 1000.0
    target = int(sys.argv[2])

    async def handle(client_reader, client_writer):
        accepted = time.monotonic()
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(
            pipe(client_reader, server_writer, rtt / 2, accepted + rtt),
            pipe(server_reader, client_writer, rtt / 2, 0.0),
            return_exceptions=True,
        )
        for w in (server_writer, client_writer):
            w.close()

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    with open(sys.argv[3] + ".tmp", "w") as f:
        f.write(f"{server.sockets[0].getsockname()[1]}\n")
    import os
    os.replace(sys.argv[3] + ".tmp", sys.argv[3])
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass

"""The benchmark's peer: the heartbeat row of the desktop service's relay in Python websockets, with the same
identities ("main" from the opening, "helper" once claimed). Prints its port; ends when a socket closes."""
import asyncio
import json

import websockets

sockets = {}  # socket -> identity, in opening order


def find(identity):
    return next((s for s, i in sockets.items() if i == identity), None)


async def main():
    stop = asyncio.get_running_loop().create_future()

    async def serve(ws, path=None):
        sockets[ws] = "main"
        try:
            async for text in ws:
                try:
                    message = json.loads(text)
                except ValueError:
                    continue
                if not isinstance(message, dict):
                    continue
                if message.get("K") == "HelperReponseIdentify":
                    sockets[ws] = "helper"
                elif message.get("K") == "HeartBeat":
                    message["K"] = "ResponseHeartBeat"
                    target = find("main")
                    if target:
                        await target.send(json.dumps(message, indent=2))
        finally:
            del sockets[ws]
            if not stop.done():
                stop.set_result(None)

    async with websockets.serve(serve, "127.0.0.1", 0, max_size=1 << 20) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await stop


asyncio.run(main())

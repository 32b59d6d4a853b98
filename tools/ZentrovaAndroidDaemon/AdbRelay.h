// Relays the bytes of one adb connection between a client and the real server.
#pragma once

// Copies both ways until the server's side ends (or either fails); an end of input from the client is
// passed on as a half close to the server, which may still answer. Each direction's buffer exists only while
// bytes flow. Both descriptors are made non-blocking; the caller closes them.
void AdbRelay(int client, int server);

// Build settings shared by the client and the bundle's adb server front.
#pragma once

// Host command the system's own adb server answers with the word itself (nine ASCII letters).
#ifndef TAVRO_ADB_IDENTITY_WORD
#define TAVRO_ADB_IDENTITY_WORD "vestrelid"
#endif

// Host command that closes the system's own adb server (fourteen ASCII letters).
#ifndef TAVRO_ADB_CLOSE_WORD
#define TAVRO_ADB_CLOSE_WORD "vestrelshutoff"
#endif

// Server protocol version the client requires and the front reports.
#define TAVRO_ADB_SERVER_VERSION 37

// Port of the adb server when the environment names none.
#define TAVRO_ADB_DEFAULT_PORT 5037

// Package install and removal on one device, and the descriptor copy that streams files into services.
#pragma once

#include "AdbLib/adb_call.h"

#include <string>

// Device path patterns of a pushed apk; %s is the local file's base name.
#define DATA_DEST "/data/local/tmp/%s"
#define SD_DEST "/sdcard/tmp/%s"

// Status texts of the installer service hold at most this many bytes, terminator included.
constexpr size_t kInstallStatusSize = 1024;

int install_app_legacy(TransportType transport, const char* serial, int argc, const char** argv, std::string& out);
int install_multiple_app(TransportType transport, const char* serial, int argc, const char** argv, std::string& out);
int uninstall_app_legacy(TransportType transport, const char* serial, int argc, const char** argv, std::string& out);
int pm_command(TransportType transport, const char* serial, int argc, const char** argv, std::string& out);
int delete_file(TransportType transport, const char* serial, const std::string& filename, std::string& out);
// Copies everything from src to dest until src ends; STDOUT_FILENO as dest means the command's output string.
void copy_to_file(int src, int dest);

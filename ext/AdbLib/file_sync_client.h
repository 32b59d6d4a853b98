// The file sync commands: list a remote folder, push, pull and sync files and folders for one device serial.
// Safe for concurrent use: each call owns its connection.
#pragma once

#include <string>
#include <vector>

bool do_sync_ls(const char* path, const char* serial);
bool do_sync_push(const std::vector<const char*>& srcs, const char* dst, const char* serial);
// name, when given, replaces the remote path in progress lines.
bool do_sync_pull(const std::vector<const char*>& srcs, const char* dst, bool copy_attrs, const char* serial,
    const char* name = nullptr);
bool do_sync_sync(const std::string& lpath, const std::string& rpath, bool list_only, const char* serial);

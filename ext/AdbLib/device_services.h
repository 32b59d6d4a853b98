// Device commands beside install: backup and restore, the device log, sideload, root and unroot, the
// point-to-point link, and the word routines of the push, pull and sync commands.
#pragma once

#include "AdbLib/adb_call.h"

#include <string>
#include <vector>

// Program the "ppp" command runs.
#define TAVRO_PPPD_PATH "/usr/sbin/pppd"

// Sideload blocks and download chunks.
constexpr int kSideloadBlockSize = 64 * 1024;
// Zero bytes that close a restore stream.
constexpr size_t kRestoreZeroTail = 1024;
// Largest root or unroot reply.
constexpr size_t kRootReplySize = 256;

int backup(int argc, const char** argv, const char* serial);
int restore(int argc, const char** argv, const char* serial);
int logcat(TransportType transport, const char* serial, int argc, const char** argv, std::string& out);
int adb_sideload_host(const char* filename, const char* serial);
int adb_download_buffer(
    const char* service, const char* filename, const std::string& data, bool show_progress, const char* serial);
bool adb_root(const char* command, const char* serial);
int ppp(int argc, const char** argv);
void write_zeros(size_t bytes, int fd);
// A reply descriptor other than standard input, output and error.
bool _is_valid_ack_reply_fd(int fd);
bool adb_is_absolute_host_path(const char* path);

// The product directory + "/" + name; false after reporting that no product directory is set.
bool product_file(const std::string& name, std::string* path);
// Sources, destination (the last of two or more words) and "-a"; false after reporting an unknown option.
bool parse_push_pull_args(
    const char** arg, int narg, std::vector<const char*>* srcs, const char** dst, bool* copy_attrs);

// Push, pull, ls and sync over one file-sync connection per call: transfer lists and tree walks.
#include "AdbLib/file_sync_client.h"
#include "AdbLib/adb_call.h"
#include "AdbLib/sync_connection.h"
#include "adb/adb_strings.h"
#include "adb/adb_utils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Both tree walks drop these two entries; following them would list the same folder or its parent
// again.
bool IsDotOrDotDot(const std::string& name) { return name == "." || name == ".."; }

bool adb_is_separator(char c) { return c == '/'; }

// A listed name that would leave its folder when joined to a local path.
bool InterIsUnsafeName(const std::string& name)
{
    // An empty name would join to the folder itself, and "../x" is caught by its slash. The name's
    // length comes from the device, so it can hold a zero byte, which would cut the path short at
    // c_str().
    return name.empty() || IsDotOrDotDot(name) || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos;
}

// Neither path may be empty, since back() of an empty string is undefined. local_build_list
// depends on the slash: it appends entry names straight to lpath.
void ensure_trailing_separators(std::string& local_path, std::string& remote_path)
{
    if (!adb_is_separator(local_path.back()))
        local_path.push_back('/');
    if (remote_path.back() != '/')
        remote_path.push_back('/');
}

// Other types, such as sockets and devices, stay in a folder's list but are marked skip, so they
// are counted and not sent.
bool should_push_file(unsigned mode) { return sync_is_reg(mode) || sync_is_lnk(mode); }

bool should_pull_file(unsigned mode)
{
    // The upper four of the sixteen mode bits hold the file type: 0x81A4 (octal 100644) gives
    // 0x8000, a regular file. The others accepted are character devices, block devices and links.
    unsigned type = mode & 0xF000;
    return type == 0x8000 || type == 0x2000 || type == 0x6000 || type == 0xA000;
}

std::string InterJoin(const std::string& dir, const std::string& name, bool always_insert)
{
    // With always_insert false, "/sdcard/" and "a" give "/sdcard/a"; with true they give
    // "/sdcard//a". An empty dir gives "/a" either way.
    if (!always_insert && !dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// The folder a folder source is copied to: dst itself, or dst/base name when dst exists (it must be a folder).
bool InterDirectoryTarget(
    SyncConnection& sc, const char* dst, bool dst_exists, bool dst_isdir, const char* src, std::string* dir)
{
    *dir = dst;
    // Pushing "photos" to a missing "/sdcard/new" puts a.jpg at "/sdcard/new/a.jpg"; if
    // "/sdcard/new" is already a folder, it lands at "/sdcard/new/photos/a.jpg".
    if (!dst_exists)
        return true;
    if (!dst_isdir) {
        sc.Error("target '%s' is not a directory", dst);
        return false;
    }
    *dir = InterJoin(*dir, adb_basename(src), false);
    return true;
}

// Adds the entries of one folder, then walks its subfolders by recursion. lpath and rpath must end
// in a slash; the copyinfo constructor adds it to folder entries, so the recursive calls meet this
// rule.
bool local_build_list(
    SyncConnection& sc, std::vector<copyinfo>& file_list, const std::string& lpath, const std::string& rpath)
{
    // Subfolders wait here until closedir, so only one directory handle of the walk is open at a
    // time, however deep the tree is.
    std::vector<copyinfo> dirlist;
    DIR* dir = opendir(lpath.c_str());
    if (dir == nullptr)
        return false;
    bool empty_dir = true;
    while (dirent* de = readdir(dir)) {
        if (IsDotOrDotDot(de->d_name))
            continue;
        empty_dir = false;
        std::string stat_path = lpath + de->d_name;
        struct stat st;
        // lstat describes a link itself, so links are listed as links and not walked into. An
        // entry that vanished since readdir is left out.
        if (lstat(stat_path.c_str(), &st) == -1)
            continue;
        copyinfo ci(lpath, rpath, de->d_name, st.st_mode);
        if (S_ISDIR(st.st_mode)) {
            dirlist.push_back(ci);
        } else {
            ci.time = static_cast<uint32_t>(st.st_mtime);
            ci.size = static_cast<uint64_t>(st.st_size);
            ci.skip = !should_push_file(st.st_mode);
            file_list.push_back(ci);
        }
    }
    closedir(dir);
    if (empty_dir) {
        // The folder is split into parent and name because the constructor joins them again. Being
        // marked skip, this entry only adds to the skipped count and nothing is sent for it.
        copyinfo ci(adb_dirname(lpath), adb_dirname(rpath), adb_basename(lpath), S_IFDIR);
        ci.skip = true;
        file_list.push_back(ci);
        return true;
    }
    for (const copyinfo& ci : dirlist)
        local_build_list(sc, file_list, ci.lpath, ci.rpath);
    return true;
}

// Builds the whole list first, then marks what the device already has, then sends the rest in list
// order. The paths are taken by value because slashes are appended to them.
bool copy_local_dir_remote(
    SyncConnection& sc, std::string lpath, std::string rpath, bool check_timestamps, bool list_only)
{
    sc.NewTransfer();
    ensure_trailing_separators(lpath, rpath);
    std::vector<copyinfo> file_list;
    if (!local_build_list(sc, file_list, lpath, rpath))
        return false;

    if (check_timestamps) {
        // All requests go out before the first reply is read, which saves a round trip per file.
        // Replies are matched to entries by position alone, so the list must keep its order and
        // length between the two loops.
        for (const copyinfo& ci : file_list) {
            if (!sc.SendRequest(kIdStat, ci.rpath))
                return false;
        }
        for (copyinfo& ci : file_list) {
            unsigned int timestamp, mode, size;
            if (!sync_finish_stat(sc, &timestamp, &mode, &size))
                return false;
            // The device's size has 32 bits here and the local one 64, so a local file of 4 GiB or
            // more does not match and is sent again.
            if (size == ci.size) {
                // A missing remote file comes with mode 0, which makes this 0 too. So an empty
                // local file is still sent when the remote one is missing, although both sizes are
                // 0.
                unsigned both = ci.mode & mode;
                // A regular file must have the same time, while for a link a later remote time is
                // enough: with local time 100 and remote time 250 the link is skipped and the file
                // is sent.
                if ((sync_is_reg(both) && timestamp == ci.time) || (sync_is_lnk(both) && timestamp >= ci.time))
                    ci.skip = true;
            }
        }
    }

    // Must follow the timestamp check, because entries marked skip are left out of the total that
    // progress is measured against.
    sc.ComputeExpectedTotalBytes(file_list);
    size_t skipped = 0;
    for (const copyinfo& ci : file_list) {
        if (ci.skip) {
            ++skipped;
        } else if (list_only) {
            sc.Println("would push: %s -> %s", ci.lpath.c_str(), ci.rpath.c_str());
        } else if (!sync_send(sc, ci.lpath, ci.rpath, ci.time, ci.mode)) {
            // One failed send ends the folder; the entries after it are not tried and no totals
            // are reported for it.
            return false;
        }
    }
    sc.RecordFilesSkipped(skipped);
    sc.ReportTransferRate(lpath, TransferDirection::push);
    return true;
}

// Takes the remote path before the local one, the reverse of local_build_list. Both are strings,
// so a swapped call would still compile.
bool remote_build_list(
    SyncConnection& sc, std::vector<copyinfo>& file_list, const std::string& rpath, const std::string& lpath)
{
    std::vector<copyinfo> dirlist;
    // Links wait until the listing has ended: finding out what they point to needs a request on
    // the same connection, whose reply would otherwise be mixed up with the remaining records.
    std::vector<copyinfo> linklist;
    bool unsafe = false;
    // The folder's own entry goes before its files, so that copy_remote_dir_local creates it
    // before writing into it. This also brings over empty folders.
    file_list.emplace_back(adb_dirname(lpath), adb_dirname(rpath), adb_basename(lpath), S_IFDIR);
    auto callback = [&](unsigned mode, unsigned size, unsigned time, const std::string& name) {
        if (IsDotOrDotDot(name))
            return;
        if (InterIsUnsafeName(name)) {
            sc.Error("refusing remote name '%s' in '%s'", name.c_str(), rpath.c_str());
            // The listing is still read to its end, which keeps the connection in step. The walk
            // then fails, and as the list is complete before copying starts, nothing has been
            // created locally by then.
            unsafe = true;
            return;
        }
        if (sync_mode_impossible(mode)) {
            sc.Error("remote object '%s%s' has an impossible mode 0o%o", rpath.c_str(), name.c_str(), mode);
            unsafe = true;
            return;
        }
        copyinfo ci(lpath, rpath, name, mode);
        if (sync_is_dir(mode)) {
            dirlist.push_back(ci);
        } else if (sync_is_lnk(mode)) {
            linklist.push_back(ci);
        } else {
            if (!should_pull_file(ci.mode)) {
                sc.Warning("skipping special file '%s' (mode = 0o%o)", ci.rpath.c_str(), ci.mode);
                // The entry stays in the list so that it is counted as skipped.
                ci.skip = true;
            }
            ci.time = time;
            ci.size = size;
            file_list.push_back(ci);
        }
    };
    if (!sync_ls(sc, rpath, callback) || unsafe)
        return false;

    for (copyinfo& link : linklist) {
        if (remote_symlink_isdir(sc, link.rpath)) {
            // A link to a folder is pulled as a real folder. S_IFDIR makes the constructor add the
            // slash that the next walk needs.
            dirlist.emplace_back(lpath, rpath, adb_basename(link.rpath), S_IFDIR);
        } else {
            file_list.push_back(link);
        }
    }
    while (!dirlist.empty()) {
        // This has to be a copy, as pop_back destroys the element. Taking the last folder first
        // does no harm, because each walk adds its own folder entry before its content.
        copyinfo current = dirlist.back();
        dirlist.pop_back();
        if (!remote_build_list(sc, file_list, current.rpath, current.lpath))
            return false;
    }
    return true;
}

bool copy_remote_dir_local(SyncConnection& sc, std::string rpath, std::string lpath, bool copy_attrs)
{
    sc.NewTransfer();
    ensure_trailing_separators(lpath, rpath);
    sc.Printf("pull: building file list...");
    std::vector<copyinfo> file_list;
    if (!remote_build_list(sc, file_list, rpath, lpath))
        return false;
    sc.ComputeExpectedTotalBytes(file_list);

    // A file that fails is reported and the others are still pulled; the result says that one failed.
    bool success = true;
    size_t skipped = 0;
    for (const copyinfo& ci : file_list) {
        if (ci.skip) {
            ++skipped;
            continue;
        }
        if (sync_is_dir(ci.mode)) {
            if (!mkdirs(ci.lpath)) {
                sc.Error("failed to create directory '%s': %s", ci.lpath.c_str(), strerror(errno));
                // Ends the pull, since files below a folder that could not be made would fail as
                // well.
                return false;
            }
            continue;
        }
        if (!sync_recv(sc, ci.rpath, ci.lpath, nullptr)) {
            success = false;
            // A broken connection may still hold bytes of the failed reply, which the next file
            // would read as its own. A new connection drops them.
            if (sc.broken() && !sc.Reconnect())
                return false;
            continue;
        }
        // Done after the receive, because writing the file would change its time again. Folders do
        // not reach this line and keep the attributes they were created with.
        if (copy_attrs && set_time_and_mode(ci.lpath, ci.time, ci.mode) != 0)
            success = false;
    }
    sc.RecordFilesSkipped(skipped);
    sc.ReportTransferRate(rpath, TransferDirection::pull);
    return success;
}

}  // namespace

bool do_sync_ls(const char* path, const char* serial)
{
    SyncConnection sc(serial);
    if (!sc.IsValid())
        return false;
    return sync_ls(sc, path, [](unsigned mode, unsigned size, unsigned time, const std::string& name) {
        // Three fields of eight hex digits and the name: mode 0100644 prints as 000081a4. Escaping
        // turns a newline in a name into text, so each entry stays on one line.
        adb_output(android::base::StringPrintf("%08x %08x %08x %s\n", mode, size, time, sync_printable(name).c_str()));
    });
}

bool do_sync_push(const std::vector<const char*>& srcs, const char* dst, const char* serial)
{
    SyncConnection sc(serial);
    if (!sc.IsValid())
        return false;

    bool success = true;
    unsigned int dst_mode = 0;
    if (!sync_stat(sc, dst, nullptr, &dst_mode, nullptr))
        return false;
    // The device answers a stat of a missing path with mode 0, not with a failure of the request.
    bool dst_exists = dst_mode != 0;
    bool dst_isdir = sync_is_dir(dst_mode);
    std::string dst_path = dst;

    if (!dst_isdir) {
        // Without a folder to hold them, several sources would all be written to the same path,
        // each replacing the one before.
        if (srcs.size() > 1) {
            sc.Error("target '%s' is not a directory", dst);
            return false;
        }
        if (!dst_path.empty() && dst_path.back() == '/' && dst_exists) {
            sc.Error("failed to access '%s': Not a directory", dst);
            return false;
        }
    }

    for (const char* src_path : srcs) {
        struct stat st;
        // stat follows links, so a link named as a source is pushed as the file or folder it
        // points to. Links found inside a pushed folder are sent as links.
        if (stat(src_path, &st) == -1) {
            sc.Error("cannot stat '%s': %s", src_path, strerror(errno));
            success = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            std::string dst_dir;
            if (!InterDirectoryTarget(sc, dst, dst_exists, dst_isdir, src_path, &dst_dir))
                return false;
            // The &= on bools does not short-circuit: the copy runs even if an earlier source
            // failed, and that failure is kept in the result.
            success &= copy_local_dir_remote(sc, src_path, dst_dir, false, false);
            continue;
        }
        if (!should_push_file(st.st_mode)) {
            sc.Warning("skipping special file '%s' (mode = 0o%o)", src_path, static_cast<unsigned>(st.st_mode));
            continue;
        }
        // Only the last part of the source path is kept: "out/b.txt" pushed to the folder
        // "/sdcard/" becomes "/sdcard/b.txt".
        std::string path_holder = dst_isdir ? InterJoin(dst_path, adb_basename(src_path), false) : dst_path;
        sc.NewTransfer();
        sc.SetExpectedTotalBytes(static_cast<uint64_t>(st.st_size));
        success &= sync_send(sc, src_path, path_holder, static_cast<unsigned>(st.st_mtime), st.st_mode);
        sc.ReportTransferRate(src_path, TransferDirection::push);
    }
    sc.ReportOverallTransferRate(TransferDirection::push);
    return success;
}

bool do_sync_pull(
    const std::vector<const char*>& srcs, const char* dst, bool copy_attrs, const char* serial, const char* name)
{
    SyncConnection sc(serial);
    if (!sc.IsValid())
        return false;

    std::string dst_path = dst;
    bool dst_exists = true;
    struct stat st;
    if (stat(dst, &st) == -1) {
        dst_exists = false;
        // A single source may be given a destination that does not exist yet, as the pull creates
        // it; only its parent must be there. For several sources, or another error such as a
        // denied access, a failed stat ends the command.
        if (srcs.size() == 1 && errno == ENOENT) {
            std::string parent = adb_dirname(dst_path);
            struct stat parent_st;
            if (stat(parent.c_str(), &parent_st) == -1) {
                sc.Error("cannot create file/directory '%s': %s", dst, strerror(errno));
                return false;
            }
        } else {
            sc.Error("failed to access '%s': %s", dst, strerror(errno));
            return false;
        }
    }
    // dst_exists is tested first because st holds nothing usable after a failed stat.
    bool dst_isdir = dst_exists && S_ISDIR(st.st_mode);
    if (!dst_isdir) {
        if (srcs.size() > 1) {
            sc.Error("target '%s' is not a directory", dst);
            return false;
        }
        if (!dst_path.empty() && adb_is_separator(dst_path.back()) && dst_exists) {
            sc.Error("failed to access '%s': Not a directory", dst);
            return false;
        }
    }

    bool success = true;
    for (const char* src_path : srcs) {
        unsigned int src_time = 0, src_mode = 0, src_size = 0;
        if (!sync_stat(sc, src_path, &src_time, &src_mode, &src_size)) {
            sc.Error("failed to stat remote object '%s'", src_path);
            // A failed request ends the command, while a missing object, reported with mode 0,
            // only fails its own source.
            return false;
        }
        if (src_mode == 0) {
            sc.Error("remote object '%s' does not exist", src_path);
            success = false;
            continue;
        }
        // Must come after the test for mode 0, which would also count as impossible and give the
        // wrong message.
        if (sync_mode_impossible(src_mode)) {
            sc.Error("remote object '%s' has an impossible mode 0o%o", src_path, src_mode);
            success = false;
            continue;
        }
        bool src_isdir = sync_is_dir(src_mode);
        // A link to a folder is pulled like the folder; any other link goes on to sync_recv as a
        // file.
        if (sync_is_lnk(src_mode))
            src_isdir = remote_symlink_isdir(sc, src_path);
        if (src_isdir) {
            std::string dst_dir;
            if (!InterDirectoryTarget(sc, dst, dst_exists, dst_isdir, src_path, &dst_dir))
                return false;
            success &= copy_remote_dir_local(sc, src_path, dst_dir, copy_attrs);
            if (sc.broken() && !sc.Reconnect())
                break;
            continue;
        }
        if (!should_pull_file(src_mode)) {
            sc.Warning("skipping special file '%s' (mode = 0o%o)", src_path, src_mode);
            continue;
        }
        // A folder given as "out/" yields "out//b.txt", which names the same file as "out/b.txt".
        std::string path_holder = dst_isdir ? InterJoin(dst_path, adb_basename(src_path), true) : dst_path;
        sc.NewTransfer();
        sc.SetExpectedTotalBytes(src_size);
        if (!sync_recv(sc, src_path, path_holder, name)) {
            success = false;
            if (sc.broken() && !sc.Reconnect())
                break;
            continue;
        }
        if (copy_attrs && set_time_and_mode(path_holder, src_time, src_mode) != 0) {
            success = false;
            continue;
        }
        sc.ReportTransferRate(src_path, TransferDirection::pull);
    }
    sc.ReportOverallTransferRate(TransferDirection::pull);
    return success;
}

bool do_sync_sync(const std::string& lpath, const std::string& rpath, bool list_only, const char* serial)
{
    SyncConnection sc(serial);
    if (!sc.IsValid())
        return false;
    // A sync is a folder push that compares sizes and times first. With list_only the comparison
    // still asks the device, but no file is sent.
    bool success = copy_local_dir_remote(sc, lpath, rpath, true, list_only);
    if (!list_only)
        sc.ReportOverallTransferRate(TransferDirection::push);
    return success;
}

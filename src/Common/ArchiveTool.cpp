// Zip writing and checked unpacking over libarchive.
#include "ArchiveTool.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include "filesystem/file_descriptor.h"

namespace zu {
namespace archive {

namespace {

namespace fs = boost::filesystem;

constexpr size_t kReadBlock = 64 * 1024;
// The name libarchive gives the single entry of a compressed file.
const char kRawEntryName[] = "data";

struct ReadFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<struct archive, ReadFree>;
using Writer = std::unique_ptr<struct archive, WriteFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// The entry's name as the archive stores it (UTF-8 when it says so).
std::string InterEntryName(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr)
    name = archive_entry_pathname(entry);
  return name != nullptr ? name : "";
}

// Only plain files and folders, named below the output folder, may be written.
bool InterAllowed(archive_entry* entry, const std::string& name) {
  if (!is_inside_name(name) || archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr)
    return false;
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFREG || type == AE_IFDIR;
}

// Copies the current entry's data to the disk writer, adding the file's length (holes of a sparse entry
// included) to the bytes counted against the bound.
bool InterCopyData(struct archive* in, struct archive* out, unsigned long long& total) {
  unsigned long long length = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int rc = archive_read_data_block(in, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) {
      total += length;
      return true;
    }
    if (rc < ARCHIVE_WARN || offset < 0)
      return false;
    const unsigned long long end = static_cast<unsigned long long>(offset) + size;
    if (end > length)
      length = end;
    if (length > kMaxUnpackedBytes - total || archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN)
      return false;
  }
}

// A reader of the archive in its own format (zip, cpio, tar...) when it has one; else of the one file that a
// compression (gzip, bzip2, xz...) wraps, which is not unpacked further. Null when neither opens.
Reader InterOpen(const std::string& path) {
  for (const bool wrapped : {false, true}) {
    Reader in(archive_read_new());
    if (!in)
      break;
    if (wrapped) {
      archive_read_support_filter_all(in.get());
      archive_read_support_format_raw(in.get());
    } else {
      archive_read_support_format_all(in.get());
    }
    if (archive_read_open_filename(in.get(), path.c_str(), kReadBlock) == ARCHIVE_OK)
      return in;
  }
  return Reader();
}

// A file read as the raw format without any decompression is no archive.
bool InterIsPlainFile(struct archive* in) {
  return archive_format(in) == ARCHIVE_FORMAT_RAW && archive_filter_count(in) <= 1;
}

// A zip entry of the name with the file's type, mode, size and times; no owner.
Entry InterEntryOf(const std::string& name, const struct stat& st) {
  Entry entry(archive_entry_new());
  archive_entry_copy_pathname(entry.get(), name.c_str());
  archive_entry_copy_stat(entry.get(), &st);
  archive_entry_set_uid(entry.get(), 0);
  archive_entry_set_gid(entry.get(), 0);
  return entry;
}

bool InterAddFile(struct archive* out, const fs::path& path, const std::string& name, const struct stat& st) {
  filesystem::CFileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.Get() < 0)
    return false;
  Entry entry = InterEntryOf(name, st);
  if (archive_write_header(out, entry.get()) != ARCHIVE_OK)
    return false;
  std::unique_ptr<char[]> buffer(new char[kReadBlock]);
  unsigned long long written = 0;
  for (;;) {
    const ssize_t n = read(file.Get(), buffer.get(), kReadBlock);
    if (n < 0)
      return false;
    if (n == 0)
      break;
    written += static_cast<unsigned long long>(n);
    if (archive_write_data(out, buffer.get(), static_cast<size_t>(n)) != n)
      return false;
  }
  return written == static_cast<unsigned long long>(st.st_size);  // a file that changed size is no good copy
}

bool InterAddFolder(struct archive* out, const std::string& name, const struct stat& st) {
  Entry entry = InterEntryOf(name + "/", st);
  archive_entry_set_size(entry.get(), 0);
  return archive_write_header(out, entry.get()) == ARCHIVE_OK;
}

bool InterWriteTree(struct archive* out, const fs::path& root, const fs::path& skip) {
  boost::system::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0)
      return false;
    const std::string name = it->path().lexically_relative(root).generic_string();
    bool added = true;
    boost::system::error_code other;
    if (S_ISDIR(st.st_mode))
      added = InterAddFolder(out, name, st);
    else if (S_ISREG(st.st_mode) && !fs::equivalent(it->path(), skip, other))  // not the zip being written
      added = InterAddFile(out, it->path(), name, st);
    if (!added)
      return false;
  }
  return !ec;
}

// Hands each entry, with its checked name, to visit until it answers false; false for an archive that cannot be
// read, passes the entry bound or holds an entry that may not be written.
template <typename Visit>
bool InterEachEntry(const std::string& path, Visit visit) {
  Reader in = InterOpen(path);
  if (!in)
    return false;
  size_t count = 0;
  for (;;) {
    archive_entry* item = nullptr;
    const int rc = archive_read_next_header(in.get(), &item);
    if (rc == ARCHIVE_EOF)  // an empty file is no archive either
      return count > 0 || archive_format(in.get()) != ARCHIVE_FORMAT_EMPTY;
    if (rc < ARCHIVE_WARN || ++count > kMaxEntries || InterIsPlainFile(in.get()))
      return false;
    std::string name = InterEntryName(item);
    if (archive_format(in.get()) == ARCHIVE_FORMAT_RAW && name == kRawEntryName)
      name = fs::path(path).stem().string();
    if (!InterAllowed(item, name) || !visit(in.get(), item, name))
      return false;
  }
}

}  // namespace

bool is_inside_name(const std::string& entry) {
  if (entry.empty() || entry[0] == '/' || entry[0] == '\\')
    return false;
  static const boost::regex dotdot(R"((^|[/\\])\.\.([/\\]|$))");
  return !boost::regex_search(entry, dotdot);
}

bool extract(const std::string& archive, const std::string& entry, const std::string& folder) {
  // The first pass reads the names only, so that a refused archive writes nothing.
  if (!InterEachEntry(archive, [](struct archive*, archive_entry*, const std::string&) { return true; }))
    return false;
  Writer disk(archive_write_disk_new());
  if (!disk)
    return false;
  // The names were checked; the written paths lie below the (absolute) folder, never through a link.
  archive_write_disk_set_options(
      disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  unsigned long long total = 0;
  return InterEachEntry(archive, [&](struct archive* in, archive_entry* item, const std::string& name) {
    if (!entry.empty() && name != entry)
      return true;  // its data is skipped by the next header
    archive_entry_copy_pathname(item, (folder + "/" + name).c_str());
    return archive_write_header(disk.get(), item) >= ARCHIVE_WARN && InterCopyData(in, disk.get(), total) &&
           archive_write_finish_entry(disk.get()) >= ARCHIVE_WARN;
  });
}

bool zip_folder(const std::string& folder, const std::string& archive) {
  boost::system::error_code ec;
  if (!fs::is_directory(folder, ec))
    return false;
  Writer out(archive_write_new());
  if (!out || archive_write_set_format_zip(out.get()) != ARCHIVE_OK ||
      archive_write_open_filename(out.get(), archive.c_str()) != ARCHIVE_OK)
    return false;
  const bool written = InterWriteTree(out.get(), fs::path(folder), fs::path(archive));
  const bool closed = archive_write_close(out.get()) == ARCHIVE_OK;
  if (written && closed)
    return true;
  fs::remove(archive, ec);
  return false;
}

}  // namespace archive
}  // namespace zu

// Archives in process: a folder packed into a zip file, and an archive's entries unpacked with every entry kept
// inside its folder. Stateless; safe for concurrent use.
#pragma once

#include <cstddef>
#include <string>

namespace zu {
namespace archive {

// Bounds on an archive from outside: its entry count and the bytes all its entries unpack to.
constexpr size_t kMaxEntries = 100000;
constexpr unsigned long long kMaxUnpackedBytes = 8ULL << 30;

// Unpacks every entry (or only the one named exactly, when entry is not empty) below folder. A zip, cpio, tar
// or other archive, or one compressed file, which gives the file it wraps (named as the archive without its last
// extension; a compressed archive gives the archive, not its entries).
// False when the archive cannot be read, passes a bound, or holds an entry that would leave the folder (an
// absolute name, a ".." part, a link, a device); the folder may then hold part of it.
bool extract(const std::string& archive, const std::string& entry, const std::string& folder);
// Writes a new zip file holding the folder's contents (not the folder itself) at its root: folders, and files
// with their times and modes; links and special files are left out. False when the folder cannot be read or
// the file not written (no file is left then).
bool zip_folder(const std::string& folder, const std::string& archive);
// An entry name that names a path below the output folder.
bool is_inside_name(const std::string& entry);

}  // namespace archive
}  // namespace zu

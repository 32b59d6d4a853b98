// Path text helpers ("/" separated), the executable's and the library's paths, the data folders and the private
// temporary area.
// Stateless; safe for concurrent use (the last error is per thread).
#pragma once

#include <cstddef>
#include <string>

namespace zu {
namespace filesystem {

// Last error of a null, empty or malformed path.
constexpr unsigned int kErrorWrongInput = 20100001;

// Bound of the fixed path buffers (working directory, executable path, make_dir_tree).
constexpr size_t kPathBufferSize = 4096;

// Copies the running executable's full path into buffer; false when it does not fit or is unknown.
bool get_my_path8(char* buffer, size_t size);

namespace path_utility {

std::string get_file_name(const char* path);
std::string get_file_main_name(const char* path);
std::string get_file_ext(const char* path);
// Up to and including the last "/".
std::string get_path_dir(const char* path);
// Up to and including the first "/".
std::string get_path_root(const char* path);
// The parent folder, ending with "/".
std::string get_upper_dir(const char* path);
// base, minus one trailing "/" or "\", then separator, then name; name alone for an empty base.
std::string combine(const char* base, const char* name, const char* separator);
// True when the text holds a NUL: as a path it would end there, naming another file.
bool has_nul(const std::string& text);

std::string get_current_exe_path();
std::string get_current_exe_dir();
// The file of the library (or program) this code is linked into, and its folder (ends with "/"); "" when unknown.
std::string get_current_module_path();
std::string get_current_module_dir();
// The shared and the user's data folders ($XDG_DATA_DIRS' first entry, else "/usr/local/share/"; $XDG_DATA_HOME,
// else $HOME/.local/share/), ending with "/"; the user's is "" when neither names an absolute folder.
std::string get_common_appdata_dir();
std::string get_appdata_dir();

// The private temporary area "/tmp/Orlinde/": made with mode 0700 when missing; refused (throws
// boost::filesystem::filesystem_error, nothing written) when it is a link, not a folder, or owned by another user.
std::string get_tmp_area();
// A new empty folder in the temporary area (ends with "/").
std::string get_tmpdata_dir();
// A new empty file in the temporary area, made with exclusive creation.
std::string get_tmp_file();

}  // namespace path_utility
}  // namespace filesystem
}  // namespace zu

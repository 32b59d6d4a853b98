// A private test folder: made with mkdtemp, removed with its contents.
#include "ScratchFolder.h"

#include <algorithm>
#include <stdexcept>
#include <stdlib.h>

#include <boost/filesystem.hpp>

// Makes a uniquely named folder on construction, lists it afresh on request and deletes it with
// the object.
ScratchFolder::ScratchFolder(const std::string& prefix)
{
    std::string pattern = (boost::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and pattern holds
    // the real path only after success.
    if (mkdtemp(&pattern[0]) == nullptr)
        throw std::runtime_error("no test folder");
    m_dir = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // With an error_code, a failed removal does not throw out of the destructor.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_dir, ignored);
}

std::vector<std::string> ScratchFolder::Names() const
{
    std::vector<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(m_dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

// A private folder for the files of one test, removed with everything in it.
#pragma once

#include <string>
#include <vector>

class ScratchFolder {
public:
    // Made under the temporary directory with a name that starts with prefix; throws when it cannot be made.
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& dir() const { return m_dir; }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const;

private:
    std::string m_dir;
};

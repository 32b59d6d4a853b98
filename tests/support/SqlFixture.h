// Test helper: a throw-away folder of SQLite databases made from SQL text.
#pragma once

#include <string>

class SqlFixture {
public:
    SqlFixture();
    ~SqlFixture();
    SqlFixture(const SqlFixture&) = delete;
    SqlFixture& operator=(const SqlFixture&) = delete;

    // Makes (or adds to) the database of that name with the statements, failing the test on an SQL error; its path.
    std::string Make(const std::string& name, const std::string& sql);
    // A path in the folder, made or not.
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    // Writes the bytes as a file of that name; its path.
    std::string Write(const std::string& name, const std::string& bytes);
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

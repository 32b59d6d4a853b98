// Database fixtures from SQL text in a folder removed with the fixture.
#include "SqlFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

SqlFixture::SqlFixture()
{
    // Each % becomes a random hex digit. unique_path only makes up a name, so the folder must
    // still be created before a file can go into it.
    folder_ = (fs::temp_directory_path() / fs::unique_path("sqlfix-%%%%%%%%%%")).string();
    fs::create_directories(folder_);
}

SqlFixture::~SqlFixture()
{
    boost::system::error_code ec;
    fs::remove_all(folder_, ec);
}

std::string SqlFixture::Make(const std::string& name, const std::string& sql)
{
    const std::string path = Path(name);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
    char* error = nullptr;
    // error stays null unless SQLite has a message to report, hence the fallback to "" here;
    // sqlite3_free accepts null as well.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return path;
}

std::string SqlFixture::Write(const std::string& name, const std::string& bytes)
{
    const std::string path = Path(name);
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

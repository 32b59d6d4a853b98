// The commands of the media database developer tool; each takes the words after its name and returns the
// process exit code (0 done, 1 failed, 2 usage). Output is one JSON object a line.
#pragma once

#include <json/json.h>

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class CBaseDatabaseElement;
class CIOSDevice;

namespace mediadb {

typedef std::vector<std::string> Args;

// Prints one line.
void Print(const Json::Value& line);
// Prints {"error": text} and returns 1.
int Fail(const std::string& text);
// A number in decimal or with a 0x prefix; false when the text is not one.
bool ParseNumber(const std::string& text, long long& value);
// The device object the database elements count their ids on (none attached).
CIOSDevice* Device();

// One line on a data object: type, class, sizes and its value.
Json::Value DescribeObject(CBaseDatabaseElement& element);
// Writes the elements in order; false when the file did not take them all.
bool WriteElements(const std::string& path, const std::vector<boost::shared_ptr<CBaseDatabaseElement>>& elements);

// A body (a row of data sets) made from a table of tracks, playlists, albums and artists.
std::vector<boost::shared_ptr<CBaseDatabaseElement>> MakeBody(const Json::Value& table);
// The data sets of a body file, up to its end; false for a malformed one.
bool ReadBody(const std::string& path, std::vector<boost::shared_ptr<CBaseDatabaseElement>>& sets);
// One line per data set and per record.
void DumpBody(const std::vector<boost::shared_ptr<CBaseDatabaseElement>>& sets);

// True when the file starts with a root record; its dump (a line on the root, then the body's lines).
bool IsDatabaseFile(const std::string& path);
int DumpDatabase(const std::string& path);

int Objects(const Args& args);
int Make(const Args& args);
int Dump(const Args& args);
int Resave(const Args& args);
int Blank(const Args& args);
int Import(const Args& args);
int Path(const Args& args);
int Kind(const Args& args);

}  // namespace mediadb

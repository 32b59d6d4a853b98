// The bundle's 7z tool: its location, running it with an argument vector, and checks on what it unpacks.
// Stateless; safe for concurrent use.
#pragma once

#include <string>
#include <vector>

namespace zu {
namespace archive {

// The executable's folder cut at its last "/" five times, then "/MacOS/7z"; "" when the path is too short.
std::string tool_path();
// Runs the tool (standard output appended to *output when given, cut output failing the run); its exit status, -1 when
// it could not be started or did not exit normally.
int run_tool(const std::vector<std::string>& args, std::string* output);
// True when the archive lists only relative entries that stay below the output folder and no links.
bool entries_stay_inside(const std::string& archive);
// True when a link lies anywhere below the folder.
bool tree_has_links(const std::string& folder);
// An entry name that names a path below the output folder.
bool is_inside_name(const std::string& entry);

}  // namespace archive
}  // namespace zu

// Help texts beside the call table: an example value per argument member, the request list forms and the
// monitor requests.
#pragma once

#include <string>

namespace host {

// The JSON text of an example value for an argument member of that name ("\"\"" or "0" for an unknown one).
std::string ExampleValue(const std::string& member, bool number);
// The example value of a call's member: one that names what the default simulated iPhone (or, with android, the
// default Android phone) holds where the call has its own, else ExampleValue.
std::string CallExampleValue(const std::string& call, const std::string& member, bool number, bool android);
// What the members of an "items" request list mean, by operation.
std::string RequestListHelp();
// Every --invoke monitor request of both monitors with its members, and one example each.
std::string MonitorRequestsHelp();

}  // namespace host

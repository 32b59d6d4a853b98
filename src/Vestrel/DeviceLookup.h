// The maker's device lookup: which USB vendor and product id pairs are Android phones. Its address and
// signing key are settings of Tavro.ini ("DeviceLookupBaseUrl", "DeviceLookupKey"); the key is never logged.
// Stateless; safe for concurrent use.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

class USBDevice;

// Path and query of the lookup after the base address.
constexpr char kDeviceLookupPath[] = "/api/client?type=1101&action=finddev";
// Whole seconds a lookup may take before it counts as failed (scaled by the test wait percentage).
constexpr int kDeviceLookupTimeoutSeconds = 15;

// The request body for the devices in order, with "&hash=" and the MD5 of the rest followed by the key.
std::string MakeDeviceLookupBody(const std::vector<boost::shared_ptr<USBDevice>>& devices, const std::string& key);

// Sends the lookup for the devices: 0 with the reply appended, or the transfer's code (7 when the settings
// do not name a service and a key, as for a service that cannot be reached).
int RequestDeviceLookup(const std::vector<boost::shared_ptr<USBDevice>>& devices, std::string& reply);

// Reads a reply: false when it is no JSON object; else its "code" and the pairs of "data" in order.
bool ParseDeviceLookupReply(const std::string& reply, int& code,
                            std::vector<std::pair<std::string, std::string>>& phones);

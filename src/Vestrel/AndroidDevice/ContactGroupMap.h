// The members of contact groups as the host names them ("AlbumName", "AlbumID") and as the companion app does
// ("GroupName", "ID").
#pragma once

#include <string>

enum ContactGroupDirection { kGroupsToApp, kGroupsToHost };

// Replaces a JSON array of groups by the array of the same groups in the other vocabulary: each object keeps only
// the mapped members ("Operator" too, toward the app), a member it lacks becomes null, an element that is no object
// is passed over. Text that is not a JSON array stays as it is.
void MapContactGroups(std::string& json, ContactGroupDirection direction);

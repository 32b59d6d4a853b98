// Copy and rename of files on the computer for the photo database repair. Stateless; safe for concurrent use.
#pragma once

// Copies the whole file; 1 on success, 0 when either file does not open or the copy stops part way (no
// destination is then left). The destination is created or emptied only once the source opened.
int MyCopyFile(const char* source, const char* destination);
// Renames the file, replacing one at the new path; 0 on success, 1 on failure.
int MyRenameFile(const char* from, const char* to);

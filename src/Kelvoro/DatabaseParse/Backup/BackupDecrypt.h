// The walk of an encrypted backup's manifest that runs every stored file through the host's decrypt function
// into the folder "backup-decrypted" of the backup folder.
#pragma once

#include <string>

#include "Ostrana/ITavroMonitorAddin.h"

namespace zu {
namespace backup {

// Output files are written from scratch; the chunk size handed to the function at most.
constexpr int kDecryptChunk = 52428800;

// The manifest ("Manifest.mbdb" or "Manifest.db", by content) lies in a direct sub-folder of the backup folder.
void DecryptBackupManifest(const std::string& manifest, TavroDecryptFunc decrypt, void* context);

}  // namespace backup
}  // namespace zu

// Application utilities: local IPv4 addresses, version comparison, phone address codes and checks, bounded replacement,
// URL encoding, and zip/unzip of archives.
// Stateless; safe for concurrent use.
#pragma once

#include <string>
#include <vector>

class CAppUtil {
 public:
  // Appends the dotted address of every IPv4 interface address.
  static void GetLocalIPList(std::vector<std::string>& list);
  // -1, 0 or 1 over a's parts; 0 when either is empty. A part b lacks, or a part that is no number, counts as 0.
  static int CompareVersion(const std::string& a, const std::string& b);
  // No version resource on this platform: always "".
  static std::string GetFileVersion(const std::string& path);
  // Programs are started only by the archive operations: these start nothing; StartProcess leaves output alone
  // and answers 0.
  static void StartProcess2(const std::string& command, unsigned long wait);
  static int StartProcess(const std::string& command, unsigned long wait, std::string& output);
  // "c0a80102" gives "192.168.1.2", "0a0b" gives "192.168.10.11"; "" for other lengths.
  static std::string ParseIP(const std::string& code);
  // True for a dotted IPv4 address in its plain form ("192.168.1.2"; no leading zeros, no shortened forms).
  static bool IsDottedIPv4(const std::string& address);
  // At most count occurrences (at least one) replaced; replaced text is not searched again.
  static std::string Replace(const std::string& text, const std::string& what, const std::string& with, int count);
  // Keeps 0-9, a-z, A-Z, "/" and "."; every other byte becomes %XX.
  static void URLEncode(const std::string& text, std::string& out);

  // Packs the folder's contents into a new archive (an old file there is replaced). 1 on success, 0 on failure.
  static int Zip(const std::string& folder, const std::string& archive);
  // Unpacks into a fresh private folder first; an archive with absolute, ".." or link entries is refused.
  static int UnZip(const std::string& archive, const std::string& folder, const std::string& other);
  // Stores one entry (the first item unpacked when entry is empty) as the file destination.
  static int UnZipOneFile(const std::string& archive, const std::string& entry, const std::string& destination,
                          const std::string& other);
};

// Hex digit of 0-15, NUL otherwise.
char Dec2HexChar(short n);

// Per-thread last error and the message table.
#include "LastError.h"

#include <cerrno>

namespace zu {

namespace {

// Keeps the calling thread's last error in errno and turns codes into messages by searching a
// fixed table. The form of get_error_desc without a parameter reads the stored code and hands it
// to the form that does the search. Since the C library writes errno too, a library call that
// fails between storing and reading replaces the code: store it last before returning and read it
// first.
struct ErrorText {
  unsigned int code;
  const char* text;
};

// The search needs no sorted order, but the first match wins, so a second entry with the same code
// would never be reached.
const ErrorText kErrorTable[] = {
    {0, "success"},
    {20100001, "wrong input parameter"},
    {20100002, "wrong format"},
    {20100003, "input path isn't symlink"},
    {20100004, "file is invalid"},
    {20100005, "file io error"},
    {20100006, "buffer is insufficient"},
    {20100007, "character is invalid"},
    {20100008, "logic errror"},
    {20100009, "no memory"},
    {20100010, "too many timer"},
    {20100011, "invalid timer id"},
    {20100012, "rsa internal error"},
    {20100013, "not permit to call this function"},
    {20100014, "invalid rsa public key"},
    {20100015, "invalid aes key"},
    {20100016, "invalid PEL version"},
    {20100017, "rsa not initilized"},
    {20101001, "duplicate message version"},
    {20101002, "wrong message definition"},
    {20101003, "invalid message field"},
    {20101004, "not enough buffer size"},
    {20101005, "invalid string size"},
    {20101006, "invalid array size"},
    {20102000, "invalid packet"},
    {20102001, "invalid udt command"},
    {20102002, "wrong net state"},
    {20102003, "fail to syn"},
    {20102004, "too many persist retry"},
    {20102005, "too many retransmit retry"},
    {20102006, "serious packet lost"},
    {25000001, "type is invalid"},
    {25000002, "map is empty"},
    {25000003, "map mismatch"},
    {25000004, "int value is invalid"},
    {25000005, "io expect bytes failed"},
    {25000006, "decode nothing"},
    {25000007, "list invalid"},
    {25000008, "xml format invalid"},
    {25000009, "xml is not uft-8"},
    {25000010, "xml <item> not in a map"},
    {25000011, "xml <item> no key"},
    {25000012, "xml has unknown element"},
    {25000017, "bencoding format invalid"},
    {25000018, "zip failed"},
    {25000019, "unzip failed"},
    {25000020, "hex string is invalid"},
    {25000021, "format is invalid"},
    {26000001, "connection is closed gracefully"},
    {26000002, "http redirect loop for 5 times"},
    {26000003, "http redirect url is invalid"},
    {26000004, "http header is invalid"},
};

}  // namespace

// The largest code in the table, 26000004, fits in an int, so the casts here and in get_last_error
// bring it back unchanged.
void set_last_error(unsigned int code) { errno = static_cast<int>(code); }

unsigned int get_last_error() { return static_cast<unsigned int>(errno); }

// Code 20100009 gives "no memory", while 25000013 lies in a gap of the table and gives "unknown
// error".
std::string get_error_desc(unsigned int code) {
  for (const ErrorText& entry : kErrorTable) {
    if (entry.code == code)
      return entry.text;
  }
  return "unknown error";
}

// After a failed C library call this may look up a system errno such as 2, which the table does
// not hold.
std::string get_error_desc() { return get_error_desc(get_last_error()); }

}  // namespace zu

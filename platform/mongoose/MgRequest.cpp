// Reading of HTTP requests: request line, headers, body, and the lookup of headers and variables.
#include "mongoose/MgInternal.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

namespace {

// Length up to just past the blank line that ends the head, or npos. Looks at no more than the head bound.
size_t HeadEnd(const char* in, size_t size)
{
    const char* const end = in + size;
    // A bare LF counts as a line end too: "\n\n" ends the head 2 bytes after the first LF,
    // "\n\r\n" 3 bytes after it. A blank line cut off by the end of the input does not match yet.
    for (const char* at = in; (at = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)))); ++at) {
        if (at + 1 < end && at[1] == '\n')
            return static_cast<size_t>(at - in) + 2;
        if (at + 2 < end && at[1] == '\r' && at[2] == '\n')
            return static_cast<size_t>(at - in) + 3;
    }
    return std::string::npos;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes text; "+" becomes a blank only when plusIsBlank.
std::string UrlDecode(const char* text, size_t len, bool plusIsBlank)
{
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        int hi = -1;
        int lo = -1;
        // Both digits must lie inside the text, so a "%4" at the end stays as it is, as does
        // "%zz".
        if (text[i] == '%' && i + 2 < len) {
            hi = HexValue(text[i + 1]);
            lo = HexValue(text[i + 2]);
        }
        if (hi >= 0 && lo >= 0) {
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (plusIsBlank && text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Reads a decimal Content-Length; false when it is not a plain number.
bool ParseLength(const char* text, size_t& length)
{
    if (*text == '\0')
        return false;
    length = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        // Tested before each further digit, so the product cannot overflow: "99999999999" stops at
        // its eighth digit with length 9999999.
        if (length > kMgMaxBodyBytes)
            return true;  // already too large; the caller rejects it
        length = length * 10 + static_cast<size_t>(*text - '0');
    }
    return true;
}

// Trims in place and returns the new start. `end` must be writable, as a NUL goes there; a value
// of blanks alone becomes "".
char* TrimBlanks(char* begin, char* end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    *end = '\0';
    return begin;
}

// Takes back the pointers into the connection's strings before those strings are replaced.
void ClearRequest(MgConn& conn)
{
    conn.request_method = conn.uri = conn.http_version = conn.query_string = nullptr;
    conn.uri_len = 0;
    conn.num_headers = 0;
    conn.content = nullptr;
    conn.content_len = 0;
}

// Returns the decoded value's length, -1 when the name is absent, or -2 when the value and its NUL
// do not fit. The first match wins; names are compared undecoded and without regard to case. In
// "a=1&b=x+y", "b" gives "x y" and 3, or -2 with a buffer of 3 bytes.
int FindVar(const char* data, size_t len, const char* name, char* buf, size_t bufLen)
{
    const size_t nameLen = strlen(name);
    const char* end = data + len;
    for (const char* seg = data; seg < end;) {
        const char* segEnd = static_cast<const char*>(memchr(seg, '&', static_cast<size_t>(end - seg)));
        if (!segEnd)
            segEnd = end;
        const char* eq = static_cast<const char*>(memchr(seg, '=', static_cast<size_t>(segEnd - seg)));
        if (eq && static_cast<size_t>(eq - seg) == nameLen && strncasecmp(seg, name, nameLen) == 0) {
            std::string value = UrlDecode(eq + 1, static_cast<size_t>(segEnd - eq - 1), true);
            if (value.size() >= bufLen) {
                buf[0] = '\0';
                return -2;
            }
            memcpy(buf, value.c_str(), value.size() + 1);
            return static_cast<int>(value.size());
        }
        seg = segEnd + 1;
    }
    return -1;
}

}  // namespace

// Works on a copy of the head and touches the connection only once the whole request is there and
// accepted. Any result but Done consumes nothing, so after Incomplete the next call parses again
// from the first byte.
MgParse MgParseRequest(MgConn& conn)
{
    const size_t unread = conn.Unread();
    const size_t headLen = HeadEnd(conn.UnreadData(), std::min(unread, kMgMaxHeadBytes + 4));
    if (headLen == std::string::npos)
        return unread > kMgMaxHeadBytes ? MgParse::TooLarge : MgParse::Incomplete;
    if (headLen > kMgMaxHeadBytes)
        return MgParse::TooLarge;

    std::string head(conn.UnreadData(), headLen);
    char* p = &head[0];
    char* const headEnd = p + headLen;
    // Turns each line into a C string, so the searches below stop at their own line's end. A CRLF
    // leaves an empty string between two lines, which the header loop skips.
    for (char* q = p; q < headEnd; ++q) {
        if (*q == '\r' || *q == '\n')
            *q = '\0';
    }

    // Request line: METHOD SP TARGET SP HTTP/x.y
    char* method = p;
    char* sp1 = strchr(method, ' ');
    if (!sp1 || sp1 == method)
        return MgParse::Bad;
    *sp1 = '\0';
    char* target = sp1 + 1;
    char* sp2 = strchr(target, ' ');
    if (!sp2 || sp2 == target || strncmp(sp2 + 1, "HTTP/", 5) != 0)
        return MgParse::Bad;
    *sp2 = '\0';
    char* version = sp2 + 6;
    char* query = strchr(target, '?');
    if (query)
        *query++ = '\0';

    mg_connection::mg_header headers[kMgMaxHeaders];
    int count = 0;
    size_t bodyLen = 0;
    char* next = nullptr;
    for (char* line = version + strlen(version) + 1; line < headEnd; line = next) {
        char* lineEnd = line + strlen(line);
        next = lineEnd + 1;
        if (line == lineEnd)
            continue;
        char* colon = strchr(line, ':');
        if (!colon || colon == line)
            return MgParse::Bad;
        if (count == kMgMaxHeaders)
            return MgParse::TooLarge;
        *colon = '\0';
        headers[count].name = line;
        headers[count].value = TrimBlanks(colon + 1, lineEnd);
        if (strcasecmp(line, "Transfer-Encoding") == 0)
            return MgParse::Bad;  // chunked request bodies are not read
        if (strcasecmp(line, "Content-Length") == 0 && !ParseLength(headers[count].value, bodyLen))
            return MgParse::Bad;
        ++count;
    }
    // Must come before the wait for the body: an oversized one is refused from its header alone,
    // without waiting for its bytes.
    if (bodyLen > kMgMaxBodyBytes)
        return MgParse::TooLarge;
    if (unread - headLen < bodyLen)
        return MgParse::Incomplete;

    // Commit: the texts move into the connection's own storage.
    ClearRequest(conn);
    // The move may change the text's address but not its offsets, so each pointer is carried over
    // by its distance from the old start. In "GET /a?b=1 HTTP/1.1" the query is at offset 7 and
    // the version at 16.
    const char* base = head.data();
    conn.head = std::move(head);
    const char* nb = conn.head.data();
    auto rebase = [&](const char* text) { return text ? nb + (text - base) : nullptr; };
    // Copied before Consume, which moves the start of the unread input that headLen counts from.
    conn.body.assign(conn.UnreadData() + headLen, bodyLen);
    conn.Consume(headLen + bodyLen);
    conn.request_method = rebase(method);
    // Decoded only after the cut at "?", so a "%3F" stays part of the path. The query string stays
    // encoded; FindVar decodes single values, as a decoded "&" would split them.
    conn.uriText = UrlDecode(target, strlen(target), false);
    conn.uri = conn.uriText.c_str();
    conn.uri_len = conn.uriText.size();
    conn.http_version = rebase(version);
    conn.query_string = rebase(query);
    for (int i = 0; i < count; ++i) {
        conn.http_headers[i].name = rebase(headers[i].name);
        conn.http_headers[i].value = rebase(headers[i].value);
    }
    conn.num_headers = count;
    // Not null even for an empty body, where it points at the string's NUL.
    conn.content = &conn.body[0];
    conn.content_len = bodyLen;
    return MgParse::Done;
}

// Needs a parsed request, as http_version is null before one. Without a deciding Connection
// header, version 1.0 closes and others stay open.
bool MgWantsClose(const MgConn& conn)
{
    const char* connection = mg_get_header(&conn, "Connection");
    if (connection && strcasecmp(connection, "close") == 0)
        return true;
    const bool keepAlive = connection && strcasecmp(connection, "keep-alive") == 0;
    return strcmp(conn.http_version, "1.0") == 0 && !keepAlive;
}

// The first of repeated headers wins. The text belongs to the connection and lasts until the next
// request is parsed.
const char* mg_get_header(const mg_connection* conn, const char* name)
{
    for (int i = 0; i < conn->num_headers; ++i) {
        if (strcasecmp(conn->http_headers[i].name, name) == 0)
            return conn->http_headers[i].value;
    }
    return nullptr;
}

int mg_get_var(const mg_connection* conn, const char* var_name, char* buf, size_t buf_len)
{
    if (!buf || buf_len == 0)
        return -2;
    buf[0] = '\0';
    int result = -1;
    if (conn->query_string)
        result = FindVar(conn->query_string, strlen(conn->query_string), var_name, buf, buf_len);
    // The body is searched only when the query lacks the name; a query value too long for the
    // buffer ends the search with -2.
    if (result == -1 && conn->content)
        result = FindVar(conn->content, conn->content_len, var_name, buf, buf_len);
    return result;
}

// Command-line splitting and the entries that run adb command lines for the library.
#include "AdbLib/ExecuteADBCommand.h"
#include "AdbLib/adb_call.h"
#include "AdbLib/adb_client.h"
#include "AdbLib/adb_launch.h"
#include "AdbLib/adb_words.h"
#include "AdbLib/commandline.h"
#include "TextUtility.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"
#include "adb/socket_spec.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Splits adb command lines into words much as a shell does and sends them down one of two paths:
// ExecuteADBCommand runs a complete command, while ExecuteADBCommandNew drives an interactive
// shell whose connection the caller keeps between calls. Both open an AdbCallScope first, so
// failure reports reach the caller's string. On the interactive path a "shell" line has to open
// the connection; later lines are joined back into text, converted to UTF-8 and written to it.
constexpr size_t kMaxTypedLine = 4096;

// Splits into words; false when a quote is not closed.
bool InterSplit(const char* line, std::vector<std::string>* words)
{
    std::string word;
    bool in_word = false;
    for (const char* p = line; *p != '\0'; ++p) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word)
                words->push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        // Set before the quotes are looked at, so "" yields an empty word instead of nothing.
        in_word = true;
        if (c == '"') {
            for (++p; *p != '"'; ++p) {
                if (*p == '\0')
                    return false;
                // Inside double quotes a backslash escapes only these four characters; before
                // others it stays, so "a\tb" keeps both the backslash and the t. AdbQuoteWord
                // escapes the same set, and changing one alone breaks the round trip.
                if (*p == '\\' && (p[1] == '"' || p[1] == '\\' || p[1] == '$' || p[1] == '`'))
                    ++p;
                word += *p;
            }
        } else if (c == '\'') {
            for (++p; *p != '\''; ++p) {
                if (*p == '\0')
                    return false;
                word += *p;
            }
        } else if (c == '\\' && p[1] != '\0') {
            word += *++p;
        } else {
            word += c;
        }
    }
    if (in_word)
        words->push_back(word);
    return true;
}

// Words of a line that may run: false (after reporting why) when the line breaks a limit.
bool InterWords(const std::string& line, std::vector<std::string>* words)
{
    // An unclosed quote is no failure here: the words are dropped and the caller goes on with an
    // empty command.
    if (!InterSplit(line.c_str(), words))
        words->clear();
    if (words->size() > static_cast<size_t>(kMaxCommandWords)) {
        adb_fail("the command line has more than " + std::to_string(kMaxCommandWords) + " words");
        return false;
    }
    for (const std::string& w : *words) {
        if (w.size() > kMaxCommandWordLength) {
            adb_fail("a word of the command line is longer than " + std::to_string(kMaxCommandWordLength) + " bytes");
            return false;
        }
    }
    return true;
}

// The pointers borrow from words, which must outlive the result and stay unchanged while it is
// used.
std::vector<const char*> InterArgv(const std::vector<std::string>& words)
{
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    return argv;
}

// True when text holds newline or carriage return, "~", "." (the escape that ends the session).
bool InterHasEscape(const std::string& text)
{
    // State 1 is the start of a line, 2 a "~" seen there, 0 anywhere else. The text's beginning
    // counts as a line start, so "~." matches at once while "a~." does not.
    int state = 1;
    for (char c : text) {
        if (c == '\n' || c == '\r')
            state = 1;
        else if (c == '~' && state == 1)
            state = 2;
        else if (c == '.' && state == 2)
            return true;
        else if (c != '~')
            state = 0;
    }
    return false;
}

}  // namespace

int AdbServerLoopbackPort()
{
    std::string spec;
    std::string message;
    std::string host;
    std::string error;
    int port = 0;
    if (!adb_environment_socket_spec(&spec, &message) || !parse_tcp_socket_spec(spec, &host, &port, &error))
        return 0;
    return host.empty() || host == "127.0.0.1" ? port : 0;
}

std::string AdbQuoteWord(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == '`')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

char** split_commandline(const char* line, int* count)
{
    std::vector<std::string> words;
    try {
        if (!InterSplit(line, &words))
            return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The extra zeroed slot ends the table with a null, and lets an empty line return a table of
    // no words rather than the null that means failure.
    char** table = static_cast<char**>(calloc(words.size() + 1, sizeof(char*)));
    if (table == nullptr)
        return nullptr;
    for (size_t i = 0; i < words.size(); ++i) {
        table[i] = strdup(words[i].c_str());
        if (table[i] == nullptr) {
            for (size_t j = 0; j < i; ++j)
                free(table[j]);
            free(table);
            return nullptr;
        }
    }
    *count = static_cast<int>(words.size());
    return table;
}

void ExecuteADBCommand(const std::string& line, std::string& out)
{
    AdbCallScope scope(&out);
    std::vector<std::string> words;
    if (!InterWords(line, &words))
        return;
    std::vector<const char*> argv = InterArgv(words);
    adb_commandline(static_cast<int>(words.size()), argv.data(), out);
}

void ExecuteADBCommandNew(int* connection, const std::string& line, std::string& out)
{
    AdbCallScope scope(&out);
    std::string text = line;
    bool marked = false;
    bool background = false;
    // The line ending is cut off before splitting, which would swallow it as a blank, and is put
    // back afterwards: "ls -l\n" becomes "ls" and "-l\n", "sleep 5 &\n" becomes "sleep", "5" and
    // "&\n".
    size_t amp = line.find("&\n");
    if (amp != std::string::npos) {
        text = line.substr(0, amp);
        marked = background = true;
    } else if (line.find('\n') != std::string::npos) {
        text = line.substr(0, line.find('\n'));
        marked = true;
    }
    std::vector<std::string> words;
    if (!InterWords(text, &words))
        return;
    // Splitting reduces this line to the single word K, so it gets a word pair that
    // adb_commandlinenew recognises and turns back into the same text.
    if (line == "K  \n") {
        words = { "K", "\n" };
    } else if (marked && !words.empty()) {
        if (background)
            words.push_back("&\n");
        else
            words.back() += "\n";
    }
    std::vector<const char*> argv = InterArgv(words);
    adb_commandlinenew(connection, static_cast<int>(words.size()), argv.data(), out);
}

// Every path returns 1, so failures show only in out and *connection.
int adb_commandlinenew(int* connection, int argc, const char** argv, std::string& out)
{
    AdbCallScope scope(&out);
    int i = 0;
    std::string serial;
    bool has_serial = false;
    // Takes "-s SERIAL" as two words, or a serial glued on when it starts with a digit, as in
    // "-s1234". The last one given wins, and ANDROID_SERIAL counts only when there is none.
    for (; i < argc && android::base::StartsWith(argv[i], "-s"); ++i) {
        const char* w = argv[i];
        if (w[2] >= '0' && w[2] <= '9') {
            serial = w + 2;
        } else if (w[2] == '\0' && i + 1 < argc) {
            serial = argv[++i];
        } else {
            usage();
            return 1;
        }
        has_serial = true;
    }
    std::string spec;
    std::string message;
    if (!adb_environment_socket_spec(&spec, &message)) {
        adb_fail_raw(message);
        return 1;
    }
    adb_set_socket_spec(spec.c_str());
    if (!has_serial && getenv("ANDROID_SERIAL") != nullptr) {
        serial = getenv("ANDROID_SERIAL");
        has_serial = true;
    }
    adb_set_transport(kTransportAny, has_serial ? serial.c_str() : nullptr);
    if (i >= argc)
        return 1;

    if (strcmp(argv[i], "shell") == 0) {
        std::string error;
        *connection = adb_connect("shell:", has_serial ? serial.c_str() : nullptr, &error);
        if (*connection < 0)
            adb_fail(error);
        return 1;
    }
    std::string typed;
    if (argc - i == 2 && argv[i][0] == 'K' && argv[i + 1][0] == '\n') {
        typed = "K  \n";
    } else {
        // Splitting removed the quotes, so empty words and words with spaces get them back: echo
        // "a b" c is typed with its quotes intact.
        for (int k = i; k < argc; ++k) {
            std::string w = argv[k];
            if (k > i)
                typed += ' ';
            typed += (w.empty() || w.find(' ') != std::string::npos) ? "\"" + w + "\"" : w;
        }
    }
    if (typed.size() > kMaxTypedLine)
        typed.resize(kMaxTypedLine);
    std::string converted;
    zu::text::transcode::GBK_to_UTF8(typed.data(), static_cast<unsigned>(typed.size()), converted);
    typed.swap(converted);
    // Checks the converted text, the bytes that would be sent; on a match none of it goes out, and
    // the -1 makes later lines skip the write.
    if (InterHasEscape(typed)) {
        // The escape ends the session: the connection is closed instead of the process.
        fprintf(stderr, "\n* disconnect *\n");
        if (*connection >= 0)
            adb_close(*connection);
        *connection = -1;
        return 1;
    }
    if (*connection >= 0)
        WriteFdExactly(*connection, typed);
    return 1;
}

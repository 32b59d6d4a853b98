// Progress and status lines, cut to the terminal width when written over each other.
#include "adb/line_printer.h"

#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

// Shows one changing status line on a terminal and a line per message elsewhere. The calls are
// linked by have_blank_line_: false means an INFO line is still open, so a FULL line or
// KeepInfoLine first ends it with a newline.
LinePrinter::LinePrinter(FILE* out)
    : out_(out)
{
    const char* term = getenv("TERM");
    smart_terminal_ = isatty(fileno(out_)) == 1 && term != nullptr && strcmp(term, "dumb") != 0;
}

void LinePrinter::Print(std::string text, LineType type)
{
    if (!smart_terminal_ || type == FULL) {
        if (!have_blank_line_)
            fputc('\n', out_);
        fputs(text.c_str(), out_);
        fputc('\n', out_);
        have_blank_line_ = true;
        fflush(out_);
        return;
    }
    winsize size {};
    // Text that wrapped could not be replaced, since \r returns only to the start of the last row.
    if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && text.size() > size.ws_col)
        text.resize(size.ws_col);
    fprintf(out_, "\r%s\x1b[K", text.c_str());
    have_blank_line_ = false;
    fflush(out_);
}

void LinePrinter::KeepInfoLine()
{
    if (!have_blank_line_)
        fputc('\n', out_);
    have_blank_line_ = true;
    fflush(out_);
}

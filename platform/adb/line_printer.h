// Status lines on standard error: rewritten in place on a terminal, one line each otherwise.
// External synchronization required.
#pragma once

#include <cstdio>
#include <string>

class LinePrinter {
public:
    enum LineType { INFO, FULL };

    // Writes to stderr unless another stream is given (a stream is a terminal when it is a tty and TERM is not "dumb").
    explicit LinePrinter(FILE* out = stderr);

    // INFO lines replace each other on a terminal; FULL lines stay.
    void Print(std::string text, LineType type);
    // Ends the current INFO line so that the next output starts below it.
    void KeepInfoLine();
    // Whether INFO lines are rewritten in place.
    bool IsSmartTerminal() const { return smart_terminal_; }

private:
    FILE* out_;
    bool smart_terminal_;
    bool have_blank_line_ = true;
};

// Raw terminal input of the process's standard input.
#include "AdbLib/stdin_raw.h"

#include <mutex>
#include <termios.h>
#include <unistd.h>

namespace {

// Guards the two variables below, so a restore on one thread cannot read settings that another is
// still storing.
std::mutex g_terminal_lock;
termios g_saved_terminal_state;
bool g_terminal_saved = false;

}  // namespace

void stdin_raw_init()
{
    std::lock_guard<std::mutex> guard(g_terminal_lock);
    termios saved;
    termios raw;
    if (tcgetattr(STDIN_FILENO, &saved) != 0 || tcgetattr(STDIN_FILENO, &raw) != 0)
        return;
    // Stored before the terminal is changed. Calls must alternate with stdin_raw_restore: a second
    // init in a row would store the raw settings.
    g_saved_terminal_state = saved;
    g_terminal_saved = true;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
}

void stdin_raw_restore()
{
    std::lock_guard<std::mutex> guard(g_terminal_lock);
    // Does nothing if no settings were ever stored.
    if (g_terminal_saved)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal_state);
}

void stdinout_raw_prologue(int in_fd, int /*out_fd*/)
{
    if (in_fd == STDIN_FILENO)
        stdin_raw_init();
}

void stdinout_raw_epilogue(int in_fd, int /*out_fd*/)
{
    if (in_fd == STDIN_FILENO)
        stdin_raw_restore();
}

// System wrappers (close-on-exec descriptors, reads, removals, polls) and raw terminal input around copies.
#include "AdbLib/adb_install.h"
#include "AdbLib/stdin_raw.h"
#include "adb/adb_io.h"
#include "adb/sysdeps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Tests the descriptor wrappers on a scratch directory and a pipe, then the raw-mode prologue and
// epilogue on a pseudo-terminal, then a copy whose input is a pipe. The last two work through
// descriptor 0, so StdinRedirect swaps it for a scope and puts the former one back, leaving the
// test process its own input. Once a descriptor sits in a unique_fd it is closed even when a
// failed ASSERT returns early.
bool CloseOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Points descriptor 0 at another descriptor for the life of the object.
class StdinRedirect {
public:
    explicit StdinRedirect(int fd)
        : saved_(dup(STDIN_FILENO))
    {
        // dup2 closes the old descriptor 0 as it replaces it, so saved_ must already hold the
        // duplicate; the initializer list runs before this body.
        dup2(fd, STDIN_FILENO);
    }
    // Members outlive the destructor body, so saved_ is still open here and closes after the
    // restore.
    ~StdinRedirect() { dup2(saved_.get(), STDIN_FILENO); }

private:
    unique_fd saved_;
};

}  // namespace

TEST(Sysdeps, WrappersOpenCloseOnExecAndPassThrough)
{
    const std::filesystem::path dir
        = std::filesystem::temp_directory_path() / ("adb_sysdeps_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "f").string();
    unique_fd created(adb_creat(file.c_str(), 0600));
    ASSERT_GE(created.get(), 0);
    EXPECT_TRUE(CloseOnExec(created.get()));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The temporary stream closes at the end of this statement, leaving 12 bytes for the second
    // adb_creat to truncate.
    std::ofstream(file) << "old contents";
    created.reset(adb_creat(file.c_str(), 0644));
    ASSERT_GE(created.get(), 0);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);  // truncated
    ASSERT_TRUE(WriteFdExactly(created.get(), std::string("abc")));

    unique_fd opened(adb_open(file.c_str(), O_RDONLY));
    ASSERT_GE(opened.get(), 0);
    EXPECT_TRUE(CloseOnExec(opened.get()));
    char buf[8];
    EXPECT_EQ(adb_read(opened.get(), buf, sizeof(buf)), 3);
    pollfd pfd { opened.get(), POLLIN, 0 };
    // The read has consumed the whole file, yet a regular file still polls as readable, so a zero
    // timeout gives 1.
    EXPECT_EQ(adb_poll(&pfd, 1, 0), 1);

    EXPECT_EQ(adb_unlink(file.c_str()), 0);
    EXPECT_EQ(adb_open(file.c_str(), O_RDONLY), -1);
    EXPECT_EQ(adb_unlink(file.c_str()), -1);
    EXPECT_EQ(adb_creat((dir / "missing" / "f").c_str(), 0600), -1);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    unique_fd read_end(fds[0]), write_end(fds[1]);
    EXPECT_FALSE(CloseOnExec(read_end.get()));
    EXPECT_EQ(close_on_exec(read_end.get()), 0);
    EXPECT_TRUE(CloseOnExec(read_end.get()));
    EXPECT_EQ(close_on_exec(-1), -1);
    std::filesystem::remove_all(dir);
}

TEST(Sysdeps, OnlyCopiesFromStandardInputMakeTheTerminalRaw)
{
    unique_fd master(posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_GE(master.get(), 0);
    ASSERT_EQ(grantpt(master.get()), 0);
    ASSERT_EQ(unlockpt(master.get()), 0);
    unique_fd terminal(open(ptsname(master.get()), O_RDWR | O_NOCTTY));
    ASSERT_GE(terminal.get(), 0);
    termios cooked;
    ASSERT_EQ(tcgetattr(terminal.get(), &cooked), 0);
    // Both flags are forced on, so the raw check cannot pass merely because the terminal started
    // without them.
    cooked.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(terminal.get(), TCSANOW, &cooked), 0);
    StdinRedirect redirect(terminal.get());

    // The second row is the same terminal under its own number and expects no change: what counts
    // is in_fd being 0.
    struct {
        int in_fd;
        bool raw;
    } cases[] = { { STDIN_FILENO, true }, { terminal.get(), false }, { STDOUT_FILENO, false } };
    for (const auto& c : cases) {
        stdinout_raw_prologue(c.in_fd, STDOUT_FILENO);
        termios now;
        ASSERT_EQ(tcgetattr(terminal.get(), &now), 0);
        EXPECT_EQ((now.c_lflag & (ICANON | ECHO)) == 0, c.raw) << c.in_fd;
        if (c.raw) {
            EXPECT_EQ(now.c_cc[VMIN], 1);
            EXPECT_EQ(now.c_cc[VTIME], 0);
        }
        stdinout_raw_epilogue(c.in_fd, STDOUT_FILENO);
        ASSERT_EQ(tcgetattr(terminal.get(), &now), 0);
        EXPECT_EQ(now.c_lflag, cooked.c_lflag) << c.in_fd;
        EXPECT_EQ(now.c_cc[VMIN], cooked.c_cc[VMIN]) << c.in_fd;
    }
}

TEST(Sysdeps, CopyFromStandardInputThatIsNoTerminal)
{
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    unique_fd in_read(in[0]), out_read(out[0]), out_write(out[1]);
    {
        // The inner scope closes the write end; a pipe reports end of file only when no writer is
        // left, and the copy reads until then.
        unique_fd in_write(in[1]);
        ASSERT_TRUE(WriteFdExactly(in_write.get(), std::string("piped bytes")));
    }
    {
        StdinRedirect redirect(in_read.get());
        copy_to_file(STDIN_FILENO, out_write.get());
    }
    out_write.reset();
    char buf[32];
    const ssize_t n = read(out_read.get(), buf, sizeof(buf));
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "piped bytes");
}

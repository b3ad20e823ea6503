#include "ScannerProcess.h"

#include "platform/FileSystem.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace tarnwick::test {

std::string ProgramResult::lastLine() const {
    std::string s = out;
    while (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    const auto nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

void execProgram(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
}

ProgramResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                         const TempDir& dir, const std::function<void()>& beforeExec) {
    const std::string outPath = dir / ".out";
    const std::string errPath = dir / ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (beforeExec) {
            beforeExec();
        }
        execProgram(exe, args);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status), readFile(outPath),
            readFile(errPath)};
}

// True when a thread of pid is blocked writing to its standard error.
namespace {

bool blockedWritingStderr(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::istringstream line(readFile(task.path().string() + "/syscall"));
        long number = -1;
        std::string fd;
        line >> number >> fd;
        if ((number == SYS_write || number == SYS_writev) && fd == "0x2") {
            return true;
        }
    }
    return false;
}

} // namespace

// Runs the scanner with its standard error on a terminal whose buffer is full: its first
// progress line, written after the scanned folder's row, holds the walk there. signal is
// sent while it is held, then the terminal is read and the walk goes on.
ProgramResult runAndSignal(const std::string& exe, const std::vector<std::string>& args,
                           const TempDir& dir, int signal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    // Raw on both sides: a line discipline waiting for a line end would take on forever.
    for (int fd : {master, slave}) {
        termios raw{};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    // The kernel moves what waits on into the reading side in the background: filled until
    // nothing more goes in for a while.
    const int filler = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const char dot = '.';
    for (int idle = 0; idle < 5;) {
        bool wrote = false;
        while (::write(filler, &dot, 1) > 0) {
            wrote = true;
        }
        idle = wrote ? 0 : idle + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(filler);

    const std::string outPath = dir / ".out";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(slave, 2);
        execProgram(exe, args);
    }
    ::close(slave);
    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!blockedWritingStderr(pid)) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(exited) << "the scanner ended before it was held";
    std::string shown;
    if (!exited) {
        ::kill(pid, signal);
        char buffer[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0) {
                    shown.append(buffer, static_cast<size_t>(n));
                    continue;
                }
            }
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                break;
            }
        }
    }
    ::close(master);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status), readFile(outPath),
            shown};
}

std::string installScanner(const TempDir& dir, bool withTemplate) {
    const std::string exe = dir / "tarnwick-scan";
    std::filesystem::copy_file(SCAN_EXE, exe);
    ::chmod(exe.c_str(), 0755);
    if (withTemplate) {
        copyFileNoOverwrite(TEMPLATE_DB, dir / "Tarnwick.empty.sqlite3");
    }
    return exe;
}

} // namespace tarnwick::test

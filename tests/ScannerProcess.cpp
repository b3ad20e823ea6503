#include "ScannerProcess.h"

#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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

/*
 * Starts an Xvfb server for tests that need a display and points DISPLAY at it. The constructor
 * forks, then blocks until the child reports its display number through a pipe or fails to. The
 * process id is stored only on success, and both ready() and the destructor go by it.
 */
#include "DisplayServer.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace testing_support {

namespace {
// Limits each wait for a byte, not the start as a whole.
constexpr int kStartMs = 10000;
}

bool onPath(const std::string& program) {
    const std::string command = "command -v " + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Xvfb picks a free display itself and writes its number to the descriptor given with -displayfd once it
// accepts connections.
DisplayServer::DisplayServer(int width, int height) {
    if (!onPath("Xvfb")) {
        why_ = "Xvfb is not installed (scripts/deps installs xvfb)";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        why_ = "no pipe for Xvfb";
        return;
    }
    // Width, height and colour depth, such as 2400x1400x24.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The pipe is made without close-on-exec, so this descriptor number is still valid in Xvfb
    // after the exec.
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached only if the exec failed; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // Without this the read below would not see end of file when Xvfb dies early, and would sit
    // out the timeout.
    close(fds[1]);
    std::string number;
    pollfd in{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&in, 1, kStartMs) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // An empty number covers a timeout as well as a child that ended without reporting.
    if (pid < 0 || number.empty()) {
        if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
        why_ = "Xvfb did not start";
        return;
    }
    pid_ = pid;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

DisplayServer::~DisplayServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Reaps the server, so it is gone when the destructor returns.
    waitpid(pid_, nullptr, 0);
}

}  // namespace testing_support

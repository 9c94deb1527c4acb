/*
 * Starts a program with its standard output led into a pipe, then collects the text and the exit
 * status. The constructor only launches; wait() does the reading and reaping, and the destructor
 * calls it so that no zombie or open descriptor is left behind.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace testing_support {

ChildProcess::ChildProcess(const std::vector<std::string>& args) {
    int pipeFds[2];
    // Both ends close on exec, while the copy that adddup2 puts on standard output stays open in
    // the child.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    wait();
}

int ChildProcess::wait() {
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads, and
    // would never exit.
    if (out_ >= 0) {
        char buffer[4096];
        ssize_t n;
        // End of file comes only when no write end is open, which is why the constructor closes
        // its own copy.
        while ((n = ::read(out_, buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out_);
        out_ = -1;
    }
    if (pid_ > 0) {
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        // A child killed by signal 9 gives 137.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        // With both handles cleared, a further call just returns the stored status.
        pid_ = -1;
    }
    return status_;
}

}  // namespace testing_support

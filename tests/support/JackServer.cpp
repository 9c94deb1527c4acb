/*
 * Runs jackd as a child process for as long as the object lives. The constructor sets the server
 * name in the environment before the fork, so jackd, jack_wait and JACK clients in this process
 * agree on it. A positive pid means the server answered; otherwise a reason is kept.
 */
#include "JackServer.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "DisplayServer.h"

namespace testing_support {

JackServer::JackServer() {
    if (!onPath("jackd") || !onPath("jack_wait")) {
        why_ = "jackd is not installed (scripts/deps installs jackd2)";
        return;
    }
    name_ = "vostral_test_" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execlp("jackd", "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256",
               static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit keeps the child from running the parent's exit
        // handlers.
        _exit(127);
    }
    if (pid < 0) {
        why_ = "jackd could not be started";
        return;
    }
    pid_ = pid;
    if (std::system("jack_wait -w -t 10 >/dev/null 2>&1") != 0) {
        why_ = "jackd did not come up";
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        // Keeps the destructor from signalling a pid already reaped.
        pid_ = -1;
    }
}

// SIGTERM lets jackd take itself out of JACK's shared registry (a killed one leaves its slot taken).
JackServer::~JackServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace testing_support

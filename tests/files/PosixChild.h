#pragma once

// Actions run in a child process of the test: as another user, or to be killed on the way, with a
// limit on how long the test waits for them; and a cap on the size of the files a process writes.

#include "FieldFileFixtures.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Waits at most ten seconds for a child process, then kills it; its status as waitpid gives it.
inline std::optional<int> StatusOf(pid_t Child) {
    for (int Wait = 0; Wait < 1000; ++Wait) {
        int Status = 0;
        const pid_t Ended = ::waitpid(Child, &Status, WNOHANG);
        if (Ended != 0) {
            return Ended == Child ? std::optional(Status) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(Child, SIGKILL);
    ::waitpid(Child, nullptr, 0);
    return std::nullopt;
}

// Runs Action in a child process; as root the child first becomes the user nobody, since root
// writes into read-only places anyway. The message that Action threw, or, after a '!', why the
// child could not run it.
inline std::string ErrorAsUnprivileged(const std::function<void()>& Action) {
    const passwd* const Nobody = ::getpwnam("nobody");
    if (::geteuid() == 0 && Nobody == nullptr) {
        return "!as root, and there is no user nobody to become";
    }
    std::array<int, 2> Pipe{};
    if (::pipe(Pipe.data()) != 0) {
        return std::string("!no pipe: ") + std::strerror(errno);
    }
    const pid_t Child = ::fork();
    if (Child == 0) {
        std::string Result;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody->pw_gid) != 0 ||
                                 ::setuid(Nobody->pw_uid) != 0)) {
            Result =
                std::string("!as root, and root cannot become nobody: ") + std::strerror(errno);
        } else {
            Result = ErrorOf(Action);
        }
        for (std::size_t Sent = 0; Sent < Result.size();) {
            const ssize_t Count = ::write(Pipe[1], Result.data() + Sent, Result.size() - Sent);
            if (Count <= 0) {
                break;
            }
            Sent += static_cast<std::size_t>(Count);
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    if (Child < 0) {
        ::close(Pipe[0]);
        return std::string("!no child process: ") + std::strerror(errno);
    }
    // A child that hangs is ended by StatusOf, which ends its pipe too.
    std::string Result;
    std::array<char, 4096> Buffer{};
    pollfd Readable{Pipe[0], POLLIN, 0};
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < Deadline && ::poll(&Readable, 1, 100) >= 0) {
        if (Readable.revents == 0) {
            continue;
        }
        const ssize_t Count = ::read(Pipe[0], Buffer.data(), Buffer.size());
        if (Count <= 0) {
            break;
        }
        Result.append(Buffer.data(), static_cast<std::size_t>(Count));
    }
    ::close(Pipe[0]);
    const std::optional<int> Status = StatusOf(Child);
    return Status && WIFEXITED(*Status) && WEXITSTATUS(*Status) == 0 ? Result
                                                                     : "(the child process died)";
}

// Caps the size of any file this process writes, so a save fails half-way as on a full disk,
// even for root.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes) {
        ::getrlimit(RLIMIT_FSIZE, &Old);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit Capped = Old;
        Capped.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &Capped);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit Old{};
    void (*OldHandler)(int) = nullptr;
};

#pragma once

// Actions run in a child process of the test: as another user, to be killed on the way, or with a
// call made late while the test changes the files, with a limit on how long the test waits for
// them; and a cap on the size of the files a process writes.

#include "FieldFileFixtures.h"
#include "SystemCalls.h"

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
#include <sys/syscall.h>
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

// Reads what a child sends until it closes its end, at most ten seconds.
inline std::string ReceivedFrom(int Pipe) {
    std::string Result;
    std::array<char, 4096> Buffer{};
    pollfd Readable{Pipe, POLLIN, 0};
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < Deadline && ::poll(&Readable, 1, 100) >= 0) {
        if (Readable.revents == 0) {
            continue;
        }
        const ssize_t Count = ::read(Pipe, Buffer.data(), Buffer.size());
        if (Count <= 0) {
            break;
        }
        Result.append(Buffer.data(), static_cast<std::size_t>(Count));
    }
    return Result;
}

// One byte through a pipe, or a wait of at most ten seconds for one; false when none came.
inline bool Signal(int Pipe) {
    const char Byte = '!';
    return ::syscall(SYS_write, Pipe, &Byte, 1) == 1;
}
inline bool AwaitSignal(int Pipe) {
    pollfd Readable{Pipe, POLLIN, 0};
    char Byte = 0;
    return ::poll(&Readable, 1, 10000) == 1 && ::syscall(SYS_read, Pipe, &Byte, 1) == 1;
}

// Runs Action in a child process, as the user nobody when AsNobody and this is root, since root
// writes into read-only places anyway. The message that Action threw, or, after a '!', why the
// child could not run it. Beside, Meanwhile runs in this process while the child waits for it.
inline std::string ErrorInChild(const std::function<void()>& Action, bool AsNobody,
                                const std::function<bool()>& Meanwhile = {}) {
    const passwd* const Nobody = ::getpwnam("nobody");
    const bool Become = AsNobody && ::geteuid() == 0;
    if (Become && Nobody == nullptr) {
        return "!as root, and there is no user nobody to become";
    }
    std::array<int, 2> Pipe{};
    if (::pipe(Pipe.data()) != 0) {
        return std::string("!no pipe: ") + std::strerror(errno);
    }
    const pid_t Child = ::fork();
    if (Child == 0) {
        std::string Result;
        if (Become && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody->pw_gid) != 0 ||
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
    const bool Met = !Meanwhile || Meanwhile();
    // A child that hangs is ended by StatusOf, which ends its pipe too.
    const std::string Result = ReceivedFrom(Pipe[0]);
    ::close(Pipe[0]);
    const std::optional<int> Status = StatusOf(Child);
    if (!Met) {
        return "(the child never made the call)";
    }
    return Status && WIFEXITED(*Status) && WEXITSTATUS(*Status) == 0 ? Result
                                                                     : "(the child process died)";
}

inline std::string ErrorAsUnprivileged(const std::function<void()>& Action) {
    return ErrorInChild(Action, true);
}

// Runs Action in a child process, whose first call Late (of a descriptor that Which accepts)
// waits until Meanwhile has run in this process: a race, made to happen. The message Action
// threw; Meanwhile may fail the test's checks.
inline std::string ErrorWithACallLate(ECall Late, const std::function<bool(int Fd)>& Which,
                                      const std::function<void()>& Meanwhile,
                                      const std::function<void()>& Action) {
    std::array<int, 2> ToParent{};
    std::array<int, 2> ToChild{};
    if (::pipe(ToParent.data()) != 0 || ::pipe(ToChild.data()) != 0) {
        return std::string("!no pipe: ") + std::strerror(errno);
    }
    const std::string Result = ErrorInChild(
        [&] {
            bool Waited = false;
            const TCallInjection Wait([&](ECall Call, int Fd) {
                if (Call == Late && !Waited && Which(Fd)) {
                    Waited = true;
                    Signal(ToParent[1]);
                    AwaitSignal(ToChild[0]);
                }
                return 0;
            });
            Action();
        },
        false,
        [&] {
            const bool Called = AwaitSignal(ToParent[0]);
            if (Called) {
                Meanwhile();
            }
            Signal(ToChild[1]);
            return Called;
        });
    for (const int End : {ToParent[0], ToParent[1], ToChild[0], ToChild[1]}) {
        ::close(End);
    }
    return Result;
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

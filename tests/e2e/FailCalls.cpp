// Preloaded into the program by the save test: makes a call of the C library fail with the error
// number that the environment gives, WURMBAHN_FAIL_<call>=<number>, as a file system without
// modes (FAT through FUSE, which refuses ftruncate too) or a network share that went away would.

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The error to fail Call with, or 0.
int Failure(const char* Call) {
    const char* const Number = std::getenv((std::string("WURMBAHN_FAIL_") + Call).c_str());
    return Number == nullptr ? 0 : std::atoi(Number);
}

template <typename TFunction> TFunction* Next(const char* Name) {
    return reinterpret_cast<TFunction*>(::dlsym(RTLD_NEXT, Name));
}

} // namespace

extern "C" {

int fchmod(int Fd, mode_t Mode) {
    if (const int Error = Failure("fchmod"); Error != 0) {
        errno = Error;
        return -1;
    }
    return Next<int(int, mode_t)>("fchmod")(Fd, Mode);
}

int fsync(int Fd) {
    if (const int Error = Failure("fsync"); Error != 0) {
        errno = Error;
        return -1;
    }
    return Next<int(int)>("fsync")(Fd);
}

int ftruncate(int Fd, off_t Size) {
    if (const int Error = Failure("ftruncate"); Error != 0) {
        errno = Error;
        return -1;
    }
    return Next<int(int, off_t)>("ftruncate")(Fd, Size);
}
}

/*
 * Reads the folder's inode flags, changes the one bit and writes the others back as they were; a
 * failed open, read or write gives false.
 */
#include "Immutable.h"

#include <QFile>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool SetImmutable(const QString& Folder, bool On) {
    const int File = open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY);
    if (File < 0) {
        return false;
    }
    int Flags = 0;
    bool Done = ioctl(File, FS_IOC_GETFLAGS, &Flags) == 0;
    if (Done) {
        Flags = On ? Flags | FS_IMMUTABLE_FL : Flags & ~FS_IMMUTABLE_FL;
        Done = ioctl(File, FS_IOC_SETFLAGS, &Flags) == 0;
    }
    close(File);
    return Done;
}

/*
 * Returns the first candidate that is an existing, writable folder; the home folder is the last
 * resort and goes unchecked.
 */
#include "DialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace {

bool Writable(const QString& Folder) {
    const QFileInfo Info(Folder);
    return Info.isDir() && Info.isWritable();
}

} // namespace

QString DialogFolder(const QString& WorkingDirectory) {
    if (Writable(WorkingDirectory)) {
        return WorkingDirectory;
    }
    const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath runs before the check, since a missing folder would fail isDir.
    if (!Documents.isEmpty() && QDir().mkpath(Documents) && Writable(Documents)) {
        return Documents;
    }
    return QDir::homePath();
}

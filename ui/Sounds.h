#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <map>
#include <string>

class QSoundEffect;

// The game's two sound effects, by file name. A file counts while it is in the working
// directory, or else in the data folder; playing never blocks and never reports an error.
class TSounds : public QObject {
    Q_OBJECT
public:
    explicit TSounds(QString DataFolder, QObject* Parent = nullptr);
    ~TSounds() override;
    TSounds(const TSounds&) = delete;
    TSounds& operator=(const TSounds&) = delete;

    // Loads the file's sample and opens an audio stream once, muted, so the first real play
    // does not wait for either.
    void Prepare(const std::string& FileName);
    void Play(const std::string& FileName);

    // Where the installed program's sounds are: ../share/wurmbahn beside the program's folder.
    static QString InstalledDataFolder();

private:
    // The file in the working directory, else in the data folder; empty where neither has it.
    QString Path(const std::string& FileName) const;
    // The effect that keeps the file's sample in Qt's cache, made on first use.
    QSoundEffect* Keeper(const QString& Path);

    const QString DataFolder;
    // By path: the same name may be found in either folder.
    std::map<QString, QSoundEffect*> Keepers;
    // Oldest first.
    QList<QSoundEffect*> Players;
};

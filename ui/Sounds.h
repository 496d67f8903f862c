#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <map>
#include <string>

class QSoundEffect;

// The game's two sound effects, by file name. A file counts only while it is in the working
// directory; playing never blocks and never reports an error.
class TSounds : public QObject {
    Q_OBJECT
public:
    explicit TSounds(QObject* Parent = nullptr);
    ~TSounds() override;
    TSounds(const TSounds&) = delete;
    TSounds& operator=(const TSounds&) = delete;

    // Loads the file's sample and opens an audio stream once, muted, so the first real play
    // does not wait for either.
    void Prepare(const std::string& FileName);
    void Play(const std::string& FileName);

private:
    static QString Path(const std::string& FileName);
    // The effect that keeps the file's sample in Qt's cache, made on first use.
    QSoundEffect* Keeper(const std::string& FileName, const QString& Path);

    std::map<std::string, QSoundEffect*> Keepers;
    // Oldest first.
    QList<QSoundEffect*> Players;
};

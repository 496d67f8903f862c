#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class QSoundEffect;

// The game's two sound effects, by file name. A file counts while it is in the working
// directory, or else in the data folder; playing never blocks and never reports an error. The
// effects live on a thread of their own, since opening an audio stream waits for the sound
// server; without an audio output nothing is prepared or played.
class TSounds : public QObject {
    Q_OBJECT
public:
    // Whether the system has an audio output now; asked on the sounds' thread.
    using TOutputCheck = std::function<bool()>;

    explicit TSounds(QString DataFolder, QObject* Parent = nullptr);
    ~TSounds() override;
    TSounds(const TSounds&) = delete;
    TSounds& operator=(const TSounds&) = delete;

    // Loads the file's sample and opens an audio stream once, muted, so the first real play
    // does not wait for either; again once an output appears, if there was none.
    void Prepare(const std::string& FileName);
    void Play(const std::string& FileName);

    // Another answer to whether an output exists, and the news that the outputs changed, which
    // the system's list of outputs sends too.
    void SetOutputCheck(TOutputCheck Check);
    void OutputsChanged();
    // Runs Look on the sounds' thread with the effects there, and waits for it.
    void Inspect(const std::function<void(const QList<QSoundEffect*>&)>& Look);

    // Where the installed program's sounds are: ../share/wurmbahn beside the program's folder.
    static QString InstalledDataFolder();

private:
    template <typename Work> void OnSoundThread(Work&& Run);
    void TearDown();

    // On the sounds' thread only, from here on.
    // The file in the working directory, else in the data folder; empty where neither has it.
    QString Path(const std::string& FileName) const;
    // The effect that keeps the file's sample in Qt's cache, made on first use.
    QSoundEffect* Keeper(const QString& Path);
    void PrepareHere(const std::string& FileName);
    void PrepareWanted();
    void PlayHere(const std::string& FileName);

    const QString DataFolder;
    QThread Thread;
    // Lives on Thread: the effects' parent and the receiver of the work for it.
    std::unique_ptr<QObject> Home;
    bool Started = false;
    TOutputCheck HasOutput;
    // By path: the same name may be found in either folder.
    std::map<QString, QSoundEffect*> Keepers;
    // Those that sound now, the keepers apart.
    QList<QSoundEffect*> Players;
    // What Prepare was asked for, prepared again when an output appears.
    std::set<std::string> Wanted;
};

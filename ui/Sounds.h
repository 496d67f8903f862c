#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <string>

class QSoundEffect;
class QThread;

// The game's two sound effects, by file name. A file counts while it is in the working
// directory, or else in the data folder; playing never blocks and never reports an error. The
// effects live on a thread of their own, since opening an audio stream waits for the sound
// server; without an audio output nothing is prepared or played.
class TSounds {
public:
    // Whether the system has an audio output now; asked on the sounds' thread.
    using TOutputCheck = std::function<bool()>;

    explicit TSounds(QString DataFolder);
    // Waits less than a second for the sounds' thread; one the sound server holds up longer
    // finishes on its own (see AnyAtWork).
    ~TSounds();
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
    // How long a PCM WAV file plays, from its header, at most ten minutes; 0 for any other file,
    // which then has only the margin after which a play is given up.
    static int PlayingMilliseconds(const QString& Path);
    // How long it is heard: up to its last sample that is not silence. A file that is no PCM WAV
    // is heard for as long as it plays.
    static int AudibleMilliseconds(const QString& Path);
    // Whether a sounds' thread still works, as one does that its owner left to finish on its
    // own; ending the program the ordinary way would run it into the teardown of Qt's sound
    // system.
    static bool AnyAtWork();

private:
    class THome;
    template <typename Work> void OnSoundThread(Work&& Run);

    // Deleted here once it has finished, else by itself when it finishes.
    QThread* const Thread;
    // Lives on Thread and goes when it is done: the effects' parent, all they need, and the
    // receiver of the work for them.
    THome* const Home;
    bool Started = false;
};

#include "Sounds.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <algorithm>
#include <utility>

#if defined(Q_OS_LINUX)
#include <sched.h>
#endif

namespace {

// Longer than any sample of ours takes to load on a busy machine; a load that never ends must
// not keep the program from closing.
constexpr int LoadWaitMilliseconds = 5000;

// Sounds that may overlap. A meal while that many still sound is not heard again: stopping one
// short leaves its stream's requests to the sound server pending for half a minute, and meals
// at the fastest speed would open a thousand streams a second.
constexpr qsizetype MostPlaying = 4;

bool SystemHasOutput() {
    return !QMediaDevices::audioOutputs().isEmpty();
}

// Woken by a play, the thread would otherwise take the processor from the step that played
// it, and opening a stream takes long; it still gets its fair share.
void YieldToTheSteps() {
#if defined(Q_OS_LINUX)
    const sched_param Parameters{};
    sched_setscheduler(0, SCHED_BATCH, &Parameters);
#endif
}

} // namespace

TSounds::TSounds(QString DataFolder, QObject* Parent)
    : QObject(Parent), DataFolder(std::move(DataFolder)), Home(std::make_unique<QObject>()),
      HasOutput(SystemHasOutput) {
    Thread.setObjectName(QStringLiteral("Wurmbahn sounds"));
    Home->moveToThread(&Thread);
}

TSounds::~TSounds() {
    if (!Started) {
        return;
    }
    QMetaObject::invokeMethod(
        Home.get(), [this] { TearDown(); }, Qt::BlockingQueuedConnection);
    Thread.quit();
    Thread.wait();
}

// The thread starts with the first sound asked for, so a game that plays none has none; it
// also hears of outputs that come and go.
template <typename Work> void TSounds::OnSoundThread(Work&& Run) {
    if (!Started) {
        Started = true;
        Thread.start();
        QMetaObject::invokeMethod(
            Home.get(),
            [this] {
                YieldToTheSteps();
                const auto* const Devices = new QMediaDevices(Home.get());
                connect(Devices, &QMediaDevices::audioOutputsChanged, Home.get(),
                        [this] { PrepareWanted(); });
            },
            Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(Home.get(), std::forward<Work>(Run), Qt::QueuedConnection);
}

// Qt loads samples on a thread of its own and frees what a load used with deferred deletions
// there; an effect destroyed while its load runs leaves those behind for good. So the loads
// finish first, then the effects go, then the deletions they posted here run.
void TSounds::TearDown() {
    const auto AnyLoading = [this] {
        return std::any_of(Keepers.begin(), Keepers.end(), [](const auto& Entry) {
            return Entry.second->status() == QSoundEffect::Loading;
        });
    };
    const QDeadlineTimer Deadline(LoadWaitMilliseconds);
    while (AnyLoading() && !Deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    Keepers.clear();
    Players.clear();
    const QObjectList Children = Home->children();
    qDeleteAll(Children);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TSounds::Prepare(const std::string& FileName) {
    OnSoundThread([this, FileName] {
        Wanted.insert(FileName);
        PrepareHere(FileName);
    });
}

void TSounds::Play(const std::string& FileName) {
    OnSoundThread([this, FileName] { PlayHere(FileName); });
}

void TSounds::SetOutputCheck(TOutputCheck Check) {
    OnSoundThread([this, Check = std::move(Check)] { HasOutput = Check; });
}

void TSounds::OutputsChanged() {
    OnSoundThread([this] { PrepareWanted(); });
}

void TSounds::Inspect(const std::function<void(const QList<QSoundEffect*>&)>& Look) {
    if (!Started) {
        Look({});
        return;
    }
    QMetaObject::invokeMethod(
        Home.get(), [&] { Look(Home->findChildren<QSoundEffect*>()); },
        Qt::BlockingQueuedConnection);
}

QString TSounds::InstalledDataFolder() {
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .absoluteFilePath(QStringLiteral(WURMBAHN_DATA_FOLDER)));
}

QString TSounds::Path(const std::string& FileName) const {
    const QString Name = QString::fromStdString(FileName);
    for (const QDir& Folder : {QDir::current(), QDir(DataFolder)}) {
        const QString Found = Folder.absoluteFilePath(Name);
        if (QFileInfo::exists(Found)) {
            return Found;
        }
    }
    return QString();
}

// Its source is set once: a source whose sample is not in the cache is a new load on Qt's loader
// thread, and a load asked for while that thread winds down never ends.
QSoundEffect* TSounds::Keeper(const QString& Path) {
    QSoundEffect*& Found = Keepers[Path];
    if (Found == nullptr) {
        Found = new QSoundEffect(Home.get());
        Found->setSource(QUrl::fromLocalFile(Path));
    }
    return Found;
}

// Without an output every effect would only complain, once per play, that there is none.
void TSounds::PrepareHere(const std::string& FileName) {
    const QString Path = TSounds::Path(FileName);
    if (Path.isEmpty() || Keepers.count(Path) != 0 || !HasOutput()) {
        return;
    }
    QSoundEffect* const Prepared = Keeper(Path);
    Prepared->setMuted(true);
    Prepared->play();
}

void TSounds::PrepareWanted() {
    for (const std::string& FileName : Wanted) {
        PrepareHere(FileName);
    }
}

// Looked up at every play, so a sound file put into or taken out of the working directory counts
// from the next play on; a file that is no sound stays silent. Every play has an effect
// and audio stream of its own, which takes the sample from the cache and goes when it has
// played: a used stream started again loses most replays on PulseAudio, and meals may come
// faster than a sound lasts.
void TSounds::PlayHere(const std::string& FileName) {
    const QString Path = TSounds::Path(FileName);
    if (Path.isEmpty() || !HasOutput()) {
        return;
    }
    const QSoundEffect* const Cached = Keeper(Path);
    if (Cached->status() == QSoundEffect::Error) {
        return;
    }
    if (Players.size() == MostPlaying) {
        return;
    }
    auto* const Effect = new QSoundEffect(Home.get());
    Players.append(Effect);
    Effect->setSource(Cached->source());
    Effect->play();
    const auto DropWhenDone = [this, Effect] {
        if (!Effect->isPlaying() || Effect->status() == QSoundEffect::Error) {
            Players.removeOne(Effect);
            Effect->deleteLater();
        }
    };
    connect(Effect, &QSoundEffect::playingChanged, Effect, DropWhenDone);
    connect(Effect, &QSoundEffect::statusChanged, Effect, DropWhenDone);
    DropWhenDone();
}

#include "Sounds.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace {

// Longer than any sample of ours takes to load on a busy machine; a load that never ends must
// not keep the program from closing.
constexpr int LoadWaitMilliseconds = 5000;

// Sounds that may overlap. Without an audio device a play never ends, so the oldest goes.
constexpr qsizetype MostPlaying = 4;

} // namespace

TSounds::TSounds(QString DataFolder, QObject* Parent)
    : QObject(Parent), DataFolder(std::move(DataFolder)) {}

// Qt loads samples on a thread of its own and frees what a load used with deferred deletions
// there; an effect destroyed while its load runs leaves those behind for good. So the loads
// finish first, then the effects go, then the deletions they posted here run.
TSounds::~TSounds() {
    const auto AnyLoading = [this] {
        return std::any_of(Keepers.begin(), Keepers.end(), [](const auto& Entry) {
            return Entry.second->status() == QSoundEffect::Loading;
        });
    };
    const QDeadlineTimer Deadline(LoadWaitMilliseconds);
    while (AnyLoading() && !Deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    }
    for (QSoundEffect* const Effect : findChildren<QSoundEffect*>()) {
        Effect->stop();
        delete Effect;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
        Found = new QSoundEffect(this);
        Found->setSource(QUrl::fromLocalFile(Path));
    }
    return Found;
}

void TSounds::Prepare(const std::string& FileName) {
    const QString Path = TSounds::Path(FileName);
    if (Path.isEmpty() || Keepers.count(Path) != 0) {
        return;
    }
    QSoundEffect* const Prepared = Keeper(Path);
    Prepared->setMuted(true);
    Prepared->play();
}

// Looked up at every play, so a sound file put into or taken out of the working directory counts
// from the next play on; a file that is no sound stays silent. Every play has an effect
// and audio stream of its own, which takes the sample from the cache and goes when it has
// played: a used stream started again loses most replays on PulseAudio, and meals may come
// faster than a sound lasts.
void TSounds::Play(const std::string& FileName) {
    const QString Path = TSounds::Path(FileName);
    if (Path.isEmpty()) {
        return;
    }
    const QSoundEffect* const Cached = Keeper(Path);
    if (Cached->status() == QSoundEffect::Error) {
        return;
    }
    if (Players.size() == MostPlaying) {
        delete Players.takeFirst();
    }
    auto* const Effect = new QSoundEffect(this);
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

#include "Sounds.h"

#include "GameControl.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <utility>

#if defined(Q_OS_LINUX)
#include <sched.h>
#endif

namespace {

// Longer than any sample of ours takes to load on a busy machine; a load that never ends must
// not keep the thread from finishing.
constexpr int LoadWaitMilliseconds = 5000;

// Meals that may be heard at once. A meal while that many are still heard is not heard again:
// stopping one short leaves its stream's requests to the sound server pending for half a
// minute, and meals at the fastest speed would open a thousand streams a second. A meal counts
// only until its sound's audible part is over: the silence after it, which keeps the end of the
// tone from being cut off, made the fifth meal at 100 ms a step unheard where plays end late, as
// under Wine. The crash, once a game, is always heard.
constexpr qsizetype MostMeals = 4;

// How much later than asked a play may start: a meal counts this much longer than it is heard,
// so that the meals heard at once stay within the limit, and their sum below full scale.
constexpr int LateStartMilliseconds = 100;

// A play that has not ended this long after its sample's length never will: an output that
// takes streams but does not play them, as that of a sound server that went away.
constexpr int StaleMarginMilliseconds = 2000;

// How long closing the window waits for the sounds' thread to finish.
constexpr unsigned long CloseWaitMilliseconds = 600;

// Longer than any sound of a game; a header that says more is taken as saying this.
constexpr qint64 LongestPlayingMilliseconds = 10 * 60 * 1000;

// Started and not yet ended.
std::atomic<int> ThreadsAtWork = 0;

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

// What a WAV file's header says of its samples; the data's size as the header gives it.
struct TWavData {
    quint32 BytesPerSecond = 0;
    quint16 FormatTag = 0;
    quint16 BitsPerSample = 0;
    qint64 Offset = 0;
    quint32 Size = 0;
};

// Leaves File at the data; nothing for a file without a format and byte rate before its data.
std::optional<TWavData> ReadWavHeader(QFile& File) {
    const QByteArray Riff = File.read(12);
    if (Riff.size() != 12 || !Riff.startsWith("RIFF") || Riff.sliced(8) != "WAVE") {
        return std::nullopt;
    }
    TWavData Found;
    for (QByteArray Chunk = File.read(8); Chunk.size() == 8; Chunk = File.read(8)) {
        const auto Size = qFromLittleEndian<quint32>(Chunk.constData() + 4);
        if (Chunk.startsWith("data")) {
            Found.Offset = File.pos();
            Found.Size = Size;
            return Found.BytesPerSecond == 0 ? std::nullopt : std::optional(Found);
        }
        // Chunks are padded to an even size.
        const qint64 Next = File.pos() + Size + (Size & 1);
        if (Chunk.startsWith("fmt ") && Size >= 12) {
            // A buffer of its own: a short QByteArray may be the shared empty one, whose one
            // byte GCC then sees read as two.
            std::array<char, 16> Format{};
            const qint64 Got = File.read(Format.data(), Format.size());
            if (Got >= 12) {
                Found.FormatTag = qFromLittleEndian<quint16>(Format.data());
                Found.BytesPerSecond = qFromLittleEndian<quint32>(Format.data() + 8);
            }
            if (Got == 16 && Size >= 16) {
                Found.BitsPerSample = qFromLittleEndian<quint16>(Format.data() + 14);
            }
        }
        if (!File.seek(Next)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// In 64 bits: a data size of up to 4 GiB times 1000 over a byte rate of 1 would overflow an int.
// Rounded up, so that a sound is never taken as over before it is.
int Milliseconds(qint64 Bytes, quint32 BytesPerSecond) {
    return static_cast<int>(
        std::min((Bytes * 1000 + BytesPerSecond - 1) / BytesPerSecond, LongestPlayingMilliseconds));
}

} // namespace

int TSounds::PlayingMilliseconds(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const std::optional<TWavData> Data = ReadWavHeader(File);
    return Data ? Milliseconds(Data->Size, Data->BytesPerSecond) : 0;
}

// Silence in PCM is all bytes zero, in 8 bits all 0x80. Read from the end of the data that the
// file holds, a block at a time.
int TSounds::AudibleMilliseconds(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const std::optional<TWavData> Data = ReadWavHeader(File);
    if (!Data) {
        return 0;
    }
    constexpr quint16 Pcm = 1;
    if (Data->FormatTag != Pcm || Data->BitsPerSample == 0) {
        return Milliseconds(Data->Size, Data->BytesPerSecond);
    }
    const char Silence = Data->BitsPerSample == 8 ? '\x80' : '\0';
    constexpr qint64 Block = 4096;
    qint64 End = std::min(qint64{Data->Size}, File.size() - Data->Offset);
    while (End > 0) {
        const qint64 Begin = std::max(qint64{0}, End - Block);
        if (!File.seek(Data->Offset + Begin)) {
            break;
        }
        const QByteArray Bytes = File.read(End - Begin);
        for (qint64 i = Bytes.size(); i > 0; --i) {
            if (Bytes[i - 1] != Silence) {
                return Milliseconds(Begin + i, Data->BytesPerSecond);
            }
        }
        End = Begin;
    }
    return 0;
}

// All the sounds' thread works with, so that a thread left to finish on its own needs nothing
// of its owner.
class TSounds::THome : public QObject {
public:
    explicit THome(QString DataFolder) : DataFolder(std::move(DataFolder)) {}

    void Start();
    void TearDown();
    void Prepare(const std::string& FileName);
    void Play(const std::string& FileName);
    void OutputsChanged();

    TOutputCheck HasOutput = SystemHasOutput;

private:
    struct TKeeper {
        QSoundEffect* Effect = nullptr;
        int Milliseconds = 0;
        int AudibleMilliseconds = 0;
    };

    // The file in the working directory, else in the data folder; empty where neither has it.
    QString Path(const std::string& FileName) const;
    // The effect that keeps the file's sample in Qt's cache, made on first use.
    TKeeper& Keeper(const QString& Path);
    void PrepareHere(const std::string& FileName);
    void Drop(QSoundEffect* Effect);

    const QString DataFolder;
    QMediaDevices* Devices = nullptr;
    // By path: the same name may be found in either folder.
    std::map<QString, TKeeper> Keepers;
    // Those that play now, the keepers apart: the meals still heard, which the limit counts, and
    // the rest.
    QList<QSoundEffect*> Meals;
    QList<QSoundEffect*> Others;
    // What Prepare was asked for, prepared again when an output appears.
    std::set<std::string> Wanted;
};

TSounds::TSounds(QString DataFolder) : Thread(new QThread), Home(new THome(std::move(DataFolder))) {
    Thread->setObjectName(QStringLiteral("Wurmbahn sounds"));
    Home->moveToThread(Thread);
    QObject::connect(Thread, &QThread::finished, Thread, &QObject::deleteLater);
}

// A thread that is done takes its deletion, which it posted on finishing, with it.
TSounds::~TSounds() {
    if (!Started) {
        delete Home;
        delete Thread;
        return;
    }
    QMetaObject::invokeMethod(
        Home,
        [Home = Home] {
            Home->TearDown();
            Home->deleteLater();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (Thread->wait(QDeadlineTimer(CloseWaitMilliseconds))) {
        delete Thread;
    }
}

// The thread starts with the first sound asked for, so a game that plays none has none.
template <typename Work> void TSounds::OnSoundThread(Work&& Run) {
    if (!Started) {
        Started = true;
        ++ThreadsAtWork;
        // Deleted only once it has ended: here after the wait, or after it finished on its own.
        QObject::connect(Thread, &QObject::destroyed, [] { --ThreadsAtWork; });
        Thread->start();
        QMetaObject::invokeMethod(
            Home, [Home = Home] { Home->Start(); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        Home, [Home = Home, Run = std::forward<Work>(Run)]() mutable { Run(*Home); },
        Qt::QueuedConnection);
}

void TSounds::Prepare(const std::string& FileName) {
    OnSoundThread([FileName](THome& Here) { Here.Prepare(FileName); });
}

void TSounds::Play(const std::string& FileName) {
    OnSoundThread([FileName](THome& Here) { Here.Play(FileName); });
}

void TSounds::SetOutputCheck(TOutputCheck Check) {
    OnSoundThread([Check = std::move(Check)](THome& Here) { Here.HasOutput = Check; });
}

void TSounds::OutputsChanged() {
    OnSoundThread([](THome& Here) { Here.OutputsChanged(); });
}

void TSounds::Inspect(const std::function<void(const QList<QSoundEffect*>&)>& Look) {
    if (!Started) {
        Look({});
        return;
    }
    QMetaObject::invokeMethod(
        Home, [&] { Look(Home->findChildren<QSoundEffect*>()); }, Qt::BlockingQueuedConnection);
}

QString TSounds::InstalledDataFolder() {
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .absoluteFilePath(QStringLiteral(WURMBAHN_DATA_FOLDER)));
}

bool TSounds::AnyAtWork() {
    return ThreadsAtWork > 0;
}

// The thread also hears of outputs that come and go.
void TSounds::THome::Start() {
    YieldToTheSteps();
    Devices = new QMediaDevices(this);
    connect(Devices, &QMediaDevices::audioOutputsChanged, this, [this] { OutputsChanged(); });
}

// Qt loads samples on a thread of its own and frees what a load used with deferred deletions
// there; an effect destroyed while its load runs leaves those behind for good. So the loads
// finish first, with no new ones asked for meanwhile, then the effects go, then the deletions
// they posted here run.
void TSounds::THome::TearDown() {
    delete std::exchange(Devices, nullptr);
    const auto AnyLoading = [this] {
        return std::any_of(Keepers.begin(), Keepers.end(), [](const auto& Entry) {
            return Entry.second.Effect->status() == QSoundEffect::Loading;
        });
    };
    const QDeadlineTimer Deadline(LoadWaitMilliseconds);
    while (AnyLoading() && !Deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    Keepers.clear();
    Meals.clear();
    Others.clear();
    const QObjectList Children = children();
    qDeleteAll(Children);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TSounds::THome::Prepare(const std::string& FileName) {
    Wanted.insert(FileName);
    PrepareHere(FileName);
}

QString TSounds::THome::Path(const std::string& FileName) const {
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
TSounds::THome::TKeeper& TSounds::THome::Keeper(const QString& Path) {
    TKeeper& Found = Keepers[Path];
    if (Found.Effect == nullptr) {
        Found = {new QSoundEffect(this), PlayingMilliseconds(Path), AudibleMilliseconds(Path)};
        Found.Effect->setSource(QUrl::fromLocalFile(Path));
    }
    return Found;
}

// Without an output every effect would only complain, once per play, that there is none.
void TSounds::THome::PrepareHere(const std::string& FileName) {
    const QString Path = THome::Path(FileName);
    if (Path.isEmpty() || Keepers.count(Path) != 0 || !HasOutput()) {
        return;
    }
    QSoundEffect* const Prepared = Keeper(Path).Effect;
    Prepared->setMuted(true);
    Prepared->play();
}

// Plays on the outputs that were may never end, and a new output has nothing prepared.
void TSounds::THome::OutputsChanged() {
    for (QSoundEffect* const Effect : Meals + Others) {
        Drop(Effect);
    }
    for (const std::string& FileName : Wanted) {
        PrepareHere(FileName);
    }
}

void TSounds::THome::Drop(QSoundEffect* Effect) {
    if (Meals.removeOne(Effect) || Others.removeOne(Effect)) {
        Effect->deleteLater();
    }
}

// Looked up at every play, so a sound file put into or taken out of the working directory counts
// from the next play on; a file that is no sound stays silent. Every play has an effect
// and audio stream of its own, which takes the sample from the cache and goes when it has
// played: a used stream started again loses most replays on PulseAudio, and meals may come
// faster than a sound lasts.
void TSounds::THome::Play(const std::string& FileName) {
    const QString Path = THome::Path(FileName);
    if (Path.isEmpty() || !HasOutput()) {
        return;
    }
    const TKeeper& Cached = Keeper(Path);
    if (Cached.Effect->status() == QSoundEffect::Error) {
        return;
    }
    const bool Meal = FileName == EatSound;
    if (Meal && Meals.size() == MostMeals) {
        return;
    }
    auto* const Effect = new QSoundEffect(this);
    (Meal ? Meals : Others).append(Effect);
    Effect->setSource(Cached.Effect->source());
    Effect->play();
    const auto After = [Effect](int Milliseconds, auto&& Then) {
        auto* const Timer = new QTimer(Effect);
        Timer->setSingleShot(true);
        connect(Timer, &QTimer::timeout, Effect, std::forward<decltype(Then)>(Then));
        Timer->start(Milliseconds);
    };
    if (Meal) {
        After(Cached.AudibleMilliseconds + LateStartMilliseconds, [this, Effect] {
            if (Meals.removeOne(Effect)) {
                Others.append(Effect);
            }
        });
    }
    const auto DropWhenDone = [this, Effect] {
        if (!Effect->isPlaying() || Effect->status() == QSoundEffect::Error) {
            Drop(Effect);
        }
    };
    connect(Effect, &QSoundEffect::playingChanged, Effect, DropWhenDone);
    connect(Effect, &QSoundEffect::statusChanged, Effect, DropWhenDone);
    After(Cached.Milliseconds + StaleMarginMilliseconds, [this, Effect] { Drop(Effect); });
    DropWhenDone();
}

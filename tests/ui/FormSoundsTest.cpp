#include "FormFixture.h"
#include "Sounds.h"

#include <QAudioDevice>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QMutex>
#include <QPointer>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A mono 16-bit PCM WAV of 8000 samples a second, 0.1 s unless told: a quiet tone, silent from
// sample Audible on.
void WriteWav(const QString& Name, quint32 Samples = 800, quint32 Audible = 800) {
    constexpr quint32 Rate = 8000;
    QByteArray Data;
    QDataStream Out(&Data, QIODevice::WriteOnly);
    Out.setByteOrder(QDataStream::LittleEndian);
    Out.writeRawData("RIFF", 4);
    Out << quint32(36 + Samples * 2);
    Out.writeRawData("WAVEfmt ", 8);
    Out << quint32(16) << quint16(1) << quint16(1) << Rate << quint32(Rate * 2) << quint16(2)
        << quint16(16);
    Out.writeRawData("data", 4);
    Out << quint32(Samples * 2);
    for (quint32 i = 0; i < Samples; ++i) {
        Out << qint16(i < Audible ? 1000 : 0);
    }
    QFile File(Name);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Data);
}

// What an effect on the sounds' thread shows, read there.
struct TEffect {
    const QSoundEffect* Identity;
    QUrl Source;
    bool Muted;
    bool Playing;
    QSoundEffect::Status Status;
};

TSounds& SoundsOf(TTestForm& Form) {
    return *Form.Sounds;
}

std::vector<TEffect> Effects(TSounds& Sounds) {
    std::vector<TEffect> Found;
    Sounds.Inspect([&Found](const QList<QSoundEffect*>& Effects) {
        for (const QSoundEffect* const Effect : Effects) {
            Found.push_back({Effect, Effect->source(), Effect->isMuted(), Effect->isPlaying(),
                             Effect->status()});
        }
    });
    return Found;
}

std::vector<TEffect> Effects(TTestForm& Form) {
    return Effects(SoundsOf(Form));
}

// The effects that play, not the ones that only keep a sample.
std::vector<TEffect> Playing(TSounds& Sounds) {
    std::vector<TEffect> Found = Effects(Sounds);
    std::erase_if(Found, [](const TEffect& Effect) { return !Effect.Playing; });
    return Found;
}

std::vector<TEffect> Playing(TTestForm& Form) {
    return Playing(SoundsOf(Form));
}

bool AllReady(TTestForm& Form) {
    const std::vector<TEffect> Found = Effects(Form);
    return std::all_of(Found.begin(), Found.end(),
                       [](const TEffect& Effect) { return Effect.Status == QSoundEffect::Ready; });
}

// The window tests have no audio output; the sound tests go on as if there were one.
void PretendAnOutput(TTestForm& Form) {
    SoundsOf(Form).SetOutputCheck([] { return true; });
}

// Every message Qt prints while it lives, from any thread.
class TMessages {
public:
    TMessages() {
        Current = this;
        Previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& Text) {
                const QMutexLocker Lock(&Current->Guard);
                Current->Printed << Text;
            });
    }
    ~TMessages() {
        qInstallMessageHandler(Previous);
        Current = nullptr;
    }
    TMessages(const TMessages&) = delete;
    TMessages& operator=(const TMessages&) = delete;

    QStringList Texts() const {
        const QMutexLocker Lock(&Guard);
        return Printed;
    }

private:
    static inline TMessages* Current = nullptr;
    QtMessageHandler Previous = nullptr;
    mutable QMutex Guard;
    QStringList Printed;
};

TEST_F(FormTest, SoundPlaysOnlyWhileItsFileIsInTheWorkingDirectory) {
    const TWorkingFolder Folder;
    PretendAnOutput(Form);
    Form.PlaySound("EatIt.wav");
    EXPECT_TRUE(Effects(Form).empty());

    WriteWav(Folder.File("EatIt.wav"));
    Form.PlaySound("EatIt.wav");
    const std::vector<TEffect> First = Playing(Form);
    ASSERT_EQ(First.size(), 1u);
    EXPECT_EQ(First[0].Source, QUrl::fromLocalFile(Folder.File("EatIt.wav")));
    EXPECT_FALSE(First[0].Muted);

    // A second meal while the first still sounds: both are heard.
    Form.PlaySound("EatIt.wav");
    const std::vector<TEffect> Both = Playing(Form);
    ASSERT_EQ(Both.size(), 2u);
    EXPECT_TRUE(Both[0].Identity == First[0].Identity || Both[1].Identity == First[0].Identity);

    // Meals without end keep a bounded number of effects: without an audio device, as here,
    // no play ever ends by itself.
    for (int Meal = 0; Meal < 20; ++Meal) {
        Form.PlaySound("EatIt.wav");
    }
    const std::size_t Bounded = Effects(Form).size();
    EXPECT_EQ(Bounded, 5u) << "the keeper and four plays";
    EXPECT_TRUE(QTest::qWaitFor([this] { return AllReady(Form); }));

    ASSERT_TRUE(QFile::remove(Folder.File("EatIt.wav")));
    Form.PlaySound("EatIt.wav");
    EXPECT_EQ(Effects(Form).size(), Bounded);
}

TEST_F(FormTest, StartPreparesTheEffectsOfTheSoundFilesPresentMuted) {
    const TWorkingFolder Folder;
    WriteWav(Folder.File("HitWall.wav"));
    PretendAnOutput(Form);
    Form.Button1->click();
    Form.Button2->click();
    const std::vector<TEffect> Prepared = Effects(Form);
    ASSERT_EQ(Prepared.size(), 1u);
    const TEffect Keeper = Prepared[0];
    EXPECT_EQ(Keeper.Source, QUrl::fromLocalFile(Folder.File("HitWall.wav")));
    EXPECT_TRUE(Keeper.Muted);
    EXPECT_TRUE(QTest::qWaitFor([this] { return AllReady(Form); }));

    // The crash is heard from the prepared sample at once; the next Start prepares nothing new.
    Form.PlaySound("HitWall.wav");
    const std::vector<TEffect> Heard = Effects(Form);
    ASSERT_EQ(Heard.size(), 2u);
    const TEffect& Crash = Heard[0].Identity == Keeper.Identity ? Heard[1] : Heard[0];
    const TEffect& Kept = Heard[0].Identity == Keeper.Identity ? Heard[0] : Heard[1];
    EXPECT_FALSE(Crash.Muted);
    EXPECT_EQ(Crash.Status, QSoundEffect::Ready);
    EXPECT_EQ(Kept.Identity, Keeper.Identity);
    EXPECT_TRUE(Kept.Muted);
    Form.Button1->click();
    Form.Button2->click();
    const std::vector<TEffect> Again = Effects(Form);
    EXPECT_LE(Again.size(), 2u);
    EXPECT_TRUE(std::any_of(Again.begin(), Again.end(), [&Keeper](const TEffect& Effect) {
        return Effect.Identity == Keeper.Identity;
    }));
}

TEST_F(FormTest, SoundFileThatIsNoWavStaysSilentWithoutAMessage) {
    const TWorkingFolder Folder;
    {
        QFile File(Folder.File("HitWall.wav"));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write("no sound in here");
    }
    PretendAnOutput(Form);
    QElapsedTimer Clock;
    Clock.start();
    Form.PlaySound("HitWall.wav");
    SpinEvents(100);
    Form.PlaySound("HitWall.wav");
    EXPECT_LT(Clock.elapsed(), 1000);
    // What failed does not pile up.
    EXPECT_TRUE(QTest::qWaitFor([this] {
        const std::vector<TEffect> Left = Effects(Form);
        return Left.size() == 1 && Left[0].Status == QSoundEffect::Error;
    }));
    EXPECT_TRUE(Playing(Form).empty());
    EXPECT_TRUE(Form.Errors.empty());
    EXPECT_TRUE(Form.Messages.empty());
}

// Where an output takes streams but never plays them, as here, no play ends by itself.
TEST_F(FormTest, PlaysThatNeverEndGiveWayToTheCrashAndInTime) {
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        GTEST_SKIP() << "plays end by themselves on this system's audio output";
    }
    const TWorkingFolder Folder;
    WriteWav(Folder.File("EatIt.wav"));
    WriteWav(Folder.File("HitWall.wav"));
    PretendAnOutput(Form);
    const auto PlayMeals = [this] {
        for (int Meal = 0; Meal < 5; ++Meal) {
            Form.PlaySound("EatIt.wav");
        }
    };
    QElapsedTimer Clock;
    Clock.start();
    PlayMeals();
    ASSERT_EQ(Playing(Form).size(), 4u) << "four meals at most";
    Form.PlaySound("HitWall.wav");
    Form.PlaySound("EatIt.wav");
    const std::vector<TEffect> Heard = Playing(Form);
    ASSERT_EQ(Heard.size(), 5u);
    EXPECT_EQ(std::count_if(Heard.begin(), Heard.end(),
                            [&Folder](const TEffect& Effect) {
                                return Effect.Source ==
                                       QUrl::fromLocalFile(Folder.File("HitWall.wav"));
                            }),
              1)
        << "the crash sounds beside four meals";

    // Plays on the outputs that were are given up at once when they change, long before their
    // time is up.
    SoundsOf(Form).OutputsChanged();
    EXPECT_TRUE(QTest::qWaitFor([this] { return Playing(Form).empty(); }, 1000));
    EXPECT_LT(Clock.elapsed(), 2000);

    // Else a play is given up 2 s after its sound's length, 0.1 s here: by a coarse timer, which
    // may fire up to 5 % early, and seen late on a busy machine.
    Clock.restart();
    PlayMeals();
    ASSERT_EQ(Playing(Form).size(), 4u);
    EXPECT_TRUE(QTest::qWaitFor([this] { return Playing(Form).empty(); }, 3500));
    EXPECT_GE(Clock.elapsed(), 2100 * 95 / 100);
    // Late by a busy machine's few hundred milliseconds, never by a margin of 3 s (2.85 s early).
    EXPECT_LT(Clock.elapsed(), 2800);
    Form.PlaySound("EatIt.wav");
    EXPECT_EQ(Playing(Form).size(), 1u);
}

// A meal's sound keeps playing through the silence after its tone, but counts against the limit
// only while it is heard: at 100 ms a step the fifth meal is heard too, however late the plays
// end. Again on an output that never ends a play, as here.
TEST_F(FormTest, AMealCountsAgainstTheLimitOnlyWhileItIsHeard) {
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        GTEST_SKIP() << "plays end by themselves on this system's audio output";
    }
    const TWorkingFolder Folder;
    // 0.3 s heard, then 0.7 s of silence.
    WriteWav(Folder.File("EatIt.wav"), 8000, 2400);
    PretendAnOutput(Form);
    const auto PlayMeals = [this] {
        for (int Meal = 0; Meal < 5; ++Meal) {
            Form.PlaySound("EatIt.wav");
        }
    };
    PlayMeals();
    ASSERT_EQ(Playing(Form).size(), 4u) << "four meals heard at most";
    SpinEvents(700);
    PlayMeals();
    EXPECT_EQ(Playing(Form).size(), 8u) << "four more once the first are silent, which still play";
}

// A game with five meals and no audio output: no effect is made, and none complains that there
// is no output, as each would once for every play.
void PlayWithoutAnOutput(TTestForm& Form) {
    const TMessages Printed;
    Form.Button1->click();
    for (int Meal = 0; Meal < 5; ++Meal) {
        Form.PlaySound("EatIt.wav");
    }
    Form.Button2->click();
    EXPECT_TRUE(Effects(Form).empty());
    const QString Said = Printed.Texts().join('\n');
    EXPECT_FALSE(Said.contains("No audio device detected")) << Said.toStdString();
}

TEST_F(FormTest, WithoutAnAudioOutputNothingIsPreparedUntilOneAppears) {
    const TWorkingFolder Folder;
    WriteWav(Folder.File("EatIt.wav"));
    WriteWav(Folder.File("HitWall.wav"));
    std::atomic<bool> Present = false;
    SoundsOf(Form).SetOutputCheck([&Present] { return Present.load(); });
    PlayWithoutAnOutput(Form);

    // The system's list of outputs says it changed: what Start asked for is prepared now.
    Present = true;
    SoundsOf(Form).OutputsChanged();
    const std::vector<TEffect> Prepared = Effects(Form);
    ASSERT_EQ(Prepared.size(), 2u);
    for (const TEffect& Keeper : Prepared) {
        EXPECT_TRUE(Keeper.Muted);
    }
    Form.PlaySound("EatIt.wav");
    EXPECT_EQ(Playing(Form).size(), 3u);
    EXPECT_TRUE(QTest::qWaitFor([this] { return AllReady(Form); }));
}

// Where the system has no output, as on the machines that run these tests, its own answer keeps
// the window quiet.
TEST_F(FormTest, TheSystemsAnswerWithoutAnOutputKeepsTheSoundsQuiet) {
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        GTEST_SKIP() << "this system has an audio output";
    }
    const TWorkingFolder Folder;
    WriteWav(Folder.File("EatIt.wav"));
    PlayWithoutAnOutput(Form);
}

// The sound server may hold up the sounds' thread for long; closing the window does not wait for
// it, and the thread finishes on its own later.
TEST(Sounds, ClosingTheWindowTakesUnderASecondWhileTheOutputCheckHangs) {
    const TWorkingFolder Folder;
    WriteWav(Folder.File("EatIt.wav"));
    auto Form = std::make_unique<TTestForm>();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    // Outlives the test, as the thread may.
    const auto Asking = std::make_shared<std::atomic<QThread*>>(nullptr);
    SoundsOf(*Form).SetOutputCheck([Asking] {
        Asking->store(QThread::currentThread());
        std::this_thread::sleep_for(std::chrono::seconds(4));
        return true;
    });
    Form->PlaySound("EatIt.wav");
    ASSERT_TRUE(QTest::qWaitFor([&Asking] { return Asking->load() != nullptr; }));
    const QPointer<QThread> Thread(Asking->load());

    QElapsedTimer Clock;
    Clock.start();
    Form->close();
    Form.reset();
    const qint64 Closing = Clock.elapsed();
    RecordProperty("CloseMilliseconds", static_cast<int>(Closing));
    // It waits 0.6 s for the thread; the rest of the window goes in far less than the slack.
    EXPECT_LT(Closing, 900);
    EXPECT_TRUE(TSounds::AnyAtWork());

    EXPECT_TRUE(QTest::qWaitFor([&Thread] { return Thread.isNull(); }, 15000));
    EXPECT_FALSE(TSounds::AnyAtWork());
}

QByteArray Le32(quint32 Value) {
    QByteArray Bytes(4, '\0');
    qToLittleEndian(Value, Bytes.data());
    return Bytes;
}

QByteArray Chunk(const char* Id, quint32 Size, const QByteArray& Body = {}) {
    return QByteArray(Id, 4) + Le32(Size) + Body;
}

// PCM, mono, 8000 samples a second of 16 bits, but for the byte rate.
QByteArray Format(quint32 BytesPerSecond) {
    return Chunk("fmt ", 16,
                 QByteArray("\1\0\1\0", 4) + Le32(8000) + Le32(BytesPerSecond) +
                     QByteArray("\2\0\x10\0", 4));
}

QByteArray Riff(const QByteArray& Chunks) {
    return "RIFF" + Le32(static_cast<quint32>(4 + Chunks.size())) + "WAVE" + Chunks;
}

struct TWavCase {
    const char* What;
    QByteArray Bytes;
    int Milliseconds;
};

// Each case's bytes as a file, measured; a file that is not there measures 0.
template <std::size_t Count>
void ExpectOfEachFile(const TWavCase (&Cases)[Count], int (*Measure)(const QString&)) {
    const QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    for (const TWavCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        QFile File(Folder.filePath("sound.wav"));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(Case.Bytes);
        File.close();
        EXPECT_EQ(Measure(File.fileName()), Case.Milliseconds);
    }
    EXPECT_EQ(Measure(Folder.filePath("none.wav")), 0);
}

// Whatever a header says, the time is one a timer can take: never negative, never wrapped, at
// most ten minutes.
TEST(Sounds, PlayingTimeFromTheWavHeaderIsBoundedWhateverItSays) {
    const QByteArray Sound(1600, '\0');
    const TWavCase Cases[] = {
        {"the game's kind: 1600 bytes at 16000 a second",
         Riff(Format(16000) + Chunk("data", 1600, Sound)), 100},
        {"after an odd chunk and its padding",
         Riff(Chunk("LIST", 3, QByteArray("abc\0", 4)) + Format(16000) +
              Chunk("data", 1600, Sound)),
         100},
        {"4 GiB at a byte a second", Riff(Format(1) + Chunk("data", 0xFFFFFFFF)), 600000},
        {"4 GiB at 1000 bytes a second, past an int",
         Riff(Format(1000) + Chunk("data", 0xFFFFFFFF)), 600000},
        {"just under ten minutes", Riff(Format(1000) + Chunk("data", 599999)), 599999},
        {"no byte rate", Riff(Format(0) + Chunk("data", 1600, Sound)), 0},
        {"no format", Riff(Chunk("data", 1600, Sound)), 0},
        {"the data before the format", Riff(Chunk("data", 1600, Sound) + Format(16000)), 0},
        {"a format too short for its byte rate",
         Riff(Chunk("fmt ", 4, Le32(1)) + Chunk("data", 1600, Sound)), 0},
        {"a chunk longer than the file", Riff(Format(16000) + Chunk("LIST", 0xFFFFFFF0)), 0},
        {"a chunk cut short", Riff(Format(16000)) + "dat", 0},
        {"only RIFF", "RIFF", 0},
        {"not WAVE", "RIFF" + Le32(4) + "AVI ", 0},
        {"empty", {}, 0},
    };
    ExpectOfEachFile(Cases, TSounds::PlayingMilliseconds);
}

// Up to the last sample that is not silence, rounded up; a sound that is no PCM is heard for as
// long as it plays.
TEST(Sounds, AudibleTimeEndsAtTheLastSampleThatIsNotSilence) {
    // PCM, mono, 8000 samples a second of the given bits, in the given format.
    const auto FormatOf = [](quint16 Tag, quint16 Bits) {
        QByteArray Body(16, '\0');
        qToLittleEndian(Tag, Body.data());
        qToLittleEndian(quint16{1}, Body.data() + 2);
        qToLittleEndian(quint32{8000}, Body.data() + 4);
        qToLittleEndian(static_cast<quint32>(8000 * Bits / 8), Body.data() + 8);
        qToLittleEndian(static_cast<quint16>(Bits / 8), Body.data() + 12);
        qToLittleEndian(Bits, Body.data() + 14);
        return Chunk("fmt ", 16, Body);
    };
    // 1600 bytes: Loud of them sound, the rest are silence.
    const auto Sound = [](int Loud, char Silence) {
        return QByteArray(Loud, '\x21') + QByteArray(1600 - Loud, Silence);
    };
    const TWavCase Cases[] = {
        {"16 bits, the first 800 bytes heard",
         Riff(FormatOf(1, 16) + Chunk("data", 1600, Sound(800, '\0'))), 50},
        {"16 bits, heard to the end",
         Riff(FormatOf(1, 16) + Chunk("data", 1600, Sound(1600, '\0'))), 100},
        {"16 bits, one byte heard: rounded up",
         Riff(FormatOf(1, 16) + Chunk("data", 1600, Sound(1, '\0'))), 1},
        {"16 bits, silent", Riff(FormatOf(1, 16) + Chunk("data", 1600, Sound(0, '\0'))), 0},
        {"8 bits, whose silence is 0x80",
         Riff(FormatOf(1, 8) + Chunk("data", 1600, Sound(400, '\x80'))), 50},
        {"8 bits, zeros are loud", Riff(FormatOf(1, 8) + Chunk("data", 1600, Sound(400, '\0'))),
         200},
        {"more data than a block of the reader, heard in the first",
         Riff(FormatOf(1, 16) +
              Chunk("data", 16000, QByteArray(2, '\x21') + QByteArray(15998, '\0'))),
         1},
        {"the data cut short: what the file holds",
         Riff(FormatOf(1, 16) + Chunk("data", 16000, Sound(800, '\0'))), 50},
        {"floating point, not PCM: as long as it plays",
         Riff(FormatOf(3, 32) + Chunk("data", 1600, Sound(800, '\0'))), 50},
        {"no bits in a short format: as long as it plays",
         Riff(Chunk("fmt ", 12, FormatOf(1, 16).sliced(8, 12)) +
              Chunk("data", 1600, Sound(800, '\0'))),
         100},
        {"no format", Riff(Chunk("data", 1600, Sound(800, '\0'))), 0},
        {"not WAVE", "RIFF" + Le32(4) + "AVI ", 0},
    };
    ExpectOfEachFile(Cases, TSounds::AudibleMilliseconds);
}

// The thread is still at work while it finishes: only once it has ended may a teardown trust
// that no thread of the sounds runs.
TEST(Sounds, AThreadCountsAsAtWorkUntilItHasEnded) {
    ASSERT_TRUE(QTest::qWaitFor([] { return !TSounds::AnyAtWork(); }, 15000))
        << "a thread of an earlier test still at work";
    const QTemporaryDir Data;
    ASSERT_TRUE(Data.isValid());
    WriteWav(Data.filePath("EatIt.wav"));
    std::atomic<bool> AtWorkWhileFinishing = false;
    {
        TSounds Sounds(Data.path());
        const auto Asking = std::make_shared<std::atomic<QThread*>>(nullptr);
        Sounds.SetOutputCheck([Asking] {
            Asking->store(QThread::currentThread());
            return false;
        });
        Sounds.Play("EatIt.wav");
        ASSERT_TRUE(QTest::qWaitFor([&Asking] { return Asking->load() != nullptr; }));
        EXPECT_TRUE(TSounds::AnyAtWork());
        QThread* const Thread = Asking->load();
        QObject::connect(
            Thread, &QThread::finished, Thread,
            [&AtWorkWhileFinishing] { AtWorkWhileFinishing = TSounds::AnyAtWork(); },
            Qt::DirectConnection);
    }
    EXPECT_TRUE(AtWorkWhileFinishing);
    EXPECT_FALSE(TSounds::AnyAtWork());
}

// The installed game runs anywhere and finds its sounds in its data folder; a file of the same
// name in the working directory goes first.
TEST(Sounds, ComeFromTheWorkingDirectoryElseFromTheDataFolder) {
    const TWorkingFolder Folder;
    const QTemporaryDir Data;
    ASSERT_TRUE(Data.isValid());
    TSounds Sounds(Data.path());
    Sounds.SetOutputCheck([] { return true; });
    const auto Heard = [&Sounds] {
        QList<QUrl> Sources;
        for (const TEffect& Effect : Playing(Sounds)) {
            Sources.append(Effect.Source);
        }
        return Sources;
    };
    const QUrl Installed = QUrl::fromLocalFile(Data.filePath("EatIt.wav"));
    const QUrl Own = QUrl::fromLocalFile(Folder.File("EatIt.wav"));

    Sounds.Play("EatIt.wav");
    EXPECT_TRUE(Heard().isEmpty());
    WriteWav(Data.filePath("EatIt.wav"));
    Sounds.Play("EatIt.wav");
    EXPECT_EQ(Heard(), QList<QUrl>({Installed}));
    WriteWav(Folder.File("EatIt.wav"));
    Sounds.Play("EatIt.wav");
    const QList<QUrl> Both = Heard();
    EXPECT_EQ(Both.size(), 2);
    EXPECT_TRUE(Both.contains(Installed) && Both.contains(Own));
}

} // namespace

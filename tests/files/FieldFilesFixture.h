#pragma once

// For the tests of saving and loading field files on every system: a field whose every cell shows
// whether it was loaded, files of any size, the reasons as the player reads them, and a host that
// saves and loads through the buttons.

#include "FieldFileFixtures.h"
#include "ScriptedHost.h"
#include "SystemFacts.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

inline constexpr std::int32_t CellCount = FieldSize * FieldSize;

// The reasons as the player reads them, whatever the locale.
inline const std::string NoSuchFile = "Datei oder Verzeichnis nicht gefunden";
inline const std::string NoPermission = "Keine Berechtigung";
inline const std::string IsAFolder = "Ist ein Verzeichnis";
inline const std::string NotAFolder = "Ist kein Verzeichnis";
inline const std::string NoSpace = "Auf dem Gerät ist kein Speicherplatz mehr verfügbar";
inline const std::string NameTooLong = "Der Dateiname ist zu lang";
inline const std::string TooManyLinks = "Zu viele Ebenen symbolischer Links";
inline const std::string TooLarge = "Die Datei ist zu groß";
inline const std::string BadName = "Der Name enthält ungültige Zeichen";
// Every cell's value in the test files differs from its value in the field before loading, so
// each cell shows whether it was loaded.
inline std::int32_t FileValue(std::int32_t Cell) {
    return Cell % 2 == 0 ? sqObstacle : sqEmpty;
}
inline std::int32_t FieldValue(std::int32_t Cell) {
    return Cell % 2 == 0 ? sqEmpty : sqObstacle;
}

inline TPoint CellAt(std::int32_t Cell) {
    return {Cell / FieldSize, Cell % FieldSize};
}

using TCellValue = std::int32_t (*)(std::int32_t Cell);

inline std::string FileOf(TCellValue Value) {
    return Cells([Value](auto x, auto y) { return Value(x * FieldSize + y); });
}

// The first Size bytes of a field file; past the last cell, bytes that are no cell code.
inline std::string FileOfSize(std::size_t Size) {
    std::string Bytes = FileOf(FileValue);
    Bytes.resize(Size, '\x07');
    return Bytes;
}

inline void PrepareField(TAcker& Field, TCellValue Value = FieldValue) {
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        Field.SetGridSquare(CellAt(Cell).X, CellAt(Cell).Y, Value(Cell));
    }
}

// Empty when the first Loaded cells (x-major) hold the file's values and all others the field's.
inline std::string WrongCell(const TAcker& Field, std::int32_t Loaded) {
    for (std::int32_t Cell = 0; Cell < CellCount; ++Cell) {
        const TPoint P = CellAt(Cell);
        const std::int32_t Expected = Cell < Loaded ? FileValue(Cell) : FieldValue(Cell);
        if (Field.GetGridSquare(P.X, P.Y) != Expected) {
            return "cell " + std::to_string(P.X) + "," + std::to_string(P.Y) + " holds " +
                   std::to_string(Field.GetGridSquare(P.X, P.Y));
        }
    }
    return {};
}

// Runs Action on a thread of its own and gives up waiting after a few seconds; Unblock is then
// called so that a stuck Action can end.
inline std::string ErrorWithin(const std::function<void()>& Action,
                               const std::function<void()>& Unblock) {
    auto Done = std::async(std::launch::async, [&] { return ErrorOf(Action); });
    if (Done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        Unblock();
        Done.wait();
        return "(blocked)";
    }
    return Done.get();
}

// The field starts prepared for the loading tests; the host saves and loads through the buttons.
struct FieldFiles : ::testing::Test {
    FieldFiles() { PrepareField(Host.Acker); }

    void LoadThroughTheButton(const std::string& Name) {
        Host.OpenNames.push_back(Name);
        Host.Button5Click();
    }
    void SaveThroughTheButton(const std::string& Chosen) {
        Host.SaveNames.push_back(Folder.PathOf(Chosen));
        Host.Button3Click();
    }
    std::string Created(const std::string& Name, const std::string& Reason) const {
        return "Datei \"" + Folder.Shown(Name) + "\" kann nicht erstellt werden. " + Reason;
    }
    std::string Written(const std::string& Name, const std::string& Reason) const {
        return "Datei \"" + Folder.Shown(Name) + "\" kann nicht geschrieben werden. " + Reason;
    }
    static std::string Refused(const std::string& Shown, const std::string& Reason) {
        return "Datei " + Shown + " kann nicht geöffnet werden. " + Reason;
    }

    // A save that fails: its German error, and whether the overwrite question came first.
    struct TFailedSave {
        const char* What;
        std::function<void()> Save;
        std::string Error;
        bool Asked;
    };
    void ExpectFailed(const std::vector<TFailedSave>& Saves) {
        for (const auto& [What, Save, Error, Asked] : Saves) {
            SCOPED_TRACE(What);
            Host.Answers = {true};
            const std::size_t Questions = Host.Questions.size();
            EXPECT_EQ(ErrorOf(Save), Error);
            EXPECT_EQ(Host.Questions.size(), Questions + (Asked ? 1U : 0U));
        }
    }

    // A name that loading refuses: the error of the loader, and of the button, which loads only a
    // file that exists and does nothing for a missing one.
    struct TRefusedLoad {
        const char* What;
        std::string Name;
        std::string Error;
        std::string ButtonError;
    };
    // Loads each name both ways, giving up on one after a few seconds and calling Unblock to let
    // it end; the field stays as it was.
    void ExpectRefused(const std::vector<TRefusedLoad>& Loads,
                       const std::function<void()>& Unblock) {
        for (const auto& [What, Name, Error, ButtonError] : Loads) {
            SCOPED_TRACE(What);
            Host.Acker.SetGridSquare(5, 5, sqObstacle);
            const std::string Before = Host.Picture();
            EXPECT_EQ(ErrorWithin([&, Name = Name] { LoadFieldFile(Host.Acker, Name); }, Unblock),
                      Error);
            EXPECT_EQ(ErrorWithin([&, Name = Name] { LoadThroughTheButton(Name); }, Unblock),
                      ButtonError);
            EXPECT_EQ(Host.Picture(), Before);
        }
    }

    TTempFolder Folder;
    TScriptedHost Host;
};

using FieldFileErrors = FieldFiles;

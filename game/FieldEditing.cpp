/*
 * Toggles and clears obstacles on the board and saves or loads it as a file. The handlers share
 * Acker: those that edit or load repaint afterwards, while saving only reads it.
 */
#include "FieldFiles.h"
#include "GameControl.h"

void TGameControl::ShapesClick(std::int32_t Column, std::int32_t Row) {
    const std::int32_t Code = Acker.GetGridSquare(Column, Row);
    // Squares with any other code stay untouched.
    if (Code == sqObstacle) {
        Acker.SetGridSquare(Column, Row, sqEmpty);
    } else if (Code == sqEmpty) {
        Acker.SetGridSquare(Column, Row, sqObstacle);
    }
    PaintField();
}

void TGameControl::Button4Click() {
    for (std::int32_t x = 0; x < Acker.xCount(); ++x) {
        for (std::int32_t y = 0; y < Acker.yCount(); ++y) {
            if (Acker.GetGridSquare(x, y) == sqObstacle) {
                Acker.SetGridSquare(x, y, sqEmpty);
            }
        }
    }
    PaintField();
}

void TGameControl::Button3Click() {
    const std::optional<std::string> Chosen = AskSaveFileName();
    if (!Chosen) {
        return;
    }
    // Extended before the checks, so the question concerns the name really written: "feld" is
    // checked and saved as "feld.ack".
    const std::string Name = WithAckExtension(*Chosen);
    // A folder of that name is no file to overwrite; saving reports it instead.
    if (NameExists(Name) && !NameIsFolder(Name) &&
        !AskYesNo("Datei existiert bereits. Überschreiben?")) {
        return;
    }
    SaveFieldFile(Acker, Name);
}

void TGameControl::Button5Click() {
    const std::optional<std::string> Chosen = AskOpenFileName();
    if (Chosen && NameExists(*Chosen)) {
        // Throws on failure before any square changes, which also skips the repaint.
        LoadFieldFile(Acker, *Chosen);
    }
    PaintField();
}

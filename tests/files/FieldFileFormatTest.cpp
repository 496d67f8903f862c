// The field-file format: the bytes a field is written as and read from, and the name rule.

#include "FieldFileFixtures.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// Pins both ends of the file: 25 x 25 cells of 4 bytes make 2500 bytes, and cell (24, 24) is
// number 24 * 25 + 24 = 624, at byte 2496, four before the end.
TEST(FieldFileFormat, CornerObstaclesGiveTheKnownBytes) {
    TAcker Field;
    Field.SetxCount(FieldSize);
    Field.SetyCount(FieldSize);
    Field.SetGridSquare(0, 0, sqObstacle);
    Field.SetGridSquare(24, 24, sqObstacle);
    std::ostringstream Out;
    WriteField(Field, Out);
    std::string Expected(FieldFileSize, '\0');
    Expected[0] = '\x03';
    Expected[FieldFileSize - 4] = '\x03';
    EXPECT_EQ(Out.str(), Expected);
}

// The sides differ, 4 by 3, so that swapped axes show up: a cell starts at byte (x * 3 + y) * 4,
// which puts (2, 0) at 24 and (3, 2) at 44.
TEST(FieldFileFormat, CellsAreXMajorLittleEndianAndMarksAreWrittenAsEmpty) {
    TAcker Field;
    Field.SetxCount(4);
    Field.SetyCount(3);
    Field.SetGridSquare(2, 0, sqObstacle);
    Field.SetGridSquare(3, 2, sqObstacle);
    Field.SetGridSquare(0, 1, sqSnake);
    Field.SetGridSquare(1, 0, sqFood);
    Field.SetGridSquare(1, 1, sqHead);
    // 7 is none of the sq codes, so this covers unknown values being written as 0 too.
    Field.SetGridSquare(2, 1, 7);
    std::ostringstream Out;
    WriteField(Field, Out);
    std::string Expected(48, '\0');
    Expected[24] = '\x03';
    Expected[44] = '\x03';
    EXPECT_EQ(Out.str(), Expected);
    EXPECT_EQ(Field.GetGridSquare(1, 0), sqFood) << "writing leaves the field alone";
    EXPECT_EQ(Field.GetGridSquare(2, 1), 7);

    // The snake mark has to go first, or reading would skip this cell and the -1 below would not
    // arrive.
    Field.SetGridSquare(0, 1, sqEmpty);
    std::istringstream In(std::string("\x04\x03\x02\x01"
                                      "\xFF\xFF\xFF\xFF"
                                      "\x03\0\0\0"
                                      "\x05\0\0\0"
                                      "\x05\0\0\0"
                                      "\x06\0\0",
                                      23));
    // The explicit 23 above keeps the zero bytes, at which a plain C string would end: five whole
    // cells and three bytes of a sixth.
    ReadField(Field, In);
    EXPECT_EQ(Field.GetGridSquare(0, 0), 0x01020304);
    EXPECT_EQ(Field.GetGridSquare(0, 1), -1);
    EXPECT_EQ(Field.GetGridSquare(0, 2), sqObstacle);
    EXPECT_EQ(Field.GetGridSquare(1, 0), sqFood) << "marks skip their value";
    EXPECT_EQ(Field.GetGridSquare(1, 1), sqHead);
    // Also shows that skipped marks use up their four bytes; otherwise this cell would have taken
    // a 5.
    EXPECT_EQ(Field.GetGridSquare(1, 2), sqEmpty) << "three bytes are no cell";
    EXPECT_EQ(Field.GetGridSquare(2, 0), sqObstacle) << "past the end, cells keep their value";
}

TEST(FieldFileFormat, NameRule) {
    struct Case {
        const char* Chosen;
        const char* Saved;
    };
    // Only the last extension counts, in any case, and a dot in a folder's name doesn't; a name
    // that already fits keeps its spelling.
    for (const auto& [Chosen, Saved] :
         {Case{"feld", "feld.ack"}, Case{"feld.txt", "feld.txt.ack"}, Case{"Feld.ACK", "Feld.ACK"},
          Case{"/home/a/feld.aCk", "/home/a/feld.aCk"}, Case{"feld.ack.txt", "feld.ack.txt.ack"},
          Case{"feld.acks", "feld.acks.ack"}, Case{"feld.", "feld..ack"},
          Case{"/tmp/dir.d/feld", "/tmp/dir.d/feld.ack"},
          Case{"/tmp/x.ack/feld", "/tmp/x.ack/feld.ack"}, Case{"../feld", "../feld.ack"},
          // A name that ends in a separator names a folder, and is reported as typed.
          Case{"/tmp/neu/", "/tmp/neu/"}}) {
        EXPECT_EQ(WithAckExtension(Chosen), Saved) << Chosen;
    }
}

} // namespace

#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>

// Whether a text that the player reads is German: no English word, as the C library and Windows
// give their messages untranslated, and no letter that German does not write. The words are
// those of their messages that German does not share; "Link", "Name", "System" or "Format" are
// German too.
namespace GermanText {

inline constexpr auto EnglishWords = std::to_array<std::string_view>({
    "a",           "abort",     "about",       "access",    "accessed",    "address",
    "after",       "already",   "another",     "attempted", "available",   "be",
    "because",     "been",      "being",       "broken",    "buffer",      "busy",
    "by",          "call",      "can",         "canceled",  "cannot",      "caused",
    "changed",     "cleaning",  "corrupted",   "could",     "data",        "denied",
    "descriptor",  "device",    "died",        "directory", "disk",        "down",
    "drive",       "due",       "empty",       "enough",    "error",       "exceeded",
    "exists",      "expired",   "failed",      "file",      "files",       "find",
    "for",         "found",     "full",        "function",  "halted",      "has",
    "implemented", "incorrect", "interrupted", "invalid",   "is",          "large",
    "left",        "long",      "many",        "memory",    "message",     "needs",
    "network",     "no",        "not",         "now",       "of",          "on",
    "only",        "open",      "or",          "out",       "owner",       "path",
    "permission",  "permitted", "pipe",        "process",   "progress",    "quota",
    "read",        "refused",   "removed",     "required",  "reset",       "resource",
    "resources",   "seek",      "space",       "specified", "stale",       "such",
    "supported",   "symbolic",  "temporarily", "the",       "there",       "timed",
    "to",          "too",       "unavailable", "unknown",   "unreachable", "used",
    "value",       "write",     "wrong",
});

// The letters beyond ASCII that German writes, in UTF-8, and the marks between its words.
inline constexpr auto GermanLetters =
    std::to_array<std::string_view>({"ä", "ö", "ü", "Ä", "Ö", "Ü", "ß"});
inline constexpr auto GermanMarks = std::to_array<std::string_view>({"„", "“", "‚", "‘", "–"});

// The German letter or mark that Text starts with, or an empty view.
inline std::string_view GermanBeyondAscii(std::string_view Text) {
    for (const auto& Known : {std::span<const std::string_view>(GermanLetters),
                              std::span<const std::string_view>(GermanMarks)}) {
        const auto Found = std::ranges::find_if(
            Known, [Text](std::string_view One) { return Text.starts_with(One); });
        if (Found != Known.end()) {
            return *Found;
        }
    }
    return {};
}

inline bool IsEnglish(std::string Word) {
    std::ranges::transform(Word, Word.begin(),
                           [](unsigned char Letter) { return std::tolower(Letter); });
    return std::ranges::find(EnglishWords, Word) != EnglishWords.end();
}

} // namespace GermanText

// EXPECT_TRUE(IsGerman(Reason)): fails naming the first English word or foreign letter.
inline testing::AssertionResult IsGerman(std::string_view Text) {
    if (Text.empty()) {
        return testing::AssertionFailure() << "an empty text";
    }
    std::string Word;
    const auto EndOfWord = [&Word, Text]() -> testing::AssertionResult {
        if (GermanText::IsEnglish(Word)) {
            return testing::AssertionFailure()
                   << "the English word \"" << Word << "\" in \"" << Text << "\"";
        }
        Word.clear();
        return testing::AssertionSuccess();
    };
    for (std::size_t At = 0; At < Text.size();) {
        const auto Letter = static_cast<unsigned char>(Text[At]);
        if (Letter >= 0x80) {
            const std::string_view German = GermanText::GermanBeyondAscii(Text.substr(At));
            if (German.empty()) {
                return testing::AssertionFailure() << "a letter German does not write at byte "
                                                   << At << " of \"" << Text << "\"";
            }
            if (std::ranges::find(GermanText::GermanLetters, German) !=
                GermanText::GermanLetters.end()) {
                Word += German;
            } else if (testing::AssertionResult Ended = EndOfWord(); !Ended) {
                return Ended;
            }
            At += German.size();
            continue;
        }
        if (std::isalpha(Letter) != 0) {
            Word += static_cast<char>(Letter);
        } else if (testing::AssertionResult Ended = EndOfWord(); !Ended) {
            return Ended;
        }
        ++At;
    }
    return EndOfWord();
}

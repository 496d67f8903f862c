// Writes the game's two sounds as 16-bit mono PCM WAV files into the given folder.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;
// Qt's sound effects on PulseAudio stop a stream about 0.2 s before its sample's end: the
// silence keeps the tone whole. With 0.03 s, no chirp was heard at all. The game counts a meal
// only while it is heard (ui/Sounds.cpp), so the silence costs no meal.
constexpr double TrailingSilence = 0.25;

// Four meals and the crash may sound at once: their peaks add up to 0.85 of full scale, which
// leaves room for a resampler's overshoot.
constexpr double MealPeak = 0.17;
constexpr double CrashPeak = 0.17;

struct Tone {
    double StartHz;
    double EndHz;
    double Seconds;
    bool Square;
    double Peak;
};

std::vector<std::int16_t> Render(const std::vector<Tone>& Tones) {
    std::vector<std::int16_t> Samples;
    double Phase = 0;
    for (const Tone& T : Tones) {
        const int Count = static_cast<int>(T.Seconds * Rate);
        for (int i = 0; i < Count; ++i) {
            const double Progress = static_cast<double>(i) / Count;
            const double Hz = T.StartHz + (T.EndHz - T.StartHz) * Progress;
            Phase += 2 * std::numbers::pi * Hz / Rate;
            const double Wave = T.Square ? (std::sin(Phase) >= 0 ? 1.0 : -1.0) : std::sin(Phase);
            // Short fades at both ends avoid clicks.
            const double Fade = std::min({1.0, i / (0.005 * Rate), (Count - i) / (0.01 * Rate)});
            Samples.push_back(static_cast<std::int16_t>(Wave * Fade * T.Peak * 32767));
        }
    }
    Samples.resize(Samples.size() + static_cast<std::size_t>(TrailingSilence * Rate), 0);
    return Samples;
}

void PutLE(std::ofstream& Out, std::uint32_t Value, int Bytes) {
    for (int i = 0; i < Bytes; ++i) {
        Out.put(static_cast<char>((Value >> (8 * i)) & 0xFF));
    }
}

bool WriteWav(const std::string& FileName, const std::vector<std::int16_t>& Samples) {
    std::ofstream Out(FileName, std::ios::binary);
    const auto DataBytes = static_cast<std::uint32_t>(Samples.size() * 2);
    Out.write("RIFF", 4);
    PutLE(Out, 36 + DataBytes, 4);
    Out.write("WAVEfmt ", 8);
    PutLE(Out, 16, 4);       // size of the format chunk
    PutLE(Out, 1, 2);        // PCM
    PutLE(Out, 1, 2);        // mono
    PutLE(Out, Rate, 4);     // sample rate
    PutLE(Out, Rate * 2, 4); // bytes per second
    PutLE(Out, 2, 2);        // bytes per frame
    PutLE(Out, 16, 2);       // bits per sample
    Out.write("data", 4);
    PutLE(Out, DataBytes, 4);
    for (const std::int16_t S : Samples) {
        PutLE(Out, static_cast<std::uint16_t>(S), 2);
    }
    return static_cast<bool>(Out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: MakeSounds FOLDER\n";
        return 2;
    }
    const std::string Folder = argv[1];
    // A bright rising chirp for eating, a low falling buzz for the crash.
    const bool Ok =
        WriteWav(Folder + "/EatIt.wav",
                 Render({{660, 880, 0.06, false, MealPeak}, {880, 1320, 0.08, false, MealPeak}})) &&
        WriteWav(Folder + "/HitWall.wav", Render({{220, 90, 0.35, true, CrashPeak}}));
    if (!Ok) {
        std::cerr << "MakeSounds: cannot write into " << Folder << '\n';
        return 1;
    }
    return 0;
}

// The oracle of the end-to-end sound test, worked out here from the signals
// themselves:
//   kavoz_audio_check micin FILE    writes ten seconds of a 1 kHz tone at
//                                   16000 Hz (16-bit little-endian) for the
//                                   microphone
//   kavoz_audio_check verify FILE   reads the recorded output and checks it:
//                                   loud, 440 Hz dominant in at least two
//                                   100 ms stretches, 1 kHz in at least two
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double RATE = 16000.0;

int write_micin(const char *path)
{
    FILE *f = fopen(path, "wb");
    if (!f) return 1;
    uint8_t period[32];
    for (int i = 0; i < 16; i++) {
        const int16_t v = (int16_t)std::floor(10000 * std::sin(2 * M_PI * i / 16));
        period[2 * i] = (uint8_t)(v & 0xff);
        period[2 * i + 1] = (uint8_t)((uint16_t)v >> 8);
    }
    bool ok = true;
    for (int k = 0; k < 10000 && ok; k++) ok = fwrite(period, 1, sizeof period, f) == sizeof period;
    return fclose(f) == 0 && ok ? 0 : 1;
}

// Power of `hz` in s[from, from + n) (Goertzel).
double power(const std::vector<double> &s, size_t from, size_t n, double hz)
{
    const double c = 2 * std::cos(2 * M_PI * hz / RATE);
    double a = 0, b = 0;
    for (size_t i = from; i < from + n; i++) {
        const double next = s[i] + c * a - b;
        b = a;
        a = next;
    }
    return a * a + b * b - c * a * b;
}

int verify(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        printf("no recording %s\n", path);
        return 1;
    }
    std::vector<double> s;
    uint8_t two[2];
    while (fread(two, 1, 2, f) == 2) s.push_back((int16_t)(two[0] | two[1] << 8));
    fclose(f);
    if (s.size() < 16000) {
        printf("only %zu samples\n", s.size());
        return 1;
    }
    double sum = 0;
    for (double v : s) sum += v * v;
    const double rms = std::sqrt(sum / s.size());
    // Per 100 ms stretch, the dominant frequency from 100 to 2000 Hz in 10 Hz steps.
    const size_t W = 1600;
    std::map<int, int> seen;
    for (size_t w = 0; w + W <= s.size(); w += W) {
        double best = -1;
        int best_hz = 0;
        for (int hz = 100; hz <= 2000; hz += 10) {
            const double p = power(s, w, W, hz);
            if (p > best) best = p, best_hz = hz;
        }
        seen[best_hz]++;
    }
    std::string list;
    for (const auto &e : seen)
        list += (list.empty() ? "" : ", ") + std::to_string(e.first) + "Hz x" + std::to_string(e.second);
    printf("rms %.0f, dominant: %s\n", rms, list.c_str());
    if (rms < 1000) {
        printf("recording is (nearly) silent\n");
        return 1;
    }
    if (seen[440] < 2) {
        printf("no 440 Hz stretch (sound effect)\n");
        return 1;
    }
    if (seen[1000] < 2) {
        printf("no 1 kHz stretch (wave)\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "micin") == 0) return write_micin(argv[2]);
    if (argc == 3 && strcmp(argv[1], "verify") == 0) return verify(argv[2]);
    fprintf(stderr, "usage: %s micin|verify FILE\n", argv[0]);
    return 2;
}

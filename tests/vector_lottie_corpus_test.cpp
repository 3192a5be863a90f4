// Real-world Lottie animations: those that ship in the examples and test
// folder of the Lottie library's own sources (Debian's source package
// rlottie, fetched with apt into the build tree before the tests run; the
// test is skipped when it could not be fetched), among them the library's
// known reproducers of hangs and crashes. Each loads or is refused with a
// reason; each loaded one draws its first, middle and last frame at
// 240x240 or fails with the reason of its WARN line; the engine goes on
// drawing after each failure; the ordinary animations (all but the
// library's reproducers) load and draw.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/corpus_files.h"
#include "support/render_outcome.h"
#include "vector/tvg.h"

namespace {

using repro::Outcome;

// The library's reproducers of its own faults (crashes, hangs, type
// confusions) sit in its test folder; everything else is an ordinary animation.
bool reproducer(const std::string &path) { return path.find("/resource/test/repro_") != std::string::npos; }

TEST(LottieCorpus, RlottieExamplesLoadDrawOrFailAlone)
{
    std::string root = corpus::fetched(KAVOZ_TEST_CORPUS, "rlottie-files");
    if (root.empty()) GTEST_SKIP() << "the Debian source package rlottie could not be fetched";
    std::vector<std::string> files;
    corpus::files(root, ".json", &files);
    ASSERT_GT(files.size(), 50u);

    tvg_engine_init(2);
    size_t accepted = 0, drawn = 0, ordinary = 0;
    std::map<std::string, int> refused, failed;
    double slowest = 0;
    std::string slowest_file;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        Outcome o = repro::loadAndDraw(corpus::read_file(path), "lottie+json", 240);
        std::string name = path.substr(root.size() + 1);
        printf("%-64s %s%s%s (%d frames, slowest %.0f ms)\n", name.c_str(), repro::kindName(o.kind),
               o.reason.empty() ? "" : ": ", o.reason.c_str(), o.frames, o.slowest_ms);
        ordinary += !reproducer(path);
        if (o.kind == Outcome::Refused) {
            ++refused[o.reason];
            EXPECT_FALSE(o.reason.empty());
            EXPECT_TRUE(reproducer(path)) << "an ordinary animation refused: " << o.reason;
            continue;
        }
        ++accepted;
        if (o.kind == Outcome::Failed) {
            ++failed[o.reason];
            EXPECT_TRUE(o.reason == "took too long to draw" || o.reason == "ran out of memory" ||
                        o.reason == "the renderer failed")
                << o.reason;
            EXPECT_TRUE(reproducer(path)) << "an ordinary animation failed: " << o.reason;
            // The engine goes on: the next document draws.
            EXPECT_EQ(repro::drawGood(), 0xff0000ffu);
            continue;
        }
        ++drawn;
        EXPECT_EQ(o.frames, 3);
        if (o.slowest_ms > slowest) slowest = o.slowest_ms, slowest_file = name;
    }
    tvg_engine_term();
    printf(
        "rlottie's animations: %zu files (%zu ordinary), %zu accepted, %zu drawn (the slowest frame drawn %.0f ms: %s)\n",
        files.size(), ordinary, accepted, drawn, slowest, slowest_file.c_str());
    for (const auto &r : refused) printf("  refused (%d): %s\n", r.second, r.first.c_str());
    for (const auto &f : failed) printf("  failed (%d): %s\n", f.second, f.first.c_str());
    RecordProperty("files", (int)files.size());
    RecordProperty("accepted", (int)accepted);
    RecordProperty("drawn", (int)drawn);
}

} // namespace

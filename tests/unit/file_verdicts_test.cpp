/*
 * Tests FileVerdicts, which stores a file's identity together with the keyword records found in
 * it, and answers later lookups from that store. Keep takes an identity, the current time in
 * nanoseconds and a list of record pointers. Find returns true only for an identity equal in each
 * of the seven fields that Settled sets, and then fills in those same pointers. The cases check
 * three things: one changed field breaks the match, files whose times are close to the scan time
 * are never stored, and a store made with a capacity stays within it.
 */
#include "core/file_verdicts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestoval {
namespace {

// A fixed clock value, so every age below is exact; kSecond is one second in the same unit.
constexpr int64_t kNow = 1'800'000'000'000'000'000;  // ns
constexpr int64_t kSecond = 1'000'000'000;

// A settled identity: mtime and ctime are about an hour before kNow, far older than the 3 seconds
// that YoungFilesAreNotKept already treats as old enough.
FileIdentity Settled() {
    FileIdentity id;
    id.device = 2049;
    id.inode = 131077;
    id.size = 1 << 20;
    id.mtime_ns = kNow - 3600 * kSecond;
    id.ctime_ns = kNow - 3600 * kSecond + 17;
    id.start = 0;
    id.length = 1 << 20;
    return id;
}

TEST(FileVerdicts, FoundOnlyForTheSameFileAndPart) {
    const std::string rec = "recme";
    FileVerdicts verdicts;
    // Records go in as pointers, and the check below compares pointer values, so rec must outlive
    // verdicts.
    verdicts.Keep(Settled(), kNow, {&rec});
    std::vector<const std::string*> recorded;
    ASSERT_TRUE(verdicts.Find(Settled(), recorded));
    EXPECT_EQ(recorded, std::vector<const std::string*>{&rec}) << "its records are recorded again";

    // Any write or attribute change moves ctime; a replaced file has another inode.
    const struct {
        const char* changed;
        void (*change)(FileIdentity&);
    } cases[] = {
        {"device", [](FileIdentity& id) { ++id.device; }},
        {"inode", [](FileIdentity& id) { ++id.inode; }},
        {"size", [](FileIdentity& id) { --id.size; }},
        {"mtime", [](FileIdentity& id) { id.mtime_ns += 1; }},
        {"ctime", [](FileIdentity& id) { id.ctime_ns += 1; }},
        {"start of the part", [](FileIdentity& id) { id.start = 100; }},
        {"length of the part", [](FileIdentity& id) { id.length = 500; }},
    };
    // Each case starts from an identical identity and changes exactly one field; that single
    // difference must make Find fail.
    for (const auto& c : cases) {
        FileIdentity id = Settled();
        c.change(id);
        EXPECT_FALSE(verdicts.Find(id, recorded)) << c.changed;
    }
}

// Two writes within one tick of the file system's clock can leave the same
// times: a file is kept only once its times are older than that could be.
TEST(FileVerdicts, YoungFilesAreNotKept) {
    const struct {
        const char* name;
        int64_t mtime_age;
        int64_t ctime_age;
        bool kept;
    } cases[] = {
        {"settled", 3 * kSecond, 3 * kSecond, true},
        {"just settled", FileVerdicts::kSettle, FileVerdicts::kSettle, true},
        {"changed during the scan", -1, -1, false},
        {"written a moment ago", kSecond, kSecond, false},
        {"attributes changed a moment ago", 3600 * kSecond, kSecond, false},
        {"mtime set into the future", -3600 * kSecond, 3600 * kSecond, false},
    };
    for (const auto& c : cases) {
        // A fresh store for each case, so an entry kept by an earlier case cannot answer this
        // Find.
        FileVerdicts verdicts;
        FileIdentity id = Settled();
        // Ages count back from kNow, so a negative age lies after the scan time: -1 gives kNow + 1
        // ns. The future case is refused even though its ctime is an hour old.
        id.mtime_ns = kNow - c.mtime_age;
        id.ctime_ns = kNow - c.ctime_age;
        verdicts.Keep(id, kNow, {});
        std::vector<const std::string*> recorded;
        EXPECT_EQ(verdicts.Find(id, recorded), c.kept) << c.name;
    }
}

TEST(FileVerdicts, StaysBoundedAndKeepsTheNewest) {
    // Capacity 64 against 10000 distinct inodes; each entry must be found right after it is kept,
    // yet at most 64 survive overall.
    FileVerdicts verdicts(64);
    std::vector<const std::string*> recorded;
    for (uint64_t n = 0; n < 10000; ++n) {
        FileIdentity id = Settled();
        id.inode = n;
        verdicts.Keep(id, kNow, {});
        ASSERT_TRUE(verdicts.Find(id, recorded)) << n;
    }
    size_t still = 0;
    for (uint64_t n = 0; n < 10000; ++n) {
        FileIdentity id = Settled();
        id.inode = n;
        still += verdicts.Find(id, recorded) ? 1 : 0;
    }
    EXPECT_LE(still, 64u);
}

}  // namespace
}  // namespace kestoval

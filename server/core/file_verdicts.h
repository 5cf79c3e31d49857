// Check mode's verdicts on files sent whole. A static page is asked for far
// more often than it changes, and scanning a large one costs more than
// sending it, so a file found free of block keywords is not read again while
// it stays the same file: same device, inode, size and change time (ctime,
// which every write and every attribute change moves and no caller can set
// back). A file whose times are younger than kSettle is not kept: two writes
// within one tick of the file system's clock could leave equal times.
//
// One store per process, shared by its threads; bounded, a full shard starts
// over. Keep and Find never throw (a failed allocation keeps nothing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestoval {

// A file as stat shows it, and the part of it a response sends.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    int64_t start = 0;   // the response's first byte in the file
    int64_t length = 0;  // and its length

    bool operator==(const FileIdentity& o) const noexcept {
        return device == o.device && inode == o.inode && size == o.size && mtime_ns == o.mtime_ns &&
               ctime_ns == o.ctime_ns && start == o.start && length == o.length;
    }
};

class FileVerdicts {
public:
    static constexpr int64_t kSettle = 2'000'000'000;  // ns

    explicit FileVerdicts(size_t capacity = 4096);
    ~FileVerdicts();
    FileVerdicts(const FileVerdicts&) = delete;
    FileVerdicts& operator=(const FileVerdicts&) = delete;

    // True when the file's part was found clean; recorded then receives the
    // record keywords its scan found (pointers into the process's lists).
    bool Find(const FileIdentity& id, std::vector<const std::string*>& recorded) const noexcept;

    // Keeps a clean verdict; now_ns (wall clock, as file times are) is when
    // the scan began, so a write during the scan leaves the file too young.
    void Keep(const FileIdentity& id, int64_t now_ns, const std::vector<const std::string*>& recorded) noexcept;

private:
    struct Hash {
        size_t operator()(const FileIdentity& id) const noexcept;
    };
    struct Shard {
        mutable std::mutex lock;
        std::unordered_map<FileIdentity, std::vector<const std::string*>, Hash> kept;
    };
    static constexpr size_t kShards = 16;

    Shard& ShardOf(const FileIdentity& id) const noexcept;

    size_t per_shard_;
    std::unique_ptr<std::array<Shard, kShards>> shards_;
};

}  // namespace kestoval

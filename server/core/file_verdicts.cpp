/*
 * Keeps clean scan verdicts keyed by a file's stat fields and byte range, spread over 16
 * mutex-guarded shards so threads working on different files rarely share a lock. Keep stores a
 * verdict with the record keywords its scan found. Find hands those keywords back only while every
 * field still matches. A full shard is emptied before a new key goes in.
 */
#include "core/file_verdicts.h"

#include <algorithm>
#include <new>

namespace kestoval {

FileVerdicts::FileVerdicts(size_t capacity)
    : per_shard_(std::max<size_t>(1, capacity / kShards)), shards_(std::make_unique<std::array<Shard, kShards>>()) {}

FileVerdicts::~FileVerdicts() = default;

size_t FileVerdicts::Hash::operator()(const FileIdentity& id) const noexcept {
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (uint64_t v : {id.device, id.inode, static_cast<uint64_t>(id.size), static_cast<uint64_t>(id.mtime_ns),
                       static_cast<uint64_t>(id.ctime_ns), static_cast<uint64_t>(id.start),
                       static_cast<uint64_t>(id.length)}) {
        h = (h ^ v) * 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
    }
    return static_cast<size_t>(h);
}

FileVerdicts::Shard& FileVerdicts::ShardOf(const FileIdentity& id) const noexcept {
    // Bits 7 to 10 of the hash pick the shard; the map inside the shard hashes the same value
    // again.
    return (*shards_)[(Hash{}(id) >> 7) % kShards];
}

bool FileVerdicts::Find(const FileIdentity& id, std::vector<const std::string*>& recorded) const noexcept {
    Shard& shard = ShardOf(id);
    std::lock_guard<std::mutex> hold(shard.lock);
    auto it = shard.kept.find(id);
    if (it == shard.kept.end()) return false;
    try {
        recorded = it->second;
    } catch (const std::bad_alloc&) {
        return false;  // scanned again, which records them
    }
    return true;
}

void FileVerdicts::Keep(const FileIdentity& id, int64_t now_ns,
                        const std::vector<const std::string*>& recorded) noexcept {
    // The younger of mtime and ctime must be at least kSettle before the scan began. With now at
    // 100 s, a file changed at 99 s is skipped because 99 > 98.
    if (std::max(id.mtime_ns, id.ctime_ns) > now_ns - kSettle) return;
    Shard& shard = ShardOf(id);
    std::lock_guard<std::mutex> hold(shard.lock);
    try {
        // A full shard is cleared only for a new key; updating a key that is already stored never
        // clears anything.
        if (shard.kept.size() >= per_shard_ && shard.kept.find(id) == shard.kept.end()) shard.kept.clear();
        shard.kept.insert_or_assign(id, recorded);
    } catch (const std::bad_alloc&) {
        // If the insert fails, erasing the key leaves no earlier verdict standing for it.
        shard.kept.erase(id);
    }
}

}  // namespace kestoval

#pragma once
// The hive file on disk, shared by every Registry object of the process.
// Reads come from a parsed copy that is loaded again only when the file has
// changed (modification and change time to the nanosecond, size, inode).
// Writes take an advisory lock on "<hive>.lock", read the file afresh under
// it, apply one change and replace the file atomically, so that writers in
// several processes lose nothing. A damaged file is never written. A writer
// waits for the lock at most $OSTREL_REGISTRY_LOCK_TIMEOUT seconds (10 by
// default) and then fails naming the process that holds it.
#include "core/HiveTree.h"

#include <functional>
#include <memory>
#include <string>

struct HiveSnapshot {
    std::shared_ptr<const HiveTree> tree; // never null; empty for a missing or damaged file
    bool damaged = false;
    std::string error; // names the file and the line when damaged
};

class HiveStore {
public:
    // $OSTREL_REGISTRY, else <user config folder>/ostrel/registry.reg.
    static std::string location();

    // The current contents. The first load that finds the file damaged
    // reports it once through platform::report.
    static std::shared_ptr<const HiveSnapshot> read(const std::string& path);

    enum class WriteResult {
        Written,
        Rejected, // the change declined (e.g. the key does not exist); file untouched
        Damaged,  // the file on disk is damaged; file untouched
        Failed,   // the file could not be read or written; file untouched
    };
    // Returns false (with a reason) to leave the file as it is.
    using Change = std::function<bool(HiveTree& tree, std::string& why)>;

    // Runs `change` on the current contents under the lock and writes the
    // result. `createFolder` makes the hive's folder when missing (set-up only).
    static WriteResult update(const std::string& path, const Change& change, std::string& error,
                              bool createFolder = false);

    // Reads a file of the hive format with the hive's checks (a regular file,
    // at most hiveMaxFileBytes); false with a message naming the file.
    static bool readFile(const std::string& path, std::string& bytes, std::string& error);
    // Writes `text` as `path` the way the hive is written (temporary file,
    // flushed, renamed over it); false with a message.
    static bool saveFile(const std::string& path, const std::string& text, std::string& error);

    // Drops every cached copy (tests).
    static void forgetAll();
};

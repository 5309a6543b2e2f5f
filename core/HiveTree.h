#pragma once
// The configuration store in memory: keys in file order with a case-blind
// index, merging of import files and export of a subtree as file text.
// A key exists when it has its own [section] or when a key below it does
// (regedit creates the parents of every key it imports).
#include "core/HiveFile.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class HiveTree {
public:
    HiveTree() = default;

    // Builds the tree a file describes; false with the fault when it is damaged.
    static bool fromText(std::string_view bytes, HiveTree& out, HiveParseError& error);

    // Applies a document as regedit imports it: keys are created, "[-KEY]"
    // deletes a key with everything below it, "Name"=- deletes a value.
    void merge(const HiveDocument& doc);
    void merge(HiveDocument&& doc);

    bool keyExists(std::string_view path) const;
    // The key's own section; nullptr for a missing key or one that exists only
    // through the keys below it.
    const HiveKey* findKey(std::string_view path) const;
    HiveKey* findKey(std::string_view path);
    // Gives an existing key a section of its own (placed before the first key
    // below it) so that values can be set in it; nullptr when it does not exist.
    HiveKey* materialiseKey(std::string_view path);
    // The key's section, created at the end when it has none (the order of a
    // file's sections is kept).
    HiveKey& ensureKey(std::string_view path);
    bool removeKey(std::string_view path);

    // Names of the keys directly below `path`, in order of appearance.
    std::vector<std::string> subkeyNames(std::string_view path) const;

    const std::vector<HiveKey>& keys() const { return keys_; }

    // The whole store as file text.
    std::string serialise() const;
    // The key and everything below it as file text (header included).
    std::string exportSubtree(std::string_view path) const;

private:
    void rebuildIndex();
    void indexKey(std::size_t position);
    static bool isBelow(std::string_view path, std::string_view ancestor);

    std::vector<HiveKey> keys_;
    std::unordered_map<std::string, std::size_t> index_; // lower-case path -> position
    std::unordered_set<std::string> ancestors_;          // lower-case paths of every parent
};

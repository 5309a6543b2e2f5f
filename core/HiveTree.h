#pragma once
// The configuration store in memory: keys in file order with a case-blind
// index, merging of import files and export of a subtree as file text.
// A key exists when it has its own [section] or when a key below it does
// (regedit creates the parents of every key it imports).
#include "core/HiveFile.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What a merge did: sections created and deleted (a deleted key counts with
// everything below it), values added or changed, values deleted.
struct HiveMergeSummary {
    std::size_t keysCreated = 0;
    std::size_t keysDeleted = 0;
    std::size_t valuesSet = 0;
    std::size_t valuesDeleted = 0;
};

class HiveTree {
public:
    HiveTree();
    ~HiveTree();
    HiveTree(const HiveTree& other);
    HiveTree& operator=(const HiveTree& other);
    HiveTree(HiveTree&& other) noexcept;
    HiveTree& operator=(HiveTree&& other) noexcept;

    // Builds the tree a file describes; false with the fault when it is damaged.
    static bool fromText(std::string_view bytes, HiveTree& out, HiveParseError& error);

    // Applies a document as regedit imports it: keys are created, "[-KEY]"
    // deletes a key with everything below it, "Name"=- deletes a value.
    // Time is linear in the size of the tree and the document.
    HiveMergeSummary merge(const HiveDocument& doc);
    HiveMergeSummary merge(HiveDocument&& doc);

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
    // The index: one node per name of a key path (lower case), so its size is
    // linear in the length of the paths, however deep they are. A node exists
    // while a section is at it or below it.
    struct Node {
        std::unordered_map<std::string, std::unique_ptr<Node>> children;
        std::size_t section = npos; // position in keys_ of the key's own section
    };
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    void rebuildIndex();
    void indexKey(std::size_t position);
    const Node* findNode(std::string_view path) const;
    // Unlinks the key and everything below it from the index, marking their
    // sections in `dead`; the number of sections so marked.
    std::size_t unlinkKey(std::string_view path, std::vector<char>& dead);
    void dropDead(const std::vector<char>& dead);
    static void mergeValues(HiveKey& key, std::vector<HiveValue>&& values, HiveMergeSummary& summary);
    static bool isBelow(std::string_view path, std::string_view ancestor);

    std::vector<HiveKey> keys_;
    std::unique_ptr<Node> root_;
};

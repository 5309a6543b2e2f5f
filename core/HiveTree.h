#pragma once
// The configuration store in memory: keys in file order with a case-blind
// index, merging of import files and export of a subtree as file text.
// A key exists when it has its own [section] or when a key below it does
// (regedit creates the parents of every key it imports).
#include "core/HiveFile.h"

#include <cstdint>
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

    // The whole store as file text: lines read from a file (comments, blank
    // lines, values not changed since) come out as they were read.
    std::string serialise() const;
    // The key and everything below it as file text (header included).
    std::string exportSubtree(std::string_view path) const;

private:
    // The index: one small node per name of a key path, found through one hash
    // table keyed by (parent node, name), so its size is linear in the length
    // of the paths however deep they are. A node's name is not copied: it
    // points into the path of a key that spells it. A node exists while a
    // section is at it or below it.
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    struct Node {
        std::uint32_t parent = none;
        std::uint32_t key = 0; // keys_[key].path holds the name
        std::uint32_t nameOffset = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t section = none; // position in keys_ of the key's own section
        std::uint32_t firstChild = none;
        std::uint32_t nextSibling = none;
        std::uint32_t previousSibling = none;
    };

    void rebuildIndex();
    void indexKey(std::size_t position);
    std::uint32_t findNode(std::string_view path) const;
    std::uint32_t findChild(std::uint32_t parent, std::string_view name) const;
    void detachNode(std::uint32_t node);
    // Unlinks the key and everything below it from the index, marking their
    // sections in `dead`; the number of sections so marked.
    std::size_t unlinkKey(std::string_view path, std::vector<char>& dead);
    void dropDead(const std::vector<char>& dead);
    HiveKey& ensureKeyTaking(std::string&& path); // ensureKey that may take the string
    static void mergeValues(HiveKey& key, std::vector<HiveValue>&& values, HiveMergeSummary& summary);
    static bool isBelow(std::string_view path, std::string_view ancestor);
    static std::uint64_t childHash(std::uint32_t parent, std::string_view name);

    std::vector<HiveKey> keys_;
    std::string trailing_;      // comment and blank lines after the last value, each with its CRLF
    bool trailingRead_ = false; // the file's own end, instead of the usual blank line
    std::vector<Node> nodes_;   // nodes_[0] stands for the top, above the first names
    std::unordered_multimap<std::uint64_t, std::uint32_t> children_;
};

#include "core/HiveTree.h"

#include <utility>

namespace {

// Calls `each(name)` for every name of a backslash-separated key path.
template <typename Each> bool forEachName(std::string_view path, Each each) {
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('\\', start);
        std::string_view name = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!each(name)) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

} // namespace

HiveTree::HiveTree() : root_(std::make_unique<Node>()) {}
HiveTree::~HiveTree() = default;

HiveTree::HiveTree(const HiveTree& other) : keys_(other.keys_), root_(std::make_unique<Node>()) {
    rebuildIndex();
}

HiveTree& HiveTree::operator=(const HiveTree& other) {
    if (this != &other) {
        keys_ = other.keys_;
        rebuildIndex();
    }
    return *this;
}

HiveTree::HiveTree(HiveTree&& other) noexcept
    : keys_(std::move(other.keys_)), root_(std::exchange(other.root_, std::make_unique<Node>())) {
    other.keys_.clear();
}

HiveTree& HiveTree::operator=(HiveTree&& other) noexcept {
    if (this != &other) {
        keys_ = std::move(other.keys_);
        other.keys_.clear();
        root_ = std::exchange(other.root_, std::make_unique<Node>());
    }
    return *this;
}

bool HiveTree::fromText(std::string_view bytes, HiveTree& out, HiveParseError& error) {
    HiveDocument doc;
    if (!parseHiveText(bytes, doc, error)) {
        return false;
    }
    out = HiveTree();
    out.keys_.reserve(doc.sections.size());
    out.merge(std::move(doc));
    return true;
}

HiveMergeSummary HiveTree::merge(const HiveDocument& doc) {
    HiveDocument copy = doc;
    return merge(std::move(copy));
}

HiveMergeSummary HiveTree::merge(HiveDocument&& doc) {
    HiveMergeSummary summary;
    // Deleted sections are only marked here and dropped once at the end, so
    // that many deletions cost one pass over the tree, not one each.
    std::vector<char> dead;
    for (HiveKey& section : doc.sections) {
        if (section.remove) {
            summary.keysDeleted += unlinkKey(section.path, dead);
            continue;
        }
        std::size_t before = keys_.size();
        HiveKey& key = ensureKey(section.path);
        summary.keysCreated += keys_.size() - before;
        mergeValues(key, std::move(section.values), summary);
    }
    if (summary.keysDeleted != 0) {
        dropDead(dead);
    }
    return summary;
}

void HiveTree::mergeValues(HiveKey& key, std::vector<HiveValue>&& values, HiveMergeSummary& summary) {
    if (key.values.empty()) {
        // Names within a section are already unique: take them as they are.
        std::erase_if(values, [](const HiveValue& v) { return v.remove; });
        summary.valuesSet += values.size();
        key.values = std::move(values);
        return;
    }
    // A name map, so that a big section merged into a big key is not a scan per value.
    std::unordered_map<std::string, std::size_t> byName;
    byName.reserve(key.values.size());
    for (std::size_t i = 0; i < key.values.size(); ++i) {
        byName.emplace(hiveLowerCase(key.values[i].name), i);
    }
    std::vector<char> removed(key.values.size(), 0);
    bool anyRemoved = false;
    for (HiveValue& value : values) {
        std::string lower = hiveLowerCase(value.name);
        auto it = byName.find(lower);
        bool present = it != byName.end() && !removed[it->second];
        if (value.remove) {
            if (present) {
                removed[it->second] = 1;
                anyRemoved = true;
                ++summary.valuesDeleted;
            }
            continue;
        }
        if (it == byName.end()) {
            byName.emplace(std::move(lower), key.values.size());
            key.values.push_back(std::move(value));
            removed.push_back(0);
            ++summary.valuesSet;
            continue;
        }
        HiveValue& slot = key.values[it->second];
        value.name = slot.name;
        if (!present || !(slot == value)) {
            ++summary.valuesSet;
        }
        std::string spelling = std::move(slot.name);
        slot = std::move(value);
        slot.name = std::move(spelling);
        removed[it->second] = 0;
    }
    if (anyRemoved) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < key.values.size(); ++i) {
            if (!removed[i]) {
                if (out != i) {
                    key.values[out] = std::move(key.values[i]);
                }
                ++out;
            }
        }
        key.values.resize(out);
    }
}

const HiveTree::Node* HiveTree::findNode(std::string_view path) const {
    const Node* node = root_.get();
    std::string lower;
    forEachName(path, [&](std::string_view name) {
        lower = hiveLowerCase(name);
        auto it = node->children.find(lower);
        node = it == node->children.end() ? nullptr : it->second.get();
        return node != nullptr;
    });
    return node == root_.get() ? nullptr : node;
}

bool HiveTree::keyExists(std::string_view path) const {
    return findNode(path) != nullptr;
}

const HiveKey* HiveTree::findKey(std::string_view path) const {
    const Node* node = findNode(path);
    return node == nullptr || node->section == npos ? nullptr : &keys_[node->section];
}

HiveKey* HiveTree::findKey(std::string_view path) {
    const Node* node = findNode(path);
    return node == nullptr || node->section == npos ? nullptr : &keys_[node->section];
}

HiveKey* HiveTree::materialiseKey(std::string_view path) {
    if (HiveKey* key = findKey(path)) {
        return key;
    }
    if (!keyExists(path)) {
        return nullptr;
    }
    std::size_t position = 0;
    while (position < keys_.size() && !isBelow(keys_[position].path, path)) {
        ++position;
    }
    HiveKey key;
    key.path = std::string(path);
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(position), std::move(key));
    rebuildIndex();
    return &keys_[position];
}

HiveKey& HiveTree::ensureKey(std::string_view path) {
    // A section read from a file keeps its place in the file, also when a key
    // below it came first.
    if (HiveKey* key = findKey(path)) {
        return *key;
    }
    HiveKey key;
    key.path = std::string(path);
    keys_.push_back(std::move(key));
    indexKey(keys_.size() - 1);
    return keys_.back();
}

bool HiveTree::removeKey(std::string_view path) {
    std::vector<char> dead;
    if (unlinkKey(path, dead) == 0) {
        return false;
    }
    dropDead(dead);
    return true;
}

std::size_t HiveTree::unlinkKey(std::string_view path, std::vector<char>& dead) {
    // The chain of nodes from the root to the key, to prune emptied parents.
    std::vector<std::pair<Node*, std::string>> chain;
    Node* node = root_.get();
    bool found = forEachName(path, [&](std::string_view name) {
        std::string lower = hiveLowerCase(name);
        auto it = node->children.find(lower);
        if (it == node->children.end()) {
            return false;
        }
        chain.emplace_back(node, std::move(lower));
        node = it->second.get();
        return true;
    });
    if (!found) {
        return 0;
    }
    dead.resize(keys_.size(), 0);
    std::size_t count = 0;
    std::vector<const Node*> pending{node};
    while (!pending.empty()) {
        const Node* n = pending.back();
        pending.pop_back();
        if (n->section != npos) {
            dead[n->section] = 1;
            ++count;
        }
        for (const auto& [name, child] : n->children) {
            pending.push_back(child.get());
        }
    }
    // Drop the key's node, then every parent left with no section and nothing below.
    chain.back().first->children.erase(chain.back().second);
    for (std::size_t k = chain.size() - 1; k-- > 0;) {
        auto it = chain[k].first->children.find(chain[k].second);
        if (it->second->section != npos || !it->second->children.empty()) {
            break;
        }
        chain[k].first->children.erase(it);
    }
    return count;
}

void HiveTree::dropDead(const std::vector<char>& dead) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (i < dead.size() && dead[i]) {
            continue;
        }
        if (out != i) {
            keys_[out] = std::move(keys_[i]);
        }
        ++out;
    }
    keys_.resize(out);
    rebuildIndex();
}

std::vector<std::string> HiveTree::subkeyNames(std::string_view path) const {
    std::vector<std::string> names;
    const Node* node = findNode(path);
    if (node == nullptr) {
        return names;
    }
    std::unordered_map<std::string, char> seen;
    for (const HiveKey& key : keys_) {
        if (!isBelow(key.path, path)) {
            continue;
        }
        std::string_view rest = std::string_view(key.path).substr(path.size() + 1);
        std::string_view name = rest.substr(0, rest.find('\\'));
        if (seen.emplace(hiveLowerCase(name), 0).second) {
            names.emplace_back(name);
            if (names.size() == node->children.size()) {
                break; // every child named: the rest cannot add one
            }
        }
    }
    return names;
}

std::string HiveTree::serialise() const {
    std::string out = hiveFileHeader();
    for (const HiveKey& key : keys_) {
        out += serialiseHiveKey(key);
    }
    return out + hiveFileFooter();
}

std::string HiveTree::exportSubtree(std::string_view path) const {
    std::string out = hiveFileHeader();
    for (const HiveKey& key : keys_) {
        if (hiveNamesEqual(key.path, path) || isBelow(key.path, path)) {
            out += serialiseHiveKey(key);
        }
    }
    return out + hiveFileFooter();
}

void HiveTree::rebuildIndex() {
    root_ = std::make_unique<Node>();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        indexKey(i);
    }
}

void HiveTree::indexKey(std::size_t position) {
    Node* node = root_.get();
    forEachName(keys_[position].path, [&](std::string_view name) {
        std::unique_ptr<Node>& child = node->children[hiveLowerCase(name)];
        if (!child) {
            child = std::make_unique<Node>();
        }
        node = child.get();
        return true;
    });
    if (node->section == npos) {
        node->section = position;
    }
}

bool HiveTree::isBelow(std::string_view path, std::string_view ancestor) {
    return path.size() > ancestor.size() + 1 && path[ancestor.size()] == '\\' &&
           hiveNamesEqual(path.substr(0, ancestor.size()), ancestor);
}

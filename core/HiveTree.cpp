#include "core/HiveTree.h"

#include <utility>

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

void HiveTree::merge(const HiveDocument& doc) {
    HiveDocument copy = doc;
    merge(std::move(copy));
}

void HiveTree::merge(HiveDocument&& doc) {
    for (HiveKey& section : doc.sections) {
        if (section.remove) {
            removeKey(section.path);
            continue;
        }
        HiveKey& key = ensureKey(section.path);
        if (key.values.empty() && !section.values.empty()) {
            // Names within a section are already unique: take them as they are.
            std::erase_if(section.values, [](const HiveValue& v) { return v.remove; });
            key.values = std::move(section.values);
            continue;
        }
        for (HiveValue& value : section.values) {
            if (value.remove) {
                key.removeValue(value.name);
            } else {
                key.setValue(std::move(value));
            }
        }
    }
}

bool HiveTree::keyExists(std::string_view path) const {
    std::string lower = hiveLowerCase(path);
    return index_.count(lower) != 0 || ancestors_.count(lower) != 0;
}

const HiveKey* HiveTree::findKey(std::string_view path) const {
    auto it = index_.find(hiveLowerCase(path));
    return it == index_.end() ? nullptr : &keys_[it->second];
}

HiveKey* HiveTree::findKey(std::string_view path) {
    auto it = index_.find(hiveLowerCase(path));
    return it == index_.end() ? nullptr : &keys_[it->second];
}

HiveKey* HiveTree::materialiseKey(std::string_view path) {
    if (HiveKey* key = findKey(path)) {
        return key;
    }
    if (ancestors_.count(hiveLowerCase(path)) == 0) {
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
    std::size_t before = keys_.size();
    std::string target(path);
    std::erase_if(
        keys_, [&](const HiveKey& k) { return hiveNamesEqual(k.path, target) || isBelow(k.path, target); });
    if (keys_.size() == before) {
        return false;
    }
    rebuildIndex();
    return true;
}

std::vector<std::string> HiveTree::subkeyNames(std::string_view path) const {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const HiveKey& key : keys_) {
        if (!isBelow(key.path, path)) {
            continue;
        }
        std::string_view rest = std::string_view(key.path).substr(path.size() + 1);
        std::string name(rest.substr(0, rest.find('\\')));
        if (seen.insert(hiveLowerCase(name)).second) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::string HiveTree::serialise() const {
    std::string out = hiveFileHeader();
    for (const HiveKey& key : keys_) {
        out += serialiseHiveKey(key);
    }
    return out;
}

std::string HiveTree::exportSubtree(std::string_view path) const {
    std::string out = hiveFileHeader();
    for (const HiveKey& key : keys_) {
        if (hiveNamesEqual(key.path, path) || isBelow(key.path, path)) {
            out += serialiseHiveKey(key);
        }
    }
    return out;
}

void HiveTree::rebuildIndex() {
    index_.clear();
    ancestors_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        indexKey(i);
    }
}

void HiveTree::indexKey(std::size_t position) {
    std::string lower = hiveLowerCase(keys_[position].path);
    for (std::size_t slash = lower.find('\\'); slash != std::string::npos;
         slash = lower.find('\\', slash + 1)) {
        ancestors_.insert(lower.substr(0, slash));
    }
    index_.emplace(std::move(lower), position);
}

bool HiveTree::isBelow(std::string_view path, std::string_view ancestor) {
    return path.size() > ancestor.size() + 1 && path[ancestor.size()] == '\\' &&
           hiveNamesEqual(path.substr(0, ancestor.size()), ancestor);
}

/*
 * Keeps two parallel arrays, keys_ and values_, whose entries at the same index form one pair;
 * every method appends to, reads or clears both together, so they stay the same length.
 */
#include "core/CStringToCStringAssoc.h"

// A linear scan: an existing key keeps its place in insertion order and only its value changes.
void CStringToCStringAssoc::setAt(const std::string& key, const std::string& value) {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            values_[i] = value;
            return;
        }
    }
    keys_.push_back(key);
    values_.push_back(value);
}

int CStringToCStringAssoc::lookup(const std::string& key, std::string& value) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            value = values_[i];
            return 1;
        }
    }
    return 0;
}

// Indices follow insertion order, with 0 the first key set; clear() starts the order again.
int CStringToCStringAssoc::lookup(int index, std::string& key, std::string& value) const {
    if (index < 0 || static_cast<std::size_t>(index) >= keys_.size()) {
        return 0;
    }
    key = keys_[static_cast<std::size_t>(index)];
    value = values_[static_cast<std::size_t>(index)];
    return 1;
}

int CStringToCStringAssoc::getCount() const {
    return static_cast<int>(keys_.size());
}

void CStringToCStringAssoc::clear() {
    keys_.clear();
    values_.clear();
}

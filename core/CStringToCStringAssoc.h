#pragma once
// An ordered string-to-string association: unique, case-sensitive keys kept
// in insertion order.
#include "core/CObject.h"
#include "core/Types.h"

#include <string>

class CStringToCStringAssoc : public CObject {
public:
    // Overwrites the value of an existing key or appends the pair.
    void setAt(const std::string& key, const std::string& value);
    // 1 and the value when the key exists, else 0.
    int lookup(const std::string& key, std::string& value) const;
    // 1 and both texts for an index in range, else 0.
    int lookup(int index, std::string& key, std::string& value) const;
    int getCount() const;
    void clear();

private:
    CStringArray keys_;
    CStringArray values_;
};

/*
 * Holds the hive as an ordered list of sections (keys_) plus a name index. nodes_ is a tree whose
 * node 0 is the root above all top-level names, and children_ maps a hash of parent and
 * lower-cased name to child nodes. Nodes hold indices into keys_ and offsets into their paths
 * rather than pointers, so every operation that shifts positions in keys_ ends in rebuildIndex.
 * fromText parses text and merges it into a fresh tree, and merge applies a document's sections
 * and values, leaving key deletions to one dropDead pass. serialise and exportSubtree write
 * sections in keys_ order between hiveFileHeader and hiveFileFooter.
 */
#include "core/HiveTree.h"

#include <algorithm>
#include <utility>

namespace {

// Where the first line that is not blank starts in lines ending in CRLF.
std::size_t firstNonBlankLine(const std::string& lines) {
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find("\r\n", start);
        end = end == std::string::npos ? lines.size() : end;
        // A line is blank when its first character other than space or tab is at or past its CRLF.
        // For "\r\n  \r\n; x" the first two lines are blank and 6 is returned; when every line is
        // blank the size is returned, so the caller erases everything.
        if (lines.find_first_not_of(" \t", start) < end) {
            return start;
        }
        start = end + 2;
    }
    return lines.size();
}

// Calls `each(name)` for every name of a backslash-separated key path.
template <typename Each> bool forEachName(std::string_view path, Each each) {
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('\\', start);
        // An empty path yields one empty name, and a doubled or trailing backslash yields an empty
        // name as well; `each` returning false ends the walk with false.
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

// Node 0 is the root: it has no name, and indexKey always descends at least one name, so the root
// never becomes a section.
HiveTree::HiveTree() : nodes_(1) {}
HiveTree::~HiveTree() = default;

// Only the sections and trailing text are copied; the index is built afresh from them.
HiveTree::HiveTree(const HiveTree& other)
    : keys_(other.keys_), trailing_(other.trailing_), trailingRead_(other.trailingRead_) {
    rebuildIndex();
}

HiveTree& HiveTree::operator=(const HiveTree& other) {
    if (this != &other) {
        keys_ = other.keys_;
        trailing_ = other.trailing_;
        trailingRead_ = other.trailingRead_;
        rebuildIndex();
    }
    return *this;
}

HiveTree::HiveTree(HiveTree&& other) noexcept
    : keys_(std::move(other.keys_)), trailing_(std::move(other.trailing_)),
      trailingRead_(other.trailingRead_), nodes_(std::move(other.nodes_)),
      children_(std::move(other.children_)) {
    // The moved-from tree is reset to an empty tree with its root node, so lookups and merges on
    // it still work.
    other.keys_.clear();
    other.trailing_.clear();
    other.trailingRead_ = false;
    other.nodes_.assign(1, Node());
    other.children_.clear();
}

HiveTree& HiveTree::operator=(HiveTree&& other) noexcept {
    if (this != &other) {
        keys_ = std::move(other.keys_);
        trailing_ = std::move(other.trailing_);
        trailingRead_ = other.trailingRead_;
        nodes_ = std::move(other.nodes_);
        children_ = std::move(other.children_);
        other.keys_.clear();
        other.trailing_.clear();
        other.trailingRead_ = false;
        other.nodes_.assign(1, Node());
        other.children_.clear();
    }
    return *this;
}

bool HiveTree::fromText(std::string_view bytes, HiveTree& out, HiveParseError& error) {
    HiveDocument doc;
    if (!parseHiveText(bytes, doc, error)) {
        return false;
    }
    // `out` is replaced only after a successful parse; on a parse error it keeps its contents.
    out = HiveTree();
    out.keys_.reserve(doc.sections.size());
    std::size_t names = 1; // an upper bound for the index: shared parents make fewer
    for (const HiveKey& section : doc.sections) {
        // Each section adds one name per backslash plus one, so "A\B\C" adds 3.
        names += 1 + static_cast<std::size_t>(std::count(section.path.begin(), section.path.end(), '\\'));
    }
    out.nodes_.reserve(names);
    out.children_.reserve(names);
    out.trailing_ = std::move(doc.trailing);
    // Marks the trailing text as the file's own, so serialise adds no closing blank line of its
    // own.
    out.trailingRead_ = true;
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
            // Counts every section at or below the path, or 0 when the path is unknown.
            summary.keysDeleted += unlinkKey(section.path, dead);
            continue;
        }
        std::size_t before = keys_.size();
        HiveKey& key = ensureKeyTaking(std::move(section.path));
        // This adds 0 when the key already existed and 1 when it was created.
        summary.keysCreated += keys_.size() - before;
        // Only a key created here takes the section's leading lines and source; an existing key
        // keeps its own.
        if (keys_.size() != before && section.laidOut) {
            // A new key keeps the lines it came with (comments of the file).
            key.laidOut = true;
            key.leading = std::move(section.leading);
            key.source = std::move(section.source);
        }
        mergeValues(key, std::move(section.values), summary);
    }
    if (summary.keysDeleted != 0) {
        dropDead(dead);
    }
    return summary;
}

void HiveTree::mergeValues(HiveKey& key, std::vector<HiveValue>&& values, HiveMergeSummary& summary) {
    // With no values to update or delete, removal entries have nothing to act on and are dropped.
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
    // Deletions are only marked by index so that the positions in byName stay valid until the
    // compaction at the end.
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
        // An unknown name is appended and entered in the map, so a later entry of the same name in
        // this section updates it.
        if (it == byName.end()) {
            byName.emplace(std::move(lower), key.values.size());
            key.values.push_back(std::move(value));
            removed.push_back(0);
            ++summary.valuesSet;
            continue;
        }
        // A name deleted earlier in the same section reaches here with present false: it is
        // revived in its old place and counted as set.
        HiveValue& slot = key.values[it->second];
        value.name = slot.name; // the first spelling stays
        const bool same = present && slot == value;
        if (!same) {
            ++summary.valuesSet;
        }
        // A new value without leading lines of its own keeps those of the value it replaces.
        if (value.leading.empty()) {
            value.leading = std::move(slot.leading);
        }
        if (same && value.source.empty()) {
            value.source = std::move(slot.source); // unchanged: its line stays as it was
        }
        slot = std::move(value);
        removed[it->second] = 0;
    }
    if (anyRemoved) {
        // Compaction keeps the surviving values in their order.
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

// The parent index sits in the high 32 bits. Only ASCII letters are folded here, so findChild
// compares the stored name itself to sort out hash collisions.
std::uint64_t HiveTree::childHash(std::uint32_t parent, std::string_view name) {
    std::uint32_t hash = 2166136261u; // FNV-1a over the name in lower case
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return (static_cast<std::uint64_t>(parent) << 32) | hash;
}

std::uint32_t HiveTree::findChild(std::uint32_t parent, std::string_view name) const {
    auto [first, last] = children_.equal_range(childHash(parent, name));
    for (auto it = first; it != last; ++it) {
        // A node's name is read from the path of the key that created it, at its stored offset and
        // length.
        const Node& node = nodes_[it->second];
        if (node.parent == parent &&
            hiveNamesEqual(std::string_view(keys_[node.key].path).substr(node.nameOffset, node.nameLength),
                           name)) {
            return it->second;
        }
    }
    return none;
}

std::uint32_t HiveTree::findNode(std::string_view path) const {
    std::uint32_t node = 0;
    forEachName(path, [&](std::string_view name) {
        node = findChild(node, name);
        return node != none;
    });
    return node == 0 ? none : node;
}

// True also for a path that exists only as a parent of sections, unlike findKey.
bool HiveTree::keyExists(std::string_view path) const {
    return findNode(path) != none;
}

const HiveKey* HiveTree::findKey(std::string_view path) const {
    std::uint32_t node = findNode(path);
    return node == none || nodes_[node].section == none ? nullptr : &keys_[nodes_[node].section];
}

HiveKey* HiveTree::findKey(std::string_view path) {
    std::uint32_t node = findNode(path);
    return node == none || nodes_[node].section == none ? nullptr : &keys_[nodes_[node].section];
}

// Gives a section to a path that exists only as a parent. It is inserted just before the first key
// below it: with keys "A\B" and "C", "A" goes to position 0.
HiveKey* HiveTree::materialiseKey(std::string_view path) {
    if (HiveKey* key = findKey(path)) {
        return key;
    }
    // Null when the path is not known at all.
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
    // The insertion shifts the index of every later key, and nodes store those indices.
    rebuildIndex();
    return &keys_[position];
}

HiveKey& HiveTree::ensureKey(std::string_view path) {
    return ensureKeyTaking(std::string(path));
}

HiveKey& HiveTree::ensureKeyTaking(std::string&& path) {
    // A section read from a file keeps its place in the file, also when a key
    // below it came first.
    if (HiveKey* key = findKey(path)) {
        return *key;
    }
    HiveKey key;
    key.path = std::move(path);
    keys_.push_back(std::move(key));
    // Appending shifts no other key, so indexing this key alone is enough. The returned reference
    // lasts only until keys_ grows again.
    indexKey(keys_.size() - 1);
    return keys_.back();
}

bool HiveTree::removeKey(std::string_view path) {
    std::vector<char> dead;
    // False when the path is unknown; the tree is then unchanged.
    if (unlinkKey(path, dead) == 0) {
        return false;
    }
    dropDead(dead);
    return true;
}

// Removes the node from children_ and from its parent's sibling list. Its own children, parent and
// key fields stay, so the subtree below becomes unreachable but is not freed.
void HiveTree::detachNode(std::uint32_t index) {
    Node& node = nodes_[index];
    auto [first, last] = children_.equal_range(childHash(
        node.parent, std::string_view(keys_[node.key].path).substr(node.nameOffset, node.nameLength)));
    for (auto it = first; it != last; ++it) {
        if (it->second == index) {
            children_.erase(it);
            break;
        }
    }
    if (node.previousSibling != none) {
        nodes_[node.previousSibling].nextSibling = node.nextSibling;
    } else {
        nodes_[node.parent].firstChild = node.nextSibling;
    }
    if (node.nextSibling != none) {
        nodes_[node.nextSibling].previousSibling = node.previousSibling;
    }
    node.nextSibling = node.previousSibling = none;
}

std::size_t HiveTree::unlinkKey(std::string_view path, std::vector<char>& dead) {
    const std::uint32_t top = findNode(path);
    if (top == none) {
        return 0;
    }
    // Marks are indexed by section. Keys appended later in the same merge fall past the end of
    // `dead`, and dropDead keeps them.
    dead.resize(keys_.size(), 0);
    std::size_t count = 0;
    // Every section at or below the key; the nodes below stay unreachable
    // until the index is rebuilt when the dead sections are dropped.
    std::vector<std::uint32_t> pending{top};
    while (!pending.empty()) {
        const Node& node = nodes_[pending.back()];
        pending.pop_back();
        if (node.section != none) {
            dead[node.section] = 1;
            ++count;
        }
        for (std::uint32_t child = node.firstChild; child != none; child = nodes_[child].nextSibling) {
            pending.push_back(child);
        }
    }
    // Drop the key's node, then every parent left with no section and nothing below.
    std::uint32_t node = top;
    // With "A\B" as the only key, deleting "A\B" detaches B, then A, and stops at the root. With
    // "A\B" and "A\C" it stops at A, which still has C.
    while (true) {
        const std::uint32_t parent = nodes_[node].parent;
        detachNode(node);
        if (parent == 0 || nodes_[parent].section != none || nodes_[parent].firstChild != none) {
            break;
        }
        node = parent;
    }
    return count;
}

// Dead keys stay in keys_ until now, so a shared parent such as A, whose name is read from a dead
// key's path, still resolves during the rest of a merge.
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
    // Dropping keys shifts indices, so the whole index is rebuilt.
    rebuildIndex();
}

// An unknown path gives an empty list.
std::vector<std::string> HiveTree::subkeyNames(std::string_view path) const {
    std::vector<std::string> names;
    const std::uint32_t node = findNode(path);
    if (node == none) {
        return names;
    }
    std::size_t childCount = 0;
    for (std::uint32_t child = nodes_[node].firstChild; child != none; child = nodes_[child].nextSibling) {
        ++childCount;
    }
    // In order of appearance: the first section at or below each child names it.
    std::unordered_map<std::string, char> seen;
    for (const HiveKey& key : keys_) {
        if (!isBelow(key.path, path)) {
            continue;
        }
        // isBelow guarantees a separator and at least one character after `path`, so this substr
        // is in range.
        std::string_view rest = std::string_view(key.path).substr(path.size() + 1);
        std::string_view name = rest.substr(0, rest.find('\\'));
        if (seen.emplace(hiveLowerCase(name), 0).second) {
            names.emplace_back(name);
            if (names.size() == childCount) {
                break; // every child named: the rest cannot add one
            }
        }
    }
    return names;
}

std::string HiveTree::serialise() const {
    std::string out = hiveFileHeader();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        // A section placed in memory before the file's first key keeps the
        // usual blank line between the two.
        if (i > 0 && keys_[i].laidOut && keys_[i].leading.empty() && !keys_[i - 1].laidOut) {
            out += "\r\n";
        }
        out += serialiseHiveKey(keys_[i], i == 0);
    }
    out += trailing_;
    // A file of ours ends with a blank line after its last key.
    if (!trailingRead_ && !keys_.empty()) {
        out += "\r\n";
    }
    return out + hiveFileFooter();
}

std::string HiveTree::exportSubtree(std::string_view path) const {
    std::string out = hiveFileHeader();
    bool first = true;
    for (const HiveKey& key : keys_) {
        // Takes the key itself and every key below it, in keys_ order, whether or not the key has
        // a section of its own.
        if (hiveNamesEqual(key.path, path) || isBelow(key.path, path)) {
            if (first && key.laidOut) {
                // The start line stands right after the header: no blank lines before the first key.
                HiveKey copy = key;
                copy.leading.erase(0, firstNonBlankLine(copy.leading));
                out += serialiseHiveKey(copy, true);
            } else {
                out += serialiseHiveKey(key, first);
            }
            first = false;
        }
    }
    // Adds the blank line only when some key was exported; an unknown path gives the header and
    // footer alone.
    if (!first) {
        out += "\r\n";
    }
    return out + hiveFileFooter();
}

// Keys are indexed in order, so the first key at or below a node supplies its name text and the
// first key with the exact path becomes its section.
void HiveTree::rebuildIndex() {
    std::size_t names = 1;
    for (const HiveKey& key : keys_) {
        names += 1 + static_cast<std::size_t>(std::count(key.path.begin(), key.path.end(), '\\'));
    }
    nodes_.assign(1, Node());
    nodes_.reserve(names); // an upper bound: shared parents make fewer
    children_.clear();
    children_.reserve(names);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        indexKey(i);
    }
}

void HiveTree::indexKey(std::size_t position) {
    std::uint32_t node = 0;
    const std::string& path = keys_[position].path;
    forEachName(path, [&](std::string_view name) {
        std::uint32_t child = findChild(node, name);
        if (child == none) {
            child = static_cast<std::uint32_t>(nodes_.size());
            Node made;
            made.parent = node;
            made.key = static_cast<std::uint32_t>(position);
            // An offset is stored instead of a view because growing keys_ moves the path strings,
            // including short ones held inside the key object.
            made.nameOffset = static_cast<std::uint32_t>(name.data() - path.data());
            made.nameLength = static_cast<std::uint32_t>(name.size());
            // The new node is prepended to its parent's child list.
            made.nextSibling = nodes_[node].firstChild;
            if (made.nextSibling != none) {
                nodes_[made.nextSibling].previousSibling = child;
            }
            nodes_[node].firstChild = child;
            nodes_.push_back(made);
            children_.emplace(childHash(node, name), child);
        }
        node = child;
        return true;
    });
    // When two keys share a path, the earlier one stays the section.
    if (nodes_[node].section == none) {
        nodes_[node].section = static_cast<std::uint32_t>(position);
    }
}

// Strictly below: an equal path gives false. "A\B" is below "A" because its size 3 exceeds 2, it
// has a backslash at 1 and the prefix matches; "A\" is not below "A".
bool HiveTree::isBelow(std::string_view path, std::string_view ancestor) {
    return path.size() > ancestor.size() + 1 && path[ancestor.size()] == '\\' &&
           hiveNamesEqual(path.substr(0, ancestor.size()), ancestor);
}

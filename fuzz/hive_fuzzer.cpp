// Any bytes: the hive parser must not crash, and whatever it accepts must be
// written out as text that reads back to the same store.
#include "core/HiveTree.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    HiveTree tree;
    HiveParseError error;
    if (!HiveTree::fromText(bytes, tree, error)) {
        if (error.line < 1 || error.message.empty()) {
            std::abort(); // a failure must say where and why
        }
        return 0;
    }
    std::string written = tree.serialise();
    HiveTree again;
    if (!HiveTree::fromText(written, again, error) || again.serialise() != written) {
        std::abort();
    }
    for (const HiveKey& key : tree.keys()) {
        for (const HiveValue& value : key.values) {
            (void)value.queryBytes();
        }
        HiveTree part;
        if (!HiveTree::fromText(tree.exportSubtree(key.path), part, error) ||
            part.findKey(key.path) == nullptr) {
            std::abort();
        }
        (void)tree.subkeyNames(key.path);
    }
    return 0;
}

#pragma once
// What a language library exports. A language library is a shared object named
// after its brick ("<Brick>_ERC.DLL" English, "<Brick>_GRC.DLL" German) holding
// nothing but texts: one C function that hands out its string table.
//
// The table and its texts must stay valid while the library is loaded; the
// loader copies them, so they need not outlive dlclose. Ids need not be sorted;
// when an id appears twice the first entry counts.
#ifdef __cplusplus
extern "C" {
#endif

struct OstrelStringEntry {
    unsigned id;
    const char* text; // single-byte text, NUL-terminated; null entries are skipped
};

// Returns the first entry and stores the number of entries in *count.
typedef const struct OstrelStringEntry* (*OstrelStringTableFunction)(int* count);

#ifdef __cplusplus
}
#endif

// The exported name of the string table function.
#define OSTREL_STRING_TABLE_SYMBOL "OstrelStringTable"

// Defines the export of a language library from an array of entries:
//   static const OstrelStringEntry brickTexts[] = {{3000, "..."}, ...};
//   OSTREL_DEFINE_STRING_TABLE(brickTexts)
#ifdef __cplusplus
#define OSTREL_DEFINE_STRING_TABLE(entries)                                                                  \
    extern "C" __attribute__((visibility("default"))) const OstrelStringEntry* OstrelStringTable(            \
        int* count) {                                                                                        \
        if (count != nullptr) {                                                                              \
            *count = static_cast<int>(sizeof(entries) / sizeof((entries)[0]));                               \
        }                                                                                                    \
        return entries;                                                                                      \
    }
#endif

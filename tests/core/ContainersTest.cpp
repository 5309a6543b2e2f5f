/*
 * Tests DoubleArray's growth, bounds and copies, and CStringToCStringAssoc's ordered,
 * case-sensitive keys.
 */
#include "core/CStringToCStringAssoc.h"
#include "core/DoubleArray.h"

#include <gtest/gtest.h>

// setAt on index 5 of an empty array grows it to 6 entries, filling 0 to 4 with zeros.
TEST(DoubleArray, SetAtBeyondTheEndGrowsWithZeros) {
    DoubleArray a;
    a.setAt(5, 7.5);
    ASSERT_EQ(a.getCount(), 6);
    for (int i = 0; i < 5; ++i) {
        double v = -1.0;
        a.getAt(i, v);
        EXPECT_EQ(v, 0.0) << "index " << i;
    }
    double last = 0.0;
    a.getAt(5, last);
    EXPECT_EQ(last, 7.5);
}

// Out-of-range getAt leaves the output alone and out-of-range removeAt does nothing; removeAt(0)
// moves 2.0 to the front.
TEST(DoubleArray, OutOfRangeAccessLeavesThingsAlone) {
    DoubleArray a;
    a.add(1.0);
    a.add(2.0);
    double v = 42.0;
    a.getAt(2, v);
    EXPECT_EQ(v, 42.0);
    a.getAt(-1, v);
    EXPECT_EQ(v, 42.0);
    a.removeAt(7);
    a.removeAt(-1);
    EXPECT_EQ(a.getCount(), 2);
    a.removeAt(0);
    ASSERT_EQ(a.getCount(), 1);
    a.getAt(0, v);
    EXPECT_EQ(v, 2.0);
}

// setSize drops the old 3.0 instead of keeping it, and the copy owns its own values.
TEST(DoubleArray, SetSizeReplacesContentWithZerosAndCopiesAreDeep) {
    DoubleArray a;
    a.add(3.0);
    a.setSize(3);
    ASSERT_EQ(a.getCount(), 3);
    double v = -1.0;
    a.getAt(0, v);
    EXPECT_EQ(v, 0.0);

    DoubleArray b(a);
    b.setAt(0, 9.0);
    a.getAt(0, v);
    EXPECT_EQ(v, 0.0);
    a.clear();
    EXPECT_EQ(a.getCount(), 0);
    EXPECT_EQ(b.getCount(), 3);
}

// "Port" and "port" are separate keys, and setting "Port" again keeps its first position. Lookups
// by index or key return 0 and leave the outputs alone when nothing matches.
TEST(CStringToCStringAssoc, KeepsInsertionOrderAndOverwritesExactKeys) {
    CStringToCStringAssoc m;
    m.setAt("Port", "COM1");
    m.setAt("port", "COM2");
    m.setAt("Port", "COM3");
    ASSERT_EQ(m.getCount(), 2);

    std::string key, value;
    ASSERT_EQ(m.lookup(0, key, value), 1);
    EXPECT_EQ(key, "Port");
    EXPECT_EQ(value, "COM3");
    ASSERT_EQ(m.lookup(1, key, value), 1);
    EXPECT_EQ(key, "port");
    EXPECT_EQ(value, "COM2");

    key = value = "unchanged";
    EXPECT_EQ(m.lookup(2, key, value), 0);
    EXPECT_EQ(m.lookup(-1, key, value), 0);
    EXPECT_EQ(m.lookup("PORT", value), 0);
    EXPECT_EQ(value, "unchanged");
    EXPECT_EQ(m.lookup("port", value), 1);
    EXPECT_EQ(value, "COM2");

    m.clear();
    EXPECT_EQ(m.getCount(), 0);
}

// The brick's catalogue: its name matching, and the built brick loaded by the
// real test manager from a station's configuration.
#include "DevicesStation.h"

#include "core/BaseComponent.h"
#include "devices/Catalogue.h"
#include "profiles/BaseTestMonitor.h"
#include "profiles/DigitalInputTestMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

using stationdevices::catalogue;
using stationdevices::CatalogueEntry;
using stationdevices::findCatalogueEntry;

struct NameCase {
    std::string_view given;
    const char* finds; // the row's name, or null for none
};

// The cases show the matching rule: InstekPowerSupply is found in lower, upper or mixed case,
// while RS232PowerSupply and the other names are found only byte for byte; a trailing space, extra
// characters, the empty name and an unknown name all find nothing.
TEST(CatalogueTest, MatchesTheFirstRowInAnyCaseAndEveryOtherExactly) {
    // The last case is built with an explicit length of 14, so the bytes after the NUL belong to
    // the name; a lookup that read it as a C string would see only "HPMultimeter".
    const NameCase cases[] = {
        {"InstekPowerSupply", "InstekPowerSupply"},
        {"instekpowersupply", "InstekPowerSupply"},
        {"INSTEKPOWERSUPPLY", "InstekPowerSupply"},
        {"RS232PowerSupply", "RS232PowerSupply"},
        {"rs232powersupply", nullptr},
        {"Rs232PowerSupply", nullptr},
        {"ProfinetInterfaceComponent", "ProfinetInterfaceComponent"},
        {"ProfiNetInterfaceComponent", nullptr}, // the class's own spelling is not the configuration's
        {"PelixInterfaceComponent", "PelixInterfaceComponent"},
        {"", nullptr},
        {"NoSuchDevice", nullptr},
        {"InstekPowerSupply ", nullptr},
        {"InstekPowerSupplyX", nullptr},
        {std::string_view("HPMultimeter\0X", 14), nullptr}, // a name with a NUL inside is not cut short
    };
    for (const NameCase& c : cases) {
        // All cases run inside one test, so the trace names the case that failed.
        SCOPED_TRACE("name \"" + std::string(c.given) + "\"");
        const CatalogueEntry* entry = findCatalogueEntry(c.given);
        if (c.finds == nullptr) {
            EXPECT_EQ(entry, nullptr);
        } else {
            // ASSERT leaves the test on a null entry before entry->className is read; the
            // remaining cases are then not run.
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->className, c.finds);
        }
    }
}

// Each row's own className must lead back to that very row, compared by address, so a repeated
// name or an earlier row that also matches it would send the lookup to the wrong row.
TEST(CatalogueTest, EveryRowIsReachedByItsOwnNameAndNoEarlierRowShadowsIt) {
    for (const CatalogueEntry& row : catalogue()) {
        SCOPED_TRACE(std::string(row.className));
        EXPECT_EQ(findCatalogueEntry(row.className), &row);
    }
}

// Takes writeHive, brickLoaded, brickSlot, deleteBrickObject and reports from DevicesStation; the
// tests below add nothing of their own.
class StationDevicesBrickTest : public DevicesStation {};

TEST_F(StationDevicesBrickTest, MakesAnObjectOfALandedClassPerCallAndUnloadsWithTheLast) {
    // The hive holds only a StationID and no brick slots; the monitors are asked for by library
    // and class name directly.
    writeHive("[]\n\"StationID\"=\"ST-1\"\n");
    BaseTestMonitor* first = instanceTestMonitor("stationdevices", "DigitalInputTestMonitor");
    BaseTestMonitor* second = instanceTestMonitor("stationdevices", "DigitalInputTestMonitor");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each call makes a new object rather than handing back a shared one.
    EXPECT_NE(first, second);
    // The dynamic_cast proves the object is the real DigitalInputTestMonitor class.
    EXPECT_NE(dynamic_cast<DigitalInputTestMonitor*>(first), nullptr);
    EXPECT_TRUE(brickLoaded());
    // Loading the brick brings in exactly one language library, which has to go again when the
    // brick unloads.
    EXPECT_EQ(LanguageManager::instance()->loadedLibraryCount(), 1u) << "the brick's language library";

    // The brick stays loaded while any object made from it is alive, so releasing the first of two
    // must leave it in place.
    releaseTestMonitor(first, "stationdevices");
    EXPECT_TRUE(brickLoaded()) << "the second object still needs the brick";
    releaseTestMonitor(second, "stationdevices");
    EXPECT_FALSE(brickLoaded()) << "nothing may pin the brick after its last object";
    EXPECT_EQ(LanguageManager::instance()->loadedLibraryCount(), 0u);
    // A clean load and unload must leave nothing in the reports.
    EXPECT_THAT(reports->messages(), ::testing::IsEmpty());
}

// MCCMultifunctionCard is a name that the brick does not build; the others are a wrong case, a
// misspelling, an unknown name and the empty name.
TEST_F(StationDevicesBrickTest, NamesWithoutALandedClassGiveADummyFromTheHive) {
    // Known rows whose class is not in the brick, a wrong case, an unknown and an empty name.
    const char* const names[] = {"MCCMultifunctionCard", "rs232powersupply", "ProfiNetInterfaceComponent",
                                 "NoSuchDevice", ""};
    std::string hive;
    // The slot number is also the component index that instanceComponent takes and that the
    // dummy-mode warning prints.
    for (int slot = 0; slot < static_cast<int>(std::size(names)); ++slot) {
        hive += brickSlot(slot, names[slot]);
    }
    writeHive(hive);
    // The manager reads the hive written just above, so the hive has to be written before any
    // component is asked for.
    TestManager* manager = TestManager::instance();
    for (int slot = 0; slot < static_cast<int>(std::size(names)); ++slot) {
        SCOPED_TRACE(std::string("class \"") + names[slot] + "\"");
        BaseComponent* component = manager->instanceComponent(slot);
        ASSERT_NE(component, nullptr);
        CStringArray messages;
        component->getMessages(&messages);
        // Each dummy names its own slot, e.g. "**** Warning! Component at index 3 operating in
        // dummy mode!" for NoSuchDevice.
        EXPECT_THAT(messages, Contains("**** Warning! Component at index " + std::to_string(slot) +
                                       " operating in dummy mode!"));
        // The reports also record the library's refusal, naming the class and stationdevices.BRK;
        // HasSubstr allows further text around it.
        EXPECT_THAT(reports->messages(),
                    Contains(HasSubstr(std::string("Class '") + names[slot] +
                                       "' could not be created by library 'stationdevices.BRK'.")));
        // Freeing each dummy in turn must unload the brick once the last one is gone, as checked
        // after the loop.
        deleteBrickObject(component);
    }
    EXPECT_FALSE(brickLoaded());
}

} // namespace

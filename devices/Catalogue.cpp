// The brick's catalogue rows and the name matching of its class factory.
#include "devices/Catalogue.h"

#include "devices/Agilent6000Oscilloscope.h"
#include "devices/Agilent6700PowerSupply.h"
#include "devices/AgilentE364XPowerSupply.h"
#include "devices/AgilentUSBMultimeter.h"
#include "devices/BaseSerialComponent.h"
#include "devices/BaseStandardOverlay.h"
#include "devices/DigitalOutputToggleCommand.h"
#include "devices/DistoLaser.h"
#include "devices/EtherNetIPInterfaceComponent.h"
#include "devices/HP10885Laser.h"
#include "devices/HPCounter.h"
#include "devices/HPMatrix.h"
#include "devices/HPMultimeter.h"
#include "devices/InstekPowerSupply.h"
#include "devices/KeithleyMatrixComponent.h"
#include "devices/LecroyOscilloscope.h"
#include "devices/NIEncoderStandard.h"
#include "devices/NIMotionController.h"
#include "devices/NewportESPMotionController.h"
#include "devices/OWSTargetHVDO.h"
#include "devices/OWSTargetLVDO.h"
#include "devices/OmegaDP251DigitalThermometer.h"
#include "devices/OptodyneLDDM3SerialDevice.h"
#include "devices/OutputWireSerialComponent.h"
#include "devices/PelixInterfaceComponent.h"
#include "devices/PowerlinkInterfaceComponent.h"
#include "devices/ProfiNetInterfaceComponent.h"
#include "devices/QBPWMOutputWireSerialComponent.h"
#include "devices/RS232PowerSupply.h"
#include "devices/SerialRelayDLPI0R4.h"
#include "devices/SorensenDCS4025PowerSupply.h"
#include "devices/StanfordCounter.h"
#include "devices/StanfordPulseGenerator.h"
#include "devices/TektronixTDSOscilloscope.h"
#include "devices/Thermotron2800TemperatureChamber.h"
#include "devices/USB4D.h"
#include "devices/USDigitalPCI4EQuadratureCard.h"
#include "devices/WatlowF4TemperatureChamber.h"
#include "devices/ZLinxWirelessComponent.h"
#include "profiles/DigitalInputTestMonitor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <new>

namespace stationdevices {
namespace {

// Short alias for the rows. An exact row matches only a byte-for-byte equal name.
constexpr NameMatch exact = NameMatch::exact;

// One row per class: {name the configuration gives, how it is matched, creator}.
// A class joins the brick by replacing its row's nullptr with &create<Class>.
constexpr std::array rows{
    CatalogueEntry{"InstekPowerSupply", NameMatch::anyCase, &create<InstekPowerSupply>},
    CatalogueEntry{"RS232PowerSupply", exact, &create<RS232PowerSupply>},
    CatalogueEntry{"Agilent6700PowerSupply", exact, &create<Agilent6700PowerSupply>},
    CatalogueEntry{"AgilentE364XPowerSupply", exact, &create<AgilentE364XPowerSupply>},
    CatalogueEntry{"NIMotionController", exact, &create<NIMotionController>},
    CatalogueEntry{"NewportESPMotionController", exact, &create<NewportESPMotionController>},
    CatalogueEntry{"NIFootswitch", exact, nullptr},
    CatalogueEntry{"NIEncoderStandard", exact, &create<NIEncoderStandard>},
    CatalogueEntry{"NIDAQMxMultifunctionCard", exact, nullptr},
    CatalogueEntry{"NIDAQMxMultifunctionMultimeterOverlay", exact, nullptr},
    CatalogueEntry{"HPMultimeter", exact, &create<HPMultimeter>},
    CatalogueEntry{"HPCounter", exact, &create<HPCounter>},
    CatalogueEntry{"HPMatrix", exact, &create<HPMatrix>},
    CatalogueEntry{"KeithleyMatrixComponent", exact, &create<KeithleyMatrixComponent>},
    CatalogueEntry{"LecroyOscilloscope", exact, &create<LecroyOscilloscope>},
    CatalogueEntry{"StanfordPulseGenerator", exact, &create<StanfordPulseGenerator>},
    CatalogueEntry{"StanfordCounter", exact, &create<StanfordCounter>},
    CatalogueEntry{"HP10885Laser", exact, &create<HP10885Laser>},
    CatalogueEntry{"BaseSerialComponent", exact, &create<BaseSerialComponent>},
    CatalogueEntry{"MCCMultifunctionCard", exact, nullptr},
    CatalogueEntry{"DigitalInputTestMonitor", exact, &create<DigitalInputTestMonitor>},
    CatalogueEntry{"DevelopmentPlaygroundTestProfile0", exact, nullptr},
    CatalogueEntry{"DevelopmentPlaygroundTestProfile1", exact, nullptr},
    CatalogueEntry{"DigitalOutputToggleCommand", exact, &create<DigitalOutputToggleCommand>},
    CatalogueEntry{"TektronixTDSOscilloscope", exact, &create<TektronixTDSOscilloscope>},
    CatalogueEntry{"USDigitalPCI4EQuadratureCard", exact, &create<USDigitalPCI4EQuadratureCard>},
    CatalogueEntry{"LaserStrengthMapTestProfile", exact, nullptr},
    CatalogueEntry{"WatlowF4TemperatureChamber", exact, &create<WatlowF4TemperatureChamber>},
    CatalogueEntry{"Agilent6000Oscilloscope", exact, &create<Agilent6000Oscilloscope>},
    CatalogueEntry{"Thermotron2800TemperatureChamber", exact, &create<Thermotron2800TemperatureChamber>},
    CatalogueEntry{"OmegaDP251DigitalThermometer", exact, &create<OmegaDP251DigitalThermometer>},
    CatalogueEntry{"ZLinxWirelessComponent", exact, &create<ZLinxWirelessComponent>},
    CatalogueEntry{"OutputWireSerialComponent", exact, &create<OutputWireSerialComponent>},
    CatalogueEntry{"PowerlinkInterfaceComponent", exact, &create<PowerlinkInterfaceComponent>},
    CatalogueEntry{"SSIStandardOverlay", exact, &create<SSIStandardOverlay>},
    CatalogueEntry{"OWSTargetLVDO", exact, &create<OWSTargetLVDO>},
    CatalogueEntry{"OWSTargetHVDO", exact, &create<OWSTargetHVDO>},
    CatalogueEntry{"QBPWMOutputWireSerialComponent", exact, &create<QBPWMOutputWireSerialComponent>},
    CatalogueEntry{"EtherNetIPInterfaceComponent", exact, &create<EtherNetIPInterfaceComponent>},
    CatalogueEntry{"SerialRelayDLPI0R4", exact, &create<SerialRelayDLPI0R4>},
    CatalogueEntry{"AgilentUSBMultimeter", exact, &create<AgilentUSBMultimeter>},
    CatalogueEntry{"CANStandardOverlay", exact, &create<CANStandardOverlay>},
    CatalogueEntry{"USB4D", exact, &create<USB4D>},
    CatalogueEntry{"SorensenDCS4025PowerSupply", exact, &create<SorensenDCS4025PowerSupply>},
    CatalogueEntry{"OptodyneLDDM3SerialDevice", exact, &create<OptodyneLDDM3SerialDevice>},
    CatalogueEntry{"DistoLaser", exact, &create<DistoLaser>},
    // The configuration name differs from the class's own (ProfiNetInterfaceComponent).
    CatalogueEntry{"ProfinetInterfaceComponent", exact, &create<ProfiNetInterfaceComponent>},
    CatalogueEntry{"PelixInterfaceComponent", exact, &create<PelixInterfaceComponent>},
};

// The sizes are compared first, so the three-iterator std::equal never reads past the end of `b`.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // Bytes pass through unsigned char, so std::tolower gets a valid argument for values above
    // 127. Folding follows the current C locale; for example, "instekpowersupply" matches
    // "InstekPowerSupply".
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The row's match kind alone chooses the comparison. Of the rows shown, only InstekPowerSupply
// ignores case.
bool matches(const CatalogueEntry& entry, std::string_view name) {
    return entry.match == NameMatch::anyCase ? sameIgnoringCase(entry.className, name)
                                             : entry.className == name;
}

} // namespace

// The view covers every row, including those whose creator is still nullptr. It refers to a static
// array, so it stays valid for the whole run.
std::span<const CatalogueEntry> catalogue() {
    return rows;
}

// Rows are scanned in order and the first match wins, so with a duplicate name the earlier row is
// used. A name with no matching row gives null. Rows without a creator are still found, so a
// caller can tell a known but absent class from an unknown name.
const CatalogueEntry* findCatalogueEntry(std::string_view className) {
    for (const CatalogueEntry& entry : rows) {
        if (matches(entry, className)) {
            return &entry;
        }
    }
    return nullptr;
}

// An unknown name, and a known row without a creator such as "NIFootswitch", both give null.
// Matching is exact for this row: "ProfinetInterfaceComponent" creates a
// ProfiNetInterfaceComponent, while the class's own spelling matches no row and gives null.
CObject* createCatalogueObject(std::string_view className) {
    const CatalogueEntry* entry = findCatalogueEntry(className);
    if (entry == nullptr || entry->create == nullptr) {
        return nullptr;
    }
    // Only std::bad_alloc is turned into null here; any other exception from a constructor reaches
    // the caller.
    try {
        return entry->create();
    } catch (const std::bad_alloc&) {
        // A constructor that allocates may still run out; that is a null too.
        return nullptr;
    }
}

} // namespace stationdevices

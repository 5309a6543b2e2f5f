// The SSI and CAN overlays: interface devices of other bricks driven as components of this one.
#include "devices/BaseStandardOverlay.h"

#include "devices/CommandPanelDialog.h"

#include "core/BrickLoader.h"
#include "core/HostStrings.h"
#include "core/LanguageManager.h"
#include "core/Registry.h"
#include "core/TestManager.h"
#include "devices/DeviceTexts.h"
#include "platform/Numbers.h"

namespace {

// Looks the text up by its id among the host strings and falls back to its English form when
// loadString fails, then fills in `args`; for example, the missing-key message gets the key path
// as its argument.
std::string deviceText(const stationdevices::DeviceText& text, std::initializer_list<HostArg> args) {
    std::string format;
    if (!loadString(text.id, format)) {
        format = text.english;
    }
    return formatHostText(format, args);
}

} // namespace

// The kind is stored as a copy; its name pointers refer to the string literals passed by the SSI
// and CAN constructors.
BaseStandardOverlay::BaseStandardOverlay(const InterfaceKind& kind) : kind(kind) {}

// Releasing here shuts the device down if that is still due, returns its slot to the earlier
// entry, deletes it and unloads the language library.
BaseStandardOverlay::~BaseStandardOverlay() {
    releaseDevice();
}

// The base values are read first. With a null key, all four values keep what they already hold:
// the defaults, or whatever an earlier readConfig set.
void BaseStandardOverlay::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    numberOfDataBits = key->getValueInt("NumberOfDataBits", defaultNumberOfDataBits, 1);
    dataProtocol = key->getValueInt("DataProtocol", defaultDataProtocol, 1);
    currentLimit = key->getValueDouble("CurrentLimit", defaultCurrentLimit, 1);
    dynamic = key->getValueInt("Dynamic", 0, 1);
}

// The previous device is released first, so a second init neither leaks it nor leaves it
// published. okState is reset to 0, so a failed creation leaves the overlay not OK.
void BaseStandardOverlay::init() {
    BaseComponent::init();
    releaseDevice();
    okState = 0;
    if (!createDevice()) {
        return;
    }
    configureDevice();
    // Only a device whose key was found and whose isOK() answered 1 gets here. The data-bits
    // command is sent only when the protocol command answered 1, and okState takes the last
    // answer; for example, a protocol answer of 0 leaves okState 0 with no bits sent.
    if (okState == 1) {
        device->setResolution(currentLimit);
        lastReading = 0.0;
        if (kind.sendsDataFormat) {
            int result = device->executeCommand(SSIStandardOverlay::protocolCommand,
                                                platform::formatC("%d", dataProtocol));
            if (result == 1) {
                result = device->executeCommand(SSIStandardOverlay::dataBitsCommand,
                                                platform::formatC("%d", numberOfDataBits));
            }
            okState = result;
        }
    }
    // This reset runs whether or not the device came up.
    if (dynamic == 1) {
        timerFrequency = 1000.0; // the platform clock counts milliseconds
        startTime = 0;
        lastTime = 0;
    }
}

// The flag is cleared before the call, so a later init or the destructor does not shut the device
// down a second time. The device stays allocated until then; only its published slot is given back
// here.
void BaseStandardOverlay::shutDown() {
    if (device != nullptr && deviceNeedsShutDown) {
        deviceNeedsShutDown = false;
        device->shutDown();
    }
    withdrawDevice();
    BaseComponent::shutDown();
}

// The loader is asked for the kind's class from the kind's brick. Anything that is not a
// BaseComponent is deleted at once. The language library counts as loaded only when the load
// answered 1, so releaseDevice unloads only what was loaded. okState 1 here means only that the
// device exists.
bool BaseStandardOverlay::createDevice() {
    CObject* object = BrickLoader::createObject(kind.brickName, kind.deviceClass, {}, componentID);
    device = dynamic_cast<BaseComponent*>(object);
    if (device == nullptr) {
        deleteBrickObject(object); // another kind of object is of no use here
        putMsg(deviceText(stationdevices::overlayDeviceNotCreatedText,
                          {kind.deviceClass, std::string(kind.brickName) + brickSuffix}));
        return false;
    }
    languageLoaded = LanguageManager::instance()->loadLanguageDLL(kind.brickName) == 1;
    okState = 1;
    return true;
}

// For component 3 the key is "Component3\OverlaidDevice". Without it the device is neither
// configured, initialised nor published. The shut-down flag is set before init, so a device whose
// init fails is still shut down. Publishing follows whatever isOK() reports.
void BaseStandardOverlay::configureDevice() {
    const std::string keyPath = platform::formatC("Component%d\\OverlaidDevice", componentID);
    Registry key;
    if (key.openKey(keyPath, 1, 0) != 1) {
        putMsg(deviceText(stationdevices::overlayKeyMissingText, {keyPath}));
        okState = 0;
        return;
    }
    device->readConfig(&key);
    deviceNeedsShutDown = true;
    device->init();
    okState = device->isOK();
    publishDevice();
}

// A slot of -1, as the CAN overlay has, publishes nothing. The slot's earlier entry is remembered
// so that withdrawDevice can put it back.
void BaseStandardOverlay::publishDevice() {
    if (kind.publishedSlot < 0) {
        return;
    }
    TestManager* manager = TestManager::instance();
    previousEntry = manager->getComponent(kind.publishedSlot);
    manager->setComponent(kind.publishedSlot, device);
    published = true;
}

// The flag is cleared first, so each publication is undone at most once.
void BaseStandardOverlay::withdrawDevice() {
    if (!published) {
        return;
    }
    published = false;
    TestManager* manager = TestManager::instance();
    // Only our own entry goes back; a slot someone has filled since is theirs.
    if (manager->getComponent(kind.publishedSlot) == device) {
        manager->setComponent(kind.publishedSlot, previousEntry);
    }
    previousEntry = nullptr;
}

// The device is shut down and withdrawn before it is deleted, so no slot points at a deleted
// object. The language library is unloaded only after the device is gone.
void BaseStandardOverlay::releaseDevice() {
    if (device == nullptr) {
        return;
    }
    if (deviceNeedsShutDown) {
        deviceNeedsShutDown = false;
        device->shutDown();
    }
    withdrawDevice();
    deleteBrickObject(device);
    device = nullptr;
    if (languageLoaded) {
        languageLoaded = false;
        LanguageManager::instance()->unloadLanguageDLL(kind.brickName);
    }
}

// The SSI device is published in slot 8 and receives the protocol and data width at init.
SSIStandardOverlay::SSIStandardOverlay()
    : BaseStandardOverlay({"OstrelTest_SSI", "AddiDataSSIComponent", deviceSlot, true}) {}

// The CAN device is not published, and no data format is sent to it.
CANStandardOverlay::CANStandardOverlay()
    : BaseStandardOverlay({"OstrelTest_CAN", "CANInterfaceComponent", -1, false}) {}

// Each call makes a new dialog.
BaseDialog* SSIStandardOverlay::getControlDialog() {
    return new StandardControlDialog();
}

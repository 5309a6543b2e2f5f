// A brick for the tests of devicecheck's vendor-library stand-ins: one class,
// LibraryProbe, that drives "PROBE32.DLL" through the vendor-library loader
// and tells the component in slot 2 about each reading.
#include "core/BaseComponent.h"
#include "core/BrickLoader.h"
#include "core/Registry.h"
#include "core/TestManager.h"
#include "core/VendorLibrary.h"
#include "platform/Numbers.h"

#include <array>
#include <memory>
#include <string>

namespace {

// Loads the probe library in init(), holds one value, and passes each successful reading on to the
// component in slot 2.
class LibraryProbe : public BaseComponent {
public:
    void readConfig(Registry* key) override {
        BaseComponent::readConfig(key);
        // Defaults are board 0 and device name "probe"; both are passed to Probe_Open.
        board_ = key->getValueInt("BoardID", 0, 1);
        key->getValueString("DeviceName", device_, "probe", 1);
    }
    void init() override {
        std::lock_guard lock(lockComponent());
        BaseComponent::init();
        // One value slot, matching getDataCount().
        valueMap = std::make_unique<double[]>(1);
        // Stays 0 through every early return below, so a missing library, an unresolved entry or a
        // failed open leaves every command answering 0.
        okState = 0;
        library_ = VendorLibrary::load(standardVendorLibrary("PROBE32.DLL"),
                                       [this](const std::string& m) { putMsg(m); });
        static const VendorEntry entries[] = {{"Probe_Open", nullptr, true},
                                              {"Probe_Read", nullptr, true},
                                              {"Probe_Scale", nullptr, true},
                                              {"Probe_Close", nullptr, true}};
        // Filled in the order of `entries`, so a[0] to a[3] are open, read, scale and close.
        std::array<void*, 4> a{};
        if (library_ == nullptr ||
            !library_->resolve(entries, a, [this](const std::string& m) { putMsg(m); })) {
            return;
        }
        open_ = reinterpret_cast<int (*)(int, const char*, int*)>(a[0]);
        read_ = reinterpret_cast<int (*)(int, double*)>(a[1]);
        scale_ = reinterpret_cast<int (*)(int, double, const char*)>(a[2]);
        close_ = reinterpret_cast<int (*)(int)>(a[3]);
        // Probe_Open writes the handle that every later call is given.
        const int status = open_(board_, device_.c_str(), &handle_);
        if (status != 0) {
            putMsg(platform::formatC("Probe_Open failed with status %d", status));
            return;
        }
        okState = 1;
    }
    // 0: read into value 0 (status not 0: result 0, value kept), then slot 2
    // is told the value; 1: scale by the text's factor in volts.
    int executeCommand(int command, const std::string& text) override {
        std::lock_guard lock(lockComponent());
        if (okState == 0) {
            return 0;
        }
        if (command == 1) {
            // The factor is the text's leading number and the unit passed is always "V"; a library
            // status of 0 becomes result 1, any other status 0.
            return scale_(handle_, platform::parseLeadingDouble(text), "V") == 0 ? 1 : 0;
        }
        if (command != 0) {
            return BaseComponent::executeCommand(command, text);
        }
        double value = 0;
        if (read_(handle_, &value) != 0) {
            return 0;
        }
        valueMap[0] = value;
        // Slot 2 is optional; when a component is there, its command 5 receives the value as %g
        // text, e.g. 1.5 as "1.5".
        if (BaseComponent* partner = TestManager::instance()->getComponent(2)) {
            partner->executeCommand(5, platform::formatC("%g", value));
        }
        return 1;
    }
    void shutDown() override {
        std::lock_guard lock(lockComponent());
        // okState is 1 only after a successful open, so close_ is called only for an opened
        // handle, and a second shutDown finds okState 0.
        if (okState != 0) {
            close_(handle_);
        }
        okState = 0;
        // Released only after close_, which was resolved from this library.
        library_.reset();
    }
    int getDataCount() override { return 1; }

private:
    int board_ = 0;
    std::string device_;
    std::unique_ptr<VendorLibrary> library_;
    int (*open_)(int, const char*, int*) = nullptr;
    int (*read_)(int, double*) = nullptr;
    int (*scale_)(int, double, const char*) = nullptr;
    int (*close_)(int) = nullptr;
    int handle_ = -1;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CObject* ClassFactory(std::string className) {
    return className == "LibraryProbe" ? new LibraryProbe : nullptr;
}

#include "tools/hartctl/PortOverride.h"

#include "core/HiveStore.h"
#include "core/Registry.h"
#include "platform/Numbers.h"
#include "tools/hartctl/HartctlValues.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace hartctl {
namespace {

constexpr const char* componentKey = "HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test\\Component17";

// What the link's configuration needs when the user's file has no component 17.
std::string defaultComponentText() {
    return std::string("Windows Registry Editor Version 5.00\r\n\r\n[") + componentKey +
           "]\r\n"
           "\"Enabled\"=dword:00000001\r\n"
           "\"ClassName\"=\"HARTDLL_2013Component\"\r\n"
           "\"BrickName\"=\"\"\r\n"
           "\"COMPort\"=dword:00000000\r\n"
           "\"Retries\"=dword:00000005\r\n\r\n";
}

} // namespace

PortOverride::~PortOverride() {
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PortOverride::apply(const std::string& port, std::string& error) {
    int comNumber = 0;
    const std::string name = normalizedName(port);
    if (name.size() > 3 && name.compare(0, 3, "com") == 0) {
        long number = 0;
        if (!parseInteger(std::string_view(name).substr(3), 1, 256, number, error)) {
            error = "--port " + port + ": COM ports are COM1 to COM256";
            return false;
        }
        comNumber = static_cast<int>(number);
        description_ = "COM" + std::to_string(comNumber);
    } else if (!port.empty()) {
        comNumber = deviceComNumber;
        // Only this process and its children see the mapping.
        ::setenv(("OSTREL_COM" + std::to_string(comNumber)).c_str(), port.c_str(), 1);
        description_ = port + " (as COM" + std::to_string(comNumber) + ")";
    } else {
        error = "--port needs COM<n> or a device path";
        return false;
    }
    comNumber_ = comNumber;
    return writePrivateHive(comNumber, error);
}

bool PortOverride::writePrivateHive(int comNumber, std::string& error) {
    // Start from the user's component 17 (retries and the rest stay as configured).
    std::string text = defaultComponentText();
    {
        std::shared_ptr<const HiveSnapshot> user = HiveStore::read(HiveStore::location());
        if (!user->damaged && user->tree->findKey(componentKey) != nullptr) {
            text = user->tree->exportSubtree(componentKey);
        }
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "hartctl-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a temporary folder for the port setting";
        return false;
    }
    folder_ = pattern;
    const std::string path = folder_ + "/registry.reg";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            error = "cannot write " + path;
            return false;
        }
    }
    ::setenv("OSTREL_REGISTRY", path.c_str(), 1);
    Registry registry;
    if (registry.openComponentKey(17, 1) != 1 ||
        registry.setValueInt("COMPort", static_cast<std::uint32_t>(comNumber)) != 1) {
        error = "cannot set the port in the temporary configuration " + path;
        return false;
    }
    return true;
}

} // namespace hartctl

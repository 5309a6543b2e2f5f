// The brick and language library of testmanager_bench: a component that does
// what a simple device driver does at start (reads a value, reports OK).
#include "core/BaseComponent.h"
#include "core/LanguageLibrary.h"
#include "core/Registry.h"

#include <string>

namespace {

class BenchComponent : public BaseComponent {
public:
    void readConfig(Registry* key) override {
        BaseComponent::readConfig(key);
        port = key->getValueInt("COMPort", 0, 1);
    }
    void init() override { okState = 1; }

private:
    int port = 0;
};

const OstrelStringEntry brickTexts[] = {{3000, "Bench component"}};

} // namespace

OSTREL_DEFINE_STRING_TABLE(brickTexts)

extern "C" __attribute__((visibility("default"))) CObject* ClassFactory(std::string className) {
    return className == "BenchComponent" ? new BenchComponent : nullptr;
}

#pragma once
// GPIB components on the real loader with the stand-in driver library: the
// library's test interface (rules, journal, reset), the environment that
// chooses it, and components made from a few settings.
#include "electronics/BaseGPIBComponent.h"
#include "support/ScopedEnv.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The stand-in's test interface, taken from the same loaded object the
// component loads (dlopen of the same path gives the same library).
class GpibStandIn {
public:
    GpibStandIn() {
        handle_ = ::dlopen(GPIB_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << ::dlerror();
        if (handle_ != nullptr) {
            reset_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "OstrelGpibSim_Reset"));
            load_ = reinterpret_cast<int (*)(const char*)>(::dlsym(handle_, "OstrelGpibSim_LoadRules"));
            lastError_ = reinterpret_cast<const char* (*)()>(::dlsym(handle_, "OstrelGpibSim_LastError"));
            journal_ = reinterpret_cast<long (*)(char*, long)>(::dlsym(handle_, "OstrelGpibSim_Journal"));
            reset_();
        }
    }
    ~GpibStandIn() {
        if (handle_ != nullptr) {
            reset_();
            ::dlclose(handle_);
        }
    }
    GpibStandIn(const GpibStandIn&) = delete;
    GpibStandIn& operator=(const GpibStandIn&) = delete;

    void load(const std::string& rules) { ASSERT_EQ(load_(rules.c_str()), 1) << lastError_(); }
    void reset() { reset_(); }
    std::string journal() const {
        const long size = journal_(nullptr, 0);
        std::string text(static_cast<std::size_t>(size) + 1, '\0');
        journal_(text.data(), size + 1);
        text.resize(static_cast<std::size_t>(size));
        return text;
    }
    // The journal lines that hold every one of `parts`.
    std::vector<std::string> lines(std::initializer_list<std::string> parts) const {
        std::vector<std::string> found;
        const std::string all = journal();
        std::size_t start = 0;
        while (start < all.size()) {
            const std::size_t end = all.find('\n', start);
            const std::string line = all.substr(start, end - start);
            bool every = true;
            for (const std::string& part : parts) {
                every = every && line.find(part) != std::string::npos;
            }
            if (every) {
                found.push_back(line);
            }
            start = end == std::string::npos ? all.size() : end + 1;
        }
        return found;
    }

private:
    void* handle_ = nullptr;
    void (*reset_)() = nullptr;
    int (*load_)(const char*) = nullptr;
    const char* (*lastError_)() = nullptr;
    long (*journal_)(char*, long) = nullptr;
};

// A component with its class name set, as the test manager would make it.
class TestGpibComponent : public BaseGPIBComponent {
public:
    explicit TestGpibComponent(const std::string& name = "Meter") {
        className = name;
        enabled = 1; // a disabled component would count as OK whatever happened
    }
    std::vector<std::string> messages() {
        CStringArray out;
        getMessages(&out);
        return std::vector<std::string>(out.begin(), out.end());
    }
    using BaseGPIBComponent::parseDataBlockHeader;
};

inline std::unique_ptr<TestGpibComponent> gpibComponent(int board, int pad, int timeoutCode = 11, int eos = 0,
                                                        int readLength = 260,
                                                        const std::string& name = "Meter") {
    auto component = std::make_unique<TestGpibComponent>(name);
    component->setGpibConfig(board, pad, timeoutCode, eos, readLength);
    return component;
}

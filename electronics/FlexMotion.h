#pragma once
// The motion board library "FlexMotion32.DLL" on the shared vendor-library
// loader, for every component that drives or reads a board of that family
// (motion controller, encoder reader, foot switch). A component names the
// calls it needs; the wrapper looks them up, calls them (a call the library
// lacks answers statusNoEntryPoint instead of crashing) and reports statuses
// the way every such component does.
#include "core/VendorLibrary.h"
#include "electronics/FlexMotionCalls.h"

#include <array>
#include <memory>
#include <span>
#include <string>

class FlexMotion {
public:
    static constexpr const char* windowsName = "FlexMotion32.DLL";

    // One call a component wants: required ones fail the lookup when missing;
    // unreported ones are looked up quietly (an optional extra of newer libraries).
    struct Wanted {
        flexmotion::Call call;
        bool required = true;
        bool reported = true;
    };

    // Where the library comes from: OSTREL_FLEXMOTION32_LIBRARY, else an
    // integrator's libflexmotion32.so, else our stand-in on the brick path.
    static VendorLibraryName libraryName();

    // Loads the library (host message 8 and false when it does not load), then
    // looks up every wanted call in order: host message 9 for each missing
    // reported one, and the lookup goes on. True when the library loaded and
    // every required call was found.
    bool load(std::span<const Wanted> wanted, const VendorReport& report);
    void unload();
    bool isLoaded() const { return library_ != nullptr; }
    bool has(flexmotion::Call call) const { return address(call) != nullptr; }

    // Reports a status as the board's components do: 0 nothing; -70025 only
    // empties the board's read-back buffer; anything else host message 1001
    // (status) and, when the board's last error can be read, its description.
    void reportStatus(flexmotion::i32 status, flexmotion::u8 board, const VendorReport& report);

    using u8 = flexmotion::u8;
    using u16 = flexmotion::u16;
    using u32 = flexmotion::u32;
    using i16 = flexmotion::i16;
    using i32 = flexmotion::i32;

    // One member per call of the table, named as there: flex.start(board, ...).
#define OSTREL_FLEXMOTION_MEMBER(member, name, parameters, arguments)                                        \
    i32 member parameters {                                                                                  \
        const auto f = reinterpret_cast<flexmotion::fn::member>(address(flexmotion::Call::member));          \
        return f != nullptr ? f arguments : flexmotion::statusNoEntryPoint;                                  \
    }
    OSTREL_FLEXMOTION_CALLS(OSTREL_FLEXMOTION_MEMBER)
#undef OSTREL_FLEXMOTION_MEMBER

private:
    void* address(flexmotion::Call call) const {
        return addresses_[static_cast<std::size_t>(call)];
    }

    std::unique_ptr<VendorLibrary> library_;
    std::array<void*, static_cast<std::size_t>(flexmotion::Call::count)> addresses_{};
};

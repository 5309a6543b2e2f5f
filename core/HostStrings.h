#pragma once
// Texts that belong to the station application (host messages), looked up by
// resource number. The framework and the bricks format them with printf-style
// arguments; the application registers its own texts, singly or through a
// provider, and English defaults cover the numbers the framework relies on.
//
// Formatting is type-checked: every conversion of the text is matched with the
// argument in its place, and a conversion whose argument is missing or of the
// wrong kind is rendered as hostArgMarker instead of reaching the C library.
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// Shown in place of a conversion that has no fitting argument.
inline constexpr std::string_view hostArgMarker = "<?>";

// Answers a resource number with its text, or nothing when it has none.
using HostStringProvider = std::function<std::optional<std::string>(unsigned id)>;

// Registers (or replaces) the text of one resource number.
void setHostString(unsigned id, std::string text);
// Installs a provider asked after the registered texts and before the
// defaults; an empty one removes it. Returns the previous provider.
HostStringProvider setHostStringProvider(HostStringProvider provider);
// Forgets every registered text and the provider (defaults stay).
void resetHostStrings();

// The text of a resource number: registered text, else the provider's, else
// the built-in default. Nothing when none of them has one.
std::optional<std::string> findHostString(unsigned id);
// As findHostString, with an empty text when there is none.
std::string hostString(unsigned id);

// One argument of a host message, keeping the kind it was given as.
class HostArg {
public:
    enum class Kind { Signed, Unsigned, Floating, Text };

    template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool>)
        HostArg(T value) // implicit on purpose: built from the call's arguments
        : kind_(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned), narrow_(sizeof(T) <= 4) {
        if constexpr (std::is_signed_v<T>) {
            signed_ = value; // NOLINT(bugprone-signed-char-misuse): a signed char argument is a small number;
                             // sign extension is meant
        } else {
            unsigned_ = value;
        }
    }
    template <typename T>
    requires std::floating_point<T> HostArg(T value)
        : kind_(Kind::Floating), floating_(static_cast<double>(value)) {}
    HostArg(const char* text) : kind_(Kind::Text), text_(text != nullptr ? text : "") {}
    HostArg(const std::string& text) : kind_(Kind::Text), text_(text) {}
    HostArg(std::string_view text) : kind_(Kind::Text), text_(text) {}

    Kind kind() const { return kind_; }
    bool isInteger() const { return kind_ == Kind::Signed || kind_ == Kind::Unsigned; }
    // 32 bits or fewer: %u and %x show it the way a 32-bit int is shown.
    bool isNarrow() const { return narrow_; }
    long long signedValue() const {
        return kind_ == Kind::Signed ? signed_ : static_cast<long long>(unsigned_);
    }
    unsigned long long unsignedValue() const;
    double floatingValue() const { return floating_; }
    std::string_view text() const { return text_; }

private:
    Kind kind_;
    bool narrow_ = false;
    long long signed_ = 0;
    unsigned long long unsigned_ = 0;
    double floating_ = 0.0;
    std::string_view text_;
};

// Formats `text` with `args` in the C locale (see the header comment). A
// conversion that cannot be honoured safely (unknown letter, "%n", "*" width,
// positional arguments, absurd width) also renders hostArgMarker.
std::string formatHostText(std::string_view text, std::span<const HostArg> args);
inline std::string formatHostText(std::string_view text, std::initializer_list<HostArg> args) {
    return formatHostText(text, std::span<const HostArg>(args.begin(), args.size()));
}

// The text of resource `id` formatted with `args`; a number without any text
// renders "<host message N>" so the gap is visible.
std::string formatHostMessageArgs(unsigned id, std::initializer_list<HostArg> args);

template <typename... Args> std::string formatHostMessage(unsigned id, const Args&... args) {
    return formatHostMessageArgs(id, {HostArg(args)...});
}

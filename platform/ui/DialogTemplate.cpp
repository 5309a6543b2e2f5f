/*
 * Reads a dialog template from JSON into a DialogTemplate, checking each field in turn and
 * stopping at the first problem. A Parser carries the origin text and a reference to the caller's
 * error string. Every failed check goes through fail, which writes one message and yields an empty
 * result. parse walks the root fields, then hands each entry of "controls" to parseControl, which
 * uses the same readInts, readText and readStyles helpers. kindNames serves both parsing and
 * controlKindName, so the JSON names and the printed names come from one table.
 */
#include "platform/ui/DialogTemplate.h"

#include "platform/ui/QtText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <set>

namespace platform::ui {
namespace {

struct KindName {
    const char* name;
    ControlKind kind;
};

// Two names, "static" and "label", map to ControlKind::Static; lookups by kind take the first
// match, so controlKindName gives "static" for it.
constexpr KindName kindNames[] = {
    {"static", ControlKind::Static},     {"label", ControlKind::Static},
    {"bitmap", ControlKind::Bitmap},     {"edit", ControlKind::Edit},
    {"button", ControlKind::Button},     {"defbutton", ControlKind::DefaultButton},
    {"checkbox", ControlKind::CheckBox}, {"radio", ControlKind::Radio},
    {"groupbox", ControlKind::GroupBox}, {"combobox", ControlKind::ComboBox},
    {"listbox", ControlKind::ListBox},   {"listview", ControlKind::ListView},
    {"tab", ControlKind::Tab},           {"progress", ControlKind::Progress},
    {"slider", ControlKind::Slider},
};

class Parser {
public:
    // error_ refers to the caller's string, which must outlive the parser; fail is the only place
    // that writes it.
    Parser(std::string origin, std::string& error) : origin_(std::move(origin)), error_(error) {}

    std::optional<DialogTemplate> parse(const QByteArray& json) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
        if (document.isNull()) {
            return fail("not valid JSON at offset " + std::to_string(parseError.offset) + ": " +
                        fromQString(parseError.errorString()));
        }
        if (!document.isObject()) {
            return fail("the template must be a JSON object");
        }
        const QJsonObject root = document.object();
        DialogTemplate result;

        // A name may be a non-empty text or a JSON number; a number is stored as its decimal text,
        // so 122 becomes "122".
        const QJsonValue name = root.value("name");
        if (name.isString() && !name.toString().isEmpty()) {
            result.name = fromQString(name.toString());
        } else if (name.isDouble()) {
            result.name = std::to_string(name.toInt());
        } else {
            return fail("\"name\" must be a non-empty text or a number");
        }
        // From here on every error message names the template as the origin followed by the name
        // in parentheses.
        origin_ += " (" + result.name + ")";

        // "size" is required: a missing or malformed entry fails, and there is no default.
        int size[2] = {0, 0};
        if (!readInts(root.value("size"), size, 2, "\"size\"")) {
            return std::nullopt;
        }
        result.width = size[0];
        result.height = size[1];

        // "font" is optional, and without it the struct's default font stays. When present it
        // needs a non-empty name and a whole size above zero, so a size of 8.5 or 0 fails, as does
        // a "font" that is not an object.
        if (root.contains("font")) {
            const QJsonObject font = root.value("font").toObject();
            const QJsonValue fontName = font.value("name");
            const QJsonValue fontSize = font.value("size");
            if (!fontName.isString() || fontName.toString().isEmpty() || !isWholeNumber(fontSize) ||
                fontSize.toInt() <= 0) {
                return fail("\"font\" needs a \"name\" and a positive \"size\" in points");
            }
            result.fontName = fromQString(fontName.toString());
            result.fontPointSize = fontSize.toInt();
        }
        if (!readText(root, "caption", result.caption, "the dialog") ||
            !readStyles(root, result.styles, "the dialog")) {
            return std::nullopt;
        }

        // A missing "controls" key gives an empty array from toArray, so a dialog without controls
        // parses; any other non-array value fails.
        const QJsonValue controls = root.value("controls");
        if (!controls.isUndefined() && !controls.isArray()) {
            return fail("\"controls\" must be an array");
        }
        std::set<int> usedIds;
        const QJsonArray list = controls.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            auto control = parseControl(list.at(i), static_cast<int>(i));
            if (!control) {
                return std::nullopt;
            }
            // Ids must be unique, except staticControlId, which any number of controls may share;
            // the number in the message is the control's position in the array, counting from 0.
            if (control->id != staticControlId && !usedIds.insert(control->id).second) {
                return fail("control " + std::to_string(i) + " repeats id " + std::to_string(control->id));
            }
            result.controls.push_back(std::move(*control));
        }
        return result;
    }

private:
    // Returning nullopt_t lets optional-returning callers return it directly, while the bool
    // helpers call it and then return false.
    std::nullopt_t fail(const std::string& what) {
        error_ = "Dialog template " + origin_ + ": " + what;
        return std::nullopt;
    }

    // A value counts as whole only when it is a JSON number equal to its int conversion: 3 passes,
    // 2.5 fails, and the text "3" fails because it is not a number.
    static bool isWholeNumber(const QJsonValue& value) {
        return value.isDouble() && value.toDouble() == static_cast<double>(value.toInt());
    }

    // Requires exactly `count` elements and fills out[0..count) in order; on failure some of `out`
    // may already be written, but every caller then returns nothing.
    bool readInts(const QJsonValue& value, int* out, int count, const std::string& what) {
        const QJsonArray array = value.toArray();
        if (!value.isArray() || array.size() != count) {
            fail(what + " must be an array of " + std::to_string(count) + " whole numbers");
            return false;
        }
        for (int i = 0; i < count; ++i) {
            if (!isWholeNumber(array.at(i))) {
                fail(what + " must be an array of " + std::to_string(count) + " whole numbers");
                return false;
            }
            out[i] = array.at(i).toInt();
        }
        return true;
    }

    // An absent key leaves `out` as it was, so the struct's default stays; a present value that is
    // not a text, null included, fails.
    bool readText(const QJsonObject& object, const char* key, std::string& out, const std::string& where) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined()) {
            return true;
        }
        if (!value.isString()) {
            fail("\"" + std::string(key) + "\" of " + where + " must be a text");
            return false;
        }
        out = fromQString(value.toString());
        return true;
    }

    // Appends to `out` rather than replacing it; an empty array is accepted and adds nothing.
    bool readStyles(const QJsonObject& object, std::vector<std::string>& out, const std::string& where) {
        const QJsonValue value = object.value("style");
        if (value.isUndefined()) {
            return true;
        }
        if (!value.isArray()) {
            fail("\"style\" of " + where + " must be an array of flag names");
            return false;
        }
        for (const auto& flag : value.toArray()) {
            if (!flag.isString()) {
                fail("\"style\" of " + where + " must be an array of flag names");
                return false;
            }
            out.push_back(fromQString(flag.toString()));
        }
        return true;
    }

    std::optional<ControlTemplate> parseControl(const QJsonValue& value, int index) {
        const std::string where = "control " + std::to_string(index);
        if (!value.isObject()) {
            return fail(where + " must be an object");
        }
        const QJsonObject object = value.toObject();
        ControlTemplate control;

        const QJsonValue id = object.value("id");
        if (!isWholeNumber(id)) {
            return fail(where + " needs a numeric \"id\"");
        }
        control.id = id.toInt();

        // A missing or non-text "kind" matches no entry in kindNames and fails as unknown.
        const std::string kind = fromQString(object.value("kind").toString());
        const auto found = std::find_if(std::begin(kindNames), std::end(kindNames),
                                        [&kind](const KindName& k) { return kind == k.name; });
        if (found == std::end(kindNames)) {
            return fail(where + " (id " + std::to_string(control.id) + ") has unknown \"kind\" \"" + kind +
                        "\"");
        }
        control.kind = found->kind;

        int rect[4] = {0, 0, 0, 0};
        if (!readInts(object.value("rect"), rect, 4, where + " \"rect\"")) {
            return std::nullopt;
        }
        // x and y may be negative; only the width and height must not be.
        if (rect[2] < 0 || rect[3] < 0) {
            return fail(where + " (id " + std::to_string(control.id) + ") has a negative size");
        }
        control.x = rect[0];
        control.y = rect[1];
        control.width = rect[2];
        control.height = rect[3];

        if (!readText(object, "text", control.text, where) || !readStyles(object, control.styles, where)) {
            return std::nullopt;
        }
        return control;
    }

    std::string origin_;
    std::string& error_;
};

} // namespace

// Exact, case-sensitive comparison with the flag names as written in the JSON.
bool ControlTemplate::hasStyle(const std::string& flag) const {
    return std::find(styles.begin(), styles.end(), flag) != styles.end();
}

bool DialogTemplate::hasStyle(const std::string& flag) const {
    return std::find(styles.begin(), styles.end(), flag) != styles.end();
}

// Linear search that returns the first control with that id; for staticControlId that is the first
// of the controls sharing it.
const ControlTemplate* DialogTemplate::control(int id) const {
    for (const ControlTemplate& c : controls) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

std::optional<DialogTemplate> parseDialogTemplate(const QByteArray& json, const std::string& origin,
                                                  std::string& error) {
    return Parser(origin, error).parse(json);
}

// The path itself becomes the origin in error messages.
std::optional<DialogTemplate> loadDialogTemplate(const QString& path, std::string& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error =
            "Dialog template " + fromQString(path) + " cannot be read: " + fromQString(file.errorString());
        return std::nullopt;
    }
    return parseDialogTemplate(file.readAll(), fromQString(path), error);
}

// Gives "?" for a kind that has no entry in kindNames.
const char* controlKindName(ControlKind kind) {
    for (const KindName& k : kindNames) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return "?";
}

} // namespace platform::ui

/*
 * Runs the Calibrate tab, which handles five groups of fields: three ranges (lower value, upper
 * value and units) and two offsets (one value and its units). A click, showing the tab or Apply
 * leads to readCalibration or writeCalibration, which hand each group to readGroup or writeGroup.
 * Both use controlsOf to map a group number to its edits, combo, communicator variable and message
 * names. Writing first checks every field through refusal and refusalOf and sends nothing if any
 * is refused. It then reads back each group that was written. The stepped progress bar is shared
 * by the whole-page and single-button paths.
 */
#include "app/FoundationHARTOutputSetupCalibratePage.h"

#include "app/EepromValueText.h"
#include "app/OutputSetupCodes.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HartCodes.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/ui/QtText.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace {

// Five groups at 20 each fill the bar to 100 on a whole-page read or write; a single button's
// group fills it in one step of 100.
constexpr int allGroupsBarStep = 20;
constexpr int singleGroupBarStep = 100;
// Milliseconds of event handling that activate allows before the blocking reads start.
constexpr unsigned pumpBeforeReadMs = 300;
// How long a full bar stays on screen before it is hidden.
constexpr unsigned showFullBarMs = 200;

// One button's job: the control id to bind, the group number it acts on, and whether it writes
// (true) or reads (false).
struct ButtonAction {
    int id;
    int group;
    bool write;
};

// The template's ten buttons, in the order of the page's `buttons` member.
constexpr ButtonAction buttonTable[] = {
    {1064, FoundationHARTOutputSetupCalibratePage::level1Range, false},
    {1065, FoundationHARTOutputSetupCalibratePage::level1Range, true},
    {1066, FoundationHARTOutputSetupCalibratePage::level1Offset, false},
    {1067, FoundationHARTOutputSetupCalibratePage::level1Offset, true},
    {1068, FoundationHARTOutputSetupCalibratePage::level2Offset, false},
    {1069, FoundationHARTOutputSetupCalibratePage::level2Offset, true},
    {1070, FoundationHARTOutputSetupCalibratePage::level2Range, false},
    {1071, FoundationHARTOutputSetupCalibratePage::level2Range, true},
    {1072, FoundationHARTOutputSetupCalibratePage::temperatureRange, false},
    {1073, FoundationHARTOutputSetupCalibratePage::temperatureRange, true},
};
// Keeps the table and the page's button array the same length, so the index loops in
// doDataExchange and onInitDialog cannot run past either.
static_assert(std::size(buttonTable) ==
              std::tuple_size_v<decltype(FoundationHARTOutputSetupCalibratePage::buttons)>);

// For example, 3.14159f is shown as "3.14"; readGroup uses this for every value it sets.
std::string twoDecimals(float value) {
    return platform::formatC("%0.2f", static_cast<double>(value));
}

// For example, "  12.5 " gives first = 2 and last = 5, so substr(2, 4) returns "12.5"; blank or
// tab-only text returns empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Why a field's text is not a value to write, or empty when `value` took it.
// Only a whole number is taken: the C library's reading would send "12,5" as
// 12 and "x5" as 0 while the field still showed what was typed.
std::string refusalOf(const QLineEdit& edit, const char* field, float& value) {
    const std::string text = trimmed(platform::ui::fromQString(edit.text()));
    const std::string name = std::string("\"") + field + "\"";
    if (text.empty()) {
        return name + " has no value. Nothing was written to the transmitter.";
    }
    // parseFloatText sets value when it takes the text; then the empty string means "no refusal".
    if (parseFloatText(text, value)) {
        return {};
    }
    // A number too large for what the transmitter stores, rather than no number.
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    double parsed = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, parsed, std::chars_format::general);
    // Out of range only when from_chars consumes the whole text and either overflows a double or
    // gives a finite double that parseFloatText still refused; text with a stray character such as
    // "12,5" stops early and counts as not a number.
    const bool tooLarge = stop == end && (error == std::errc::result_out_of_range ||
                                          (error == std::errc() && std::isfinite(parsed)));
    if (tooLarge) {
        return "\"" + text + "\" is out of range for " + name + ". Nothing was written to the transmitter.";
    }
    return "\"" + text + "\" is not a number. Please enter a number for " + name +
           ". Nothing was written to the transmitter.";
}

// For example, {"Level #1 range", "Temperature range"} becomes "Level #1 range, Temperature
// range".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

} // namespace

FoundationHARTOutputSetupCalibratePage::FoundationHARTOutputSetupCalibratePage(int factoryMode)
    : BaseFoundationHARTPage(factoryMode) {}

FoundationHARTOutputSetupCalibratePage::~FoundationHARTOutputSetupCalibratePage() = default;

void FoundationHARTOutputSetupCalibratePage::createWindow(QWidget* parent,
                                                          BaseCommunicator* newCommunicator) {
    BaseFoundationHARTPage::createWindow(parent, newCommunicator);
    createFromTemplate(templateName, parent);
}

void FoundationHARTOutputSetupCalibratePage::doDataExchange(platform::ui::ControlBinder& dx) {
    BaseFoundationHARTPage::doDataExchange(dx);
    dx.bind(1052, level1LowerEdit);
    dx.bind(1053, level1UpperEdit);
    dx.bind(1055, level1OffsetEdit);
    dx.bind(1056, level2LowerEdit);
    dx.bind(1057, level2UpperEdit);
    dx.bind(1059, level2OffsetEdit);
    dx.bind(1060, temperatureLowerEdit);
    dx.bind(1061, temperatureUpperEdit);
    dx.bind(1054, level1UnitsCombo);
    dx.bind(1058, level2UnitsCombo);
    dx.bind(1062, temperatureUnitsCombo);
    // Button i gets the id in row i of buttonTable, so the array order follows the table.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        dx.bind(buttonTable[i].id, buttons[i]);
    }
    dx.bind(progressBarId, progressBar);
}

void FoundationHARTOutputSetupCalibratePage::onInitDialog() {
    BaseFoundationHARTPage::onInitDialog();
    fillCodeCombo(level1UnitsCombo, lengthUnitEntries());
    fillCodeCombo(level2UnitsCombo, lengthUnitEntries());
    fillCodeCombo(temperatureUnitsCombo, temperatureUnitEntries());
    // Each lambda captures its own copy of the table row, so a click runs runButton with that
    // row's group and direction.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const ButtonAction action = buttonTable[i];
        QObject::connect(&buttons[i], &QPushButton::clicked, this,
                         [this, action] { runButton(action.group, action.write); });
    }
}

FoundationHARTOutputSetupCalibratePage::GroupControls
FoundationHARTOutputSetupCalibratePage::controlsOf(int group) {
    // The default branch serves level2Offset and any other number. Callers pass only 1 to 5,
    // having rejected other values first.
    switch (group) {
    case level1Range:
        return {HartCodes::levelFloat1, &level1LowerEdit,      &level1UpperEdit,     &level1UnitsCombo,
                "Level #1 range",       "Level #1 Zero (LRV)", "Level #1 Span (URV)"};
    case level2Range:
        return {HartCodes::levelFloat2, &level2LowerEdit,      &level2UpperEdit,     &level2UnitsCombo,
                "Level #2 range",       "Level #2 Zero (LRV)", "Level #2 Span (URV)"};
    case temperatureRange:
        return {HartCodes::temperature,  &temperatureLowerEdit, &temperatureUpperEdit,
                &temperatureUnitsCombo,  "Temperature range",   "Temperature Zero (LRV)",
                "Temperature Span (URV)"};
    case level1Offset:
        return {HartCodes::levelFloat1, &level1OffsetEdit, nullptr, &level1UnitsCombo,
                "Level #1 offset",      "Level #1 Offset", nullptr};
    default:
        return {HartCodes::levelFloat2, &level2OffsetEdit, nullptr, &level2UnitsCombo,
                "Level #2 offset",      "Level #2 Offset", nullptr};
    }
}

void FoundationHARTOutputSetupCalibratePage::activate() {
    // The busy state is raised and the status cleared, then the page is painted and given time for
    // events before the five blocking reads.
    postBusy(1);
    clearStatusText();
    repaint();
    pumpMessagesFor(pumpBeforeReadMs);
    readCalibration(allGroups);
    update();
    postBusy(0);
}

void FoundationHARTOutputSetupCalibratePage::commitPage() {
    writeCalibration(allGroups);
}

int FoundationHARTOutputSetupCalibratePage::readCalibration(int group) {
    // A group outside 0 to 5 returns 0 at once, with no message.
    if (group < allGroups || group > level2Offset) {
        return 0;
    }
    std::vector<std::string> failed;
    if (group != allGroups) {
        if (!readGroup(group)) {
            failed.push_back(withRefusal(controlsOf(group).name));
        }
    } else {
        // Steps of 20, one per group, bring the bar to 100 after level2Offset.
        progressBar.start(allGroupsBarStep);
        for (int each = level1Range; each <= level2Offset; ++each) {
            if (!readGroup(each)) {
                failed.push_back(withRefusal(controlsOf(each).name));
            }
            progressBar.stepIt();
        }
        // The full bar is painted and held for showFullBarMs before it is hidden.
        repaint();
        platform::clock().sleepMs(showFullBarMs);
        progressBar.hide();
    }
    if (!failed.empty()) {
        platform::report("Error reading from the transmitter: " + joined(failed) +
                         ". These fields still show what they showed before.");
        return 0;
    }
    return 1;
}

std::string FoundationHARTOutputSetupCalibratePage::refusal(int group, TypedValues& values) {
    // The lower field is checked first, and the upper only if the lower passed, so at most one
    // message is returned; offsets have no upper field.
    const GroupControls controls = controlsOf(group);
    std::string why = refusalOf(*controls.lower, controls.lowerName, values.lower);
    if (why.empty() && controls.upper != nullptr) {
        why = refusalOf(*controls.upper, controls.upperName, values.upper);
    }
    return why;
}

int FoundationHARTOutputSetupCalibratePage::writeCalibration(int group) {
    if (group < allGroups || group > level2Offset) {
        return 0;
    }
    // For example, temperatureRange (3) gives first = last = 3, and allGroups gives 1 to 5.
    const int first = group == allGroups ? static_cast<int>(level1Range) : group;
    const int last = group == allGroups ? static_cast<int>(level2Offset) : group;
    // Every field is checked before anything is sent: Apply writes all five
    // groups or none.
    std::array<TypedValues, groupTotal + 1> values{};
    // values is indexed by group number, so slot 0 stays unused and groupTotal + 1 slots cover
    // groups 1 to 5; the first refusal reports and returns before any bar or write.
    for (int each = first; each <= last; ++each) {
        const std::string why = refusal(each, values[static_cast<std::size_t>(each)]);
        if (!why.empty()) {
            platform::report(why);
            return 0;
        }
    }
    if (group == allGroups) {
        progressBar.start(allGroupsBarStep);
    }
    std::vector<std::string> failed;
    // Only groups whose write succeeded go in written, so a failed group is neither read back nor
    // changed on screen.
    std::vector<int> written;
    for (int each = first; each <= last; ++each) {
        if (writeGroup(each, values[static_cast<std::size_t>(each)])) {
            written.push_back(each);
        } else {
            failed.push_back(withRefusal(controlsOf(each).name));
        }
        if (group == allGroups) {
            progressBar.stepIt();
        }
    }
    // What the transmitter made of the values (it keeps what it stores, in
    // its own rounding) is what the fields show from now on.
    std::vector<std::string> unread;
    // Read-back happens after every write, so a write that changes a unit first does not affect
    // values read before it.
    for (int each : written) {
        if (!readGroup(each)) {
            unread.push_back(withRefusal(controlsOf(each).name));
        }
    }
    if (group == allGroups) {
        platform::clock().sleepMs(showFullBarMs);
        progressBar.hide();
    }
    if (!failed.empty()) {
        platform::report("Error writing to the transmitter: " + joined(failed) + ".");
    }
    if (!unread.empty()) {
        platform::report("Written, but could not be read back from the transmitter: " + joined(unread) + ".");
    }
    // 1 only when every group both wrote and read back; either list being non-empty has already
    // produced its own message.
    return failed.empty() && unread.empty() ? 1 : 0;
}

bool FoundationHARTOutputSetupCalibratePage::readGroup(int group) {
    // With no communicator, each group counts as a failure, and the callers report it by name.
    if (hartCommunicator == nullptr) {
        return false;
    }
    update();
    const GroupControls controls = controlsOf(group);
    // A failed read sets nothing: the fields keep what they showed, never a
    // value that was not read.
    bool ok = false;
    // A non-null upper field marks a range group; offsets take the else branch.
    if (controls.upper != nullptr) {
        float lower = 0.0f;
        float upper = 0.0f;
        std::uint8_t units = 0;
        ok = hartCommunicator->readRange(controls.variable, &lower, &upper, &units) == 1;
        if (ok) {
            controls.lower->setText(platform::ui::toQString(twoDecimals(lower)));
            controls.upper->setText(platform::ui::toQString(twoDecimals(upper)));
            // A units code missing from the combo leaves the previous selection in place, while
            // the two values still change.
            const int index = controls.units->findData(units);
            if (index >= 0) {
                controls.units->setCurrentIndex(index);
            }
        }
    } else {
        // The offset's units are those of its level's range; the ones read here are not shown.
        std::uint8_t units = 0;
        float offset = 0.0f;
        // Success is a return of exactly 1, as with readRange.
        ok = hartCommunicator->readOffset(controls.variable, &units, &offset) == 1;
        if (ok) {
            controls.lower->setText(platform::ui::toQString(twoDecimals(offset)));
        }
    }
    repaint();
    return ok;
}

bool FoundationHARTOutputSetupCalibratePage::writeGroup(int group, const TypedValues& values) {
    if (hartCommunicator == nullptr) {
        return false;
    }
    update();
    const GroupControls controls = controlsOf(group);
    // No selection sends 255, which the transmitter refuses as a units code.
    const auto units = static_cast<std::uint8_t>(controls.units->getSelectedData());
    // writeOffset takes the units before the value, while writeRange takes them after the two
    // values.
    const int result =
        controls.upper != nullptr
            ? hartCommunicator->writeRange(controls.variable, values.lower, values.upper, units)
            : hartCommunicator->writeOffset(controls.variable, units, values.lower);
    repaint();
    return result == 1;
}

void FoundationHARTOutputSetupCalibratePage::runButton(int group, bool write) {
    // A single step of 100 fills the bar. The group is read or written, and the full bar is held
    // for showFullBarMs and then hidden, whatever the result.
    progressBar.start(singleGroupBarStep);
    if (write) {
        writeCalibration(group);
    } else {
        readCalibration(group);
    }
    repaint();
    platform::clock().sleepMs(showFullBarMs);
    progressBar.hide();
}

// Crosspoint switch matrix on GPIB: card enumeration, crosspoints from relay
// names, and the closed crosspoints read back from its status.
#include "devices/KeithleyMatrixComponent.h"

#include "core/HostStrings.h"
#include "devices/InstrumentControlDialogs.h"
#include "devices/MatrixRelayName.h"
#include "platform/Numbers.h"

#include <algorithm>

namespace {

using instrument::Argument;
using instrument::CommandRow;

// Commands not listed here (other than 5 to 7, handled in executeCommand) do nothing and return 1.
// Command 8 puts its text between "D" and "X".
constexpr CommandRow commands[] = {
    {.command = 4, .write = "*RSTX"},
    {.command = 8, .write = "D%sX", .argument = Argument::Text},
};

// The matrix's card status may come late after a reset: asked this often.
constexpr int cardStatusAttempts = 4;
constexpr std::size_t cardNameLength = 6;

// Only trailing spaces, CR and LF are removed. Leading blanks and blanks inside the text stay.
std::string trimmedRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

} // namespace

KeithleyMatrixComponent::KeithleyMatrixComponent() {
    className = "KeithleyMatrixComponent";
}

void KeithleyMatrixComponent::init() {
    std::lock_guard lock(lockComponent());
    BaseGPIBComponent::init();
    if (okState == 0) {
        return;
    }
    // The reset's result is ignored. A reset that fails still shows up through the identification
    // query that follows.
    executeCommand(4, "");
    std::string identification;
    okState = query("*IDN?", identification);
    if (okState == 0) {
        return;
    }
    // CR and LF are removed wherever they occur, and then trailing spaces are trimmed before host
    // message 1023.
    std::erase_if(identification, [](char c) { return c == '\n' || c == '\r'; });
    putMsg(formatHostMessage(1023, trimmedRight(identification), pad));
    enumerateCards();
}

std::vector<KeithleyMatrixComponent::Card> KeithleyMatrixComponent::parseCards(std::string_view answer) {
    std::vector<Card> cards;
    const auto cid = answer.find("CID");
    if (cid == std::string_view::npos) {
        return cards;
    }
    const std::string_view list = answer.substr(cid + 3);
    // Each position from '1' to '6' is looked up independently, so a missing marker only skips
    // that slot. For example "CID1=ABCDEF2=NONE  " yields the single card "1" named "ABCDEF".
    for (char position = '1'; position <= '6'; ++position) {
        const std::string marker = {position, '='};
        const auto at = list.find(marker);
        if (at == std::string_view::npos) {
            continue;
        }
        const std::string name = trimmedRight(instrument::field(list, at + marker.size(), cardNameLength));
        if (!name.empty() && name != "NONE") {
            cards.push_back({std::string(1, position), name});
        }
    }
    return cards;
}

void KeithleyMatrixComponent::enumerateCards() {
    std::string answer;
    // Each attempt starts with an empty answer. An answer without "CID" counts as a failed
    // attempt. After four such attempts the method returns with no card reported and no message.
    for (int attempt = 0; attempt < cardStatusAttempts; ++attempt) {
        answer.clear();
        if (query("U5,0X", answer) == 1 && answer.find("CID") != std::string::npos) {
            for (const Card& card : parseCards(answer)) {
                putMsg(formatHostMessage(1040, card.position, card.name));
            }
            return;
        }
    }
}

int KeithleyMatrixComponent::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    if (command == 5) {
        return reportClosed();
    }
    // Close (6) and open (7) are built from the relay name by switchCrosspoint instead of the
    // command table.
    if (command == 6 || command == 7) {
        return switchCrosspoint(command, text);
    }
    // Both cases are refused because the matrix would treat either letter as the execute
    // character.
    if (command == 8 && text.find_first_of("Xx") != std::string::npos) {
        // "X" executes what came before it: the rest would run as commands.
        putMsg(platform::formatC("Command 8 to %s not sent: '%s' holds an 'X'", portWhere().c_str(),
                                 instrument::printable(text).c_str()));
        return 0;
    }
    const CommandRow* row = instrument::findRow(commands, command);
    // Any other command with no table row succeeds without sending anything.
    return row == nullptr ? 1 : runRow(*row, text, nullptr);
}

int KeithleyMatrixComponent::switchCrosspoint(int command, const std::string& name) {
    const auto crosspoint = matrix::parseRelayName(name);
    // Rows are the letters A to Z.
    if (!crosspoint || crosspoint->first < 1 || crosspoint->first > 26) {
        putMsg(platform::formatC("Command %d to %s not sent: '%s' is not a row from 1 to 26 and a column "
                                 "joined by '-'",
                                 command, portWhere().c_str(), instrument::printable(name).c_str()));
        return 0;
    }
    // Row 1 maps to 'A' because '@' comes just before 'A'. For example "3-12" closes with "CC12X"
    // and opens with "NC12X"; a column above 99 is written with all its digits.
    const char row = static_cast<char>('@' + crosspoint->first);
    return gpibWrite(platform::formatC(command == 6 ? "C%c%02dX" : "N%c%02dX", row, crosspoint->second));
}

int KeithleyMatrixComponent::reportClosed() {
    std::string answer;
    // G2X is written before U2,0X is queried. If either step fails, nothing is reported and 0 is
    // returned.
    if (gpibWrite("G2X") == 0 || query("U2,0X", answer) == 0) {
        return 0;
    }
    std::erase_if(answer, [](char c) { return c == '\r' || c == '\n'; });
    // Comma-separated crosspoints, each a row letter and a three-digit
    // column; anything else in the list is not a crosspoint.
    std::size_t start = 0;
    // The <= lets the last item after the final comma be examined. An empty answer gives one empty
    // item, which the size check skips.
    while (start <= answer.size()) {
        auto end = answer.find(',', start);
        if (end == std::string::npos) {
            end = answer.size();
        }
        const std::string item = answer.substr(start, end - start);
        start = end + 1;
        if (item.size() != 4 || item[0] < 'A' || item[0] > 'Z' ||
            !std::all_of(item.begin() + 1, item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // Here rows count from 0, so "B012" reports row 1 and column 12, while switchCrosspoint
        // takes 'A' as row 1.
        putMsg(formatHostMessage(1024, item[0] - 'A', std::stoi(item.substr(1))));
    }
    return 1;
}

BaseDialog* KeithleyMatrixComponent::getControlDialog() {
    return new MatrixControlDialog();
}

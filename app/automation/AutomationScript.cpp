/*
 * Turns script text into checked commands. parseScript cuts the text at newlines and passes each
 * line with its 1-based number to parseLine. parseLine splits the words, finds the verb in kVerbs,
 * checks the number of arguments and each verb's own rules, and converts numeric arguments. Bad
 * lines are collected as errors rather than stopping, so every one of them is reported.
 * parseValue, valuesMatch and describeValue turn set and expect words into platform values,
 * compare them and write them back for reports.
 */
#include "app/automation/AutomationScript.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace automation {

namespace {

// One row a verb: its word in scripts, the bounds on the count of arguments after it, and whether
// each argument must be a finite number.
struct VerbSpec {
    const char* name;
    Verb verb;
    int minWords, maxWords;
    bool numeric; // every argument a finite number
};

// Every Verb has exactly one row, and no name appears twice, so the lookups in parseLine and
// verbName each find one row.
constexpr VerbSpec kVerbs[] = {
    {"open", Verb::Open, 1, 1, false},
    {"wait-image", Verb::WaitImage, 0, 1, true},
    {"set", Verb::Set, 2, 2, false},
    {"expect", Verb::Expect, 2, 2, false},
    {"screenshot", Verb::Screenshot, 1, 2, false},
    {"close", Verb::Close, 0, 0, false},
    {"quit", Verb::Quit, 0, 0, false},
    {"zoom", Verb::Zoom, 1, 1, true},
    {"fit", Verb::Fit, 0, 0, false},
    {"mode", Verb::Mode, 1, 1, false},
    {"drag", Verb::Drag, 4, 4, true},
    {"wheel", Verb::Wheel, 2, 2, true},
    {"slider", Verb::Slider, 2, 2, false},
    {"click", Verb::Click, 1, 1, false},
    {"key", Verb::Key, 1, 1, false},
    {"export", Verb::Export, 2, 2, false},
    {"preset-save", Verb::PresetSave, 2, 64, false},
    {"preset-apply", Verb::PresetApply, 1, 1, false},
    {"rotate", Verb::Rotate, 1, 1, false},
    {"update", Verb::Update, 0, 0, false},
    {"pref", Verb::Pref, 2, 2, false},
    {"menu", Verb::Menu, 1, 1, false},
    {"type", Verb::Type, 2, 2, false},
    {"choose", Verb::Choose, 1, 64, false},
    {"expect-item", Verb::ExpectItem, 2, 2, false},
    {"browse", Verb::Browse, 1, 1, false},
    {"select", Verb::Select, 1, 4096, false},
    {"batch", Verb::Batch, 1, 2, false},
    {"wait-batch", Verb::WaitBatch, 0, 1, true},
    {"cancel", Verb::Cancel, 0, 0, false},
};

// '\r' counts as a blank, so lines that end in "\r\n" leave no carriage return on their last word;
// '\n' never reaches here because parseScript cuts at it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits at blanks; false (with `error`) for an unterminated quote.
bool splitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
    size_t i = 0;
    while (true) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i == line.size()) return true;
        // A word is quoted only when it starts with a quote; in ab"c the quote is plain text.
        // Inside quotes, a backslash escapes only a quote or a backslash, so "a\"b c" gives a"b c,
        // "a\nb" keeps its backslash, and "" gives an empty word.
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    word += line[i++];
                    continue;
                }
                word += c;
            }
            if (!closed) {
                error = "unterminated quote";
                return false;
            }
            // For example, "a"b is rejected rather than read as one word.
            if (i < line.size() && !isBlank(line[i])) {
                error = "text right after a closing quote";
                return false;
            }
        } else {
            while (i < line.size() && !isBlank(line[i]))
                word += line[i++];
        }
        words.push_back(std::move(word));
    }
}

std::optional<double> parseNumber(const std::string& word) {
    if (word.empty()) return std::nullopt;
    const char* begin = word.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    // The whole word must be read, so "1.5x" fails. Results that are out of range and the
    // infinities and NaN that strtod accepts ("inf", "nan") are refused too.
    if (end != begin + word.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int64_t> parseInteger(const std::string& word) {
    if (word.empty()) return std::nullopt;
    const char* begin = word.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 10 and the whole word, so "1.5" fails here, and parseValue then reads it as a real.
    const long long value = std::strtoll(begin, &end, 10);
    if (end != begin + word.size() || errno == ERANGE) return std::nullopt;
    return int64_t(value);
}

// Gives the report text of a command: the line as written, quotes included, without blanks at
// either end.
std::string trimmed(std::string_view line) {
    size_t first = 0, last = line.size();
    while (first < last && isBlank(line[first]))
        ++first;
    while (last > first && isBlank(line[last - 1]))
        --last;
    return std::string(line.substr(first, last - first));
}

} // namespace

const char* verbName(Verb verb) {
    for (const VerbSpec& spec : kVerbs)
        if (spec.verb == verb) return spec.name;
    return "?";
}

std::optional<Command> parseLine(std::string_view line, int number, std::string& error) {
    // Cleared first, because parseScript takes nullopt with an empty error as a comment or an
    // empty line.
    error.clear();
    std::vector<std::string> words;
    if (!splitWords(line, words, error)) return std::nullopt;
    // A first word that starts with '#' makes a comment even when quoted, as in "#x" y.
    if (words.empty() || words.front().front() == '#') return std::nullopt;
    const VerbSpec* spec = nullptr;
    for (const VerbSpec& candidate : kVerbs)
        if (words.front() == candidate.name) spec = &candidate;
    if (!spec) {
        error = "unknown command \"" + words.front() + "\"";
        return std::nullopt;
    }
    Command command;
    command.line = number;
    command.verb = spec->verb;
    command.text = trimmed(line);
    // The verb itself is not counted among the arguments checked against the bounds.
    command.words.assign(words.begin() + 1, words.end());
    const int count = int(command.words.size());
    // Examples of the message: "open takes 1 argument, not 2", "screenshot takes 1 or 2 arguments,
    // not 3", "select takes 1 to 4096 arguments, not 0", "close takes 0 arguments, not 1".
    if (count < spec->minWords || count > spec->maxWords) {
        std::ostringstream expected;
        expected << spec->name << " takes " << spec->minWords;
        if (spec->maxWords != spec->minWords)
            expected << (spec->maxWords - spec->minWords > 1 ? " to " : " or ") << spec->maxWords;
        expected << (spec->maxWords == 1 && spec->minWords == 1 ? " argument" : " arguments") << ", not "
                 << count;
        error = expected.str();
        return std::nullopt;
    }
    // The numbers keep the order of the words, so drag's numbers are X1 Y1 X2 Y2.
    if (spec->numeric)
        for (const std::string& word : command.words) {
            const auto value = parseNumber(word);
            if (!value) {
                error = std::string(spec->name) + ": \"" + word + "\" is not a number";
                return std::nullopt;
            }
            command.numbers.push_back(*value);
        }
    // Rejects a time of 0 or below, so each deadline the runner sets lies after the start.
    if ((spec->verb == Verb::WaitImage || spec->verb == Verb::WaitBatch) && !command.numbers.empty() &&
        command.numbers[0] <= 0) {
        error = std::string(spec->name) + ": the time must be above 0 seconds";
        return std::nullopt;
    }
    // "File" and "File/Export As/JPEG..." pass; "", "/File" and "File/" fail.
    if (spec->verb == Verb::Menu &&
        (command.words[0].empty() || command.words[0].front() == '/' || command.words[0].back() == '/')) {
        error = "menu: a menu, or a menu and an item, as \"Title/Item\"";
        return std::nullopt;
    }
    // Zoom takes exactly one numeric word, so numbers[0] is there.
    if (spec->verb == Verb::Zoom && command.numbers[0] <= 0) {
        error = "zoom: the factor must be above 0";
        return std::nullopt;
    }
    if (spec->verb == Verb::Mode && command.words[0] != "pan" && command.words[0] != "crop" &&
        command.words[0] != "eyedropper") {
        error = "mode is pan, crop or eyedropper, not \"" + command.words[0] + "\"";
        return std::nullopt;
    }
    if (spec->verb == Verb::Rotate && command.words[0] != "cw" && command.words[0] != "ccw") {
        error = "rotate is cw or ccw, not \"" + command.words[0] + "\"";
        return std::nullopt;
    }
    if (spec->verb == Verb::Export && command.words[0] != "jpeg" && command.words[0] != "tiff" &&
        command.words[0] != "dng" && command.words[0] != "exr") {
        error = "export is jpeg, tiff, dng or exr, not \"" + command.words[0] + "\"";
        return std::nullopt;
    }
    // Slider is not numeric in kVerbs, so its value is checked here but kept only in words.
    if (spec->verb == Verb::Slider && !parseNumber(command.words[1])) {
        error = "slider: the value must be a number";
        return std::nullopt;
    }
    // Rejects an empty name, any folder part and any name that starts with a dot, which covers "."
    // and "..".
    if (spec->verb == Verb::Screenshot &&
        (command.words[0].empty() || command.words[0].find('/') != std::string::npos ||
         command.words[0][0] == '.')) {
        error = "screenshot: a plain file name, without folders";
        return std::nullopt;
    }
    if (spec->verb == Verb::Screenshot && count == 2 && command.words[1] != "window" &&
        command.words[1] != "view" && command.words[1] != "histogram" && command.words[1] != "screen") {
        error = "screenshot: the part is window, view, histogram or screen, not \"" + command.words[1] + "\"";
        return std::nullopt;
    }
    return command;
}

Script parseScript(std::string_view text) {
    Script script;
    int number = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++number;
        std::string error;
        if (auto command = parseLine(text.substr(start, end - start), number, error))
            script.commands.push_back(std::move(*command));
        else if (!error.empty())
            script.errors.push_back("line " + std::to_string(number) + ": " + error);
        // After the last line, end equals the size, so start passes it and the loop stops.
        start = end + 1;
    }
    return script;
}

// The order of the checks decides the type: "true" is a boolean, "3" an integer, "3.0" or "1e3" a
// real, and "inf" text, since parseNumber refuses it.
std::optional<platform::Value> parseValue(const std::string& word) {
    if (word == "none") return std::nullopt;
    if (word == "true") return platform::Value(true);
    if (word == "false") return platform::Value(false);
    if (auto integer = parseInteger(word)) return platform::Value(*integer);
    if (auto real = parseNumber(word)) return platform::Value(*real);
    return platform::Value(word);
}

bool valuesMatch(const std::optional<platform::Value>& actual,
                 const std::optional<platform::Value>& expected) {
    const bool actualNone = !actual || actual->isNull(), expectedNone = !expected || expected->isNull();
    // A missing value and a null Value both count as none, and none matches only none.
    if (actualNone || expectedNone) return actualNone == expectedNone;
    if (actual->isNumber() && expected->isNumber()) {
        const double a = actual->doubleValue(), b = expected->doubleValue();
        // The tolerance grows with the expected value: for b = 1000 it is 0.001, and for b = 0.5
        // it stays at 1e-6.
        return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b));
    }
    return *actual == *expected;
}

std::string describeValue(const std::optional<platform::Value>& value) {
    if (!value || value->isNull()) return "none";
    if (const bool* b = value->boolean()) return *b ? "true" : "false";
    if (const int64_t* i = value->integer()) return std::to_string(*i);
    if (const double* d = value->real()) {
        std::ostringstream out;
        // Nine significant digits, so 1.0/3 is written "0.333333333".
        out.precision(9);
        out << *d;
        return out.str();
    }
    if (const std::string* s = value->string()) return "\"" + *s + "\"";
    if (value->isDictionary()) return "(a dictionary)";
    if (value->isArray()) return "(an array)";
    return "(a value)";
}

} // namespace automation

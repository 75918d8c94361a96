/*
 * Steps through a parsed script by handing each command to the host's start and, while it stays
 * pending, to poll on later calls, with a deadline taken from the injected clock. The constructor
 * counts the script's parse errors as failures and, when there are any, ends the run before a
 * single command. Between calls, next_, pending_ and deadline_ keep the position, so step never
 * blocks. Each ended command goes through finish, which writes its report line and counts failures
 * for exitStatus.
 */
#include "app/automation/AutomationRunner.h"

#include <chrono>
#include <sstream>

namespace automation {

Runner::Runner(Script script, Host& host, std::ostream& report, Clock clock)
    : script_(std::move(script)), host_(host), report_(report), clock_(std::move(clock)) {
    for (const std::string& error : script_.errors) {
        report_ << error << "\n";
        ++failures_;
    }
    // A script that does not parse runs nothing.
    if (failures_ > 0) finished_ = true;
}

Runner::Clock Runner::steadyClock() {
    return [] {
        using namespace std::chrono;
        // Only differences of this value are used, so the clock's epoch does not matter.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
}

// For example, "wait-image 5" gives 5 and "wait-image" gives 60; parseLine lets only times above 0
// through.
double Runner::timeLimit(const Command& command) {
    if (command.verb == Verb::WaitImage)
        return command.numbers.empty() ? kDefaultImageWait : command.numbers[0];
    if (command.verb == Verb::WaitBatch)
        return command.numbers.empty() ? kDefaultBatchWait : command.numbers[0];
    return kDefaultSettleWait;
}

bool Runner::step() {
    // Commands that end at once run back to back in one call; the first pending one returns true,
    // and the end of the script or a quit returns false.
    while (!finished_) {
        if (next_ == script_.commands.size()) {
            finished_ = true;
            break;
        }
        const Command& command = script_.commands[next_];
        Outcome outcome;
        if (pending_) {
            outcome = host_.poll(command);
            if (outcome.state == Outcome::State::Pending) {
                // Still within the time, so pending_ stays set and the next call polls the same
                // command. Started at 100 with "wait-image 5", the deadline is 105: a poll at
                // 104.9 returns true, and a poll at 105 fails with "timed out after 5 s".
                if (clock_() < deadline_) return true;
                std::ostringstream message;
                message << "timed out after " << timeLimit(command) << " s";
                outcome = Outcome::failed(message.str());
            }
        } else {
            outcome = host_.start(command);
            if (outcome.state == Outcome::State::Pending) {
                pending_ = true;
                deadline_ = clock_() + timeLimit(command);
                return true;
            }
        }
        // Cleared before moving on, so the next command is started rather than polled.
        pending_ = false;
        finish(command, outcome);
        ++next_;
        // Commands after a quit are never run.
        if (command.verb == Verb::Quit) finished_ = true;
    }
    return false;
}

void Runner::finish(const Command& command, const Outcome& outcome) {
    const bool passed = outcome.state == Outcome::State::Passed;
    if (!passed) ++failures_;
    report_ << "line " << command.line << ": " << (passed ? "ok" : "FAILED") << ": " << command.text;
    if (!outcome.message.empty()) report_ << ": " << outcome.message;
    report_ << "\n";
    // Flushed so each line can be read while a later command is still pending.
    report_.flush();
}

} // namespace automation

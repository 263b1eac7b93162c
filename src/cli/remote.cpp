/*
 * Decides whether a command is carried out by the program that owns the session bus name and, when
 * it is, runs it as calls on bus::Client. runThroughOwner checks in order for a reachable owner,
 * an answer about its settings folder, the same folder, and, for commands that use the mouse, the
 * same kind of mouse. A failed check logs why and gives nullopt, so the caller works directly. The
 * remote commands pick the profile and turn each CallResult into torvexctl's messages and exit
 * status through finish and reportCall.
 */
#include "cli/remote.h"

#include "bus/bus_service.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "service/user_files.h"

#include <system_error>

namespace torvex::cli {
namespace {

using bus::CallResult;
using bus::CallStatus;

// Prints what the owner said as the direct command would have, and gives its exit status.
int finish(Context& c, const CallResult& result) {
    if (result.status == CallStatus::Ok) {
        c.log("carried out by the running torvex program");
    }
    return reportCall(c, result);
}
// The profile a command works on: the one asked for, else the owner's current one.
std::optional<int> chosenProfile(Context& c, bus::Client& owner) {
    // The order of choice is --profile (or the profile operand), then the owner's current profile,
    // then CurConfig from the user's files. The result is nullopt only when service::chosenProfile
    // finds none.
    if (c.options.profile) {
        return c.options.profile;
    }
    if (const auto current = owner.currentProfile()) {
        return current;
    }
    return service::chosenProfile(std::nullopt, c.files.curConfig);
}

// The owner's folder would resolve a relative path against its own working folder.
std::filesystem::path absoluteFile(const std::filesystem::path& file) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(file, ec);
    // If the path cannot be made absolute, it is sent as given.
    return ec ? file : absolute;
}

bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ea;
    std::error_code eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    // If either path cannot be resolved, the folders count as different and the command works
    // directly.
    return !ea && !eb && ca == cb;
}

int noProfile(Context& c) {
    return c.fail("the running torvex program did not say its current profile; choose one with "
                  "--profile 1..5");
}

} // namespace

int reportCall(Context& c, const CallResult& result) {
    for (const auto& warning : result.warnings) {
        c.warn(warning);
    }
    // Refused, FileProblem and Failed all end as exit status 1 with the owner's message.
    switch (result.status) {
    case CallStatus::Ok:
        return kExitOk;
    case CallStatus::NoMouse:
        return c.fail(result.message, kExitNoMouse);
    case CallStatus::InvalidArgs:
        return c.fail(result.message, kExitUsage);
    case CallStatus::Refused:
    case CallStatus::FileProblem:
    case CallStatus::Failed:
        break;
    }
    return c.fail(result.message, kExitFailure);
}

std::optional<int> runThroughOwner(Context& c, const Command& row, const Needs& needs) {
    std::string why;
    auto owner = bus::Client::connectToOwner(&why);
    if (!owner) {
        c.log("working directly: " + why);
        return std::nullopt;
    }
    const auto folder = owner->settingsFolder();
    if (!folder) {
        c.log("working directly: the owner of the session bus name does not answer");
        return std::nullopt;
    }
    // An empty folder from the owner is accepted as a match.
    if (!folder->empty() && !sameFolder(*folder, c.paths().appDir)) {
        c.log("working directly: the running torvex program uses " + folder->string());
        return std::nullopt;
    }
    if (needs.mouse != MouseUse::None && owner->virtualMouse() != c.options.virtualMouse) {
        c.log("working directly: the running torvex program drives another kind of mouse");
        return std::nullopt;
    }
    c.log("handing " + std::string(row.name) + " to the running torvex program");
    return row.remote(c, *owner);
}

int remoteApply(Context& c, bus::Client& owner) {
    const auto profile = chosenProfile(c, owner);
    return profile ? finish(c, owner.applyProfile(*profile)) : noProfile(c);
}

int remoteProfile(Context& c, bus::Client& owner) {
    if (c.options.operandGiven) {
        // For "profile N" the parser put N into options.profile, so remoteApply's chosenProfile
        // sends N. If that fails, nothing is printed and its status is returned.
        if (const int status = remoteApply(c, owner); status != kExitOk) {
            return status;
        }
        c.profile = *c.options.profile;
    } else if (const auto current = owner.currentProfile()) {
        c.profile = *current;
    } else {
        return noProfile(c);
    }
    printProfile(c);
    return kExitOk;
}

int remoteSet(Context& c, bus::Client& owner) {
    const auto profile = chosenProfile(c, owner);
    return profile ? finish(c, owner.changeKeys(*profile, c.options.assignments)) : noProfile(c);
}

int remoteImport(Context& c, bus::Client& owner) {
    const auto profile = chosenProfile(c, owner);
    return profile ? finish(c, owner.importProfile(*profile, absoluteFile(c.options.path)))
                   : noProfile(c);
}

int remoteReset(Context& c, bus::Client& owner) {
    CallResult restored = owner.restoreFactory();
    // The owner restores and sends its current profile; another one asked for is then applied.
    const auto current = owner.currentProfile();
    // Another profile is applied only when the restore worked and the profile asked for differs
    // from the owner's current one. Example: owner on 2 with --profile 4 restores, then applies 4,
    // and the restore's warnings are listed before those of the apply.
    if (restored.status == CallStatus::Ok && c.options.profile && current != c.options.profile) {
        CallResult applied = owner.applyProfile(*c.options.profile);
        applied.warnings.insert(applied.warnings.begin(), restored.warnings.begin(),
                                restored.warnings.end());
        return finish(c, applied);
    }
    return finish(c, restored);
}

int remoteMacroImport(Context& c, bus::Client& owner) {
    return finish(c, owner.importMacros(absoluteFile(c.options.path)));
}

int remoteMacroPlay(Context& c, bus::Client& owner) {
    return finish(c, owner.playMacro(c.options.number));
}

int remoteReload(Context& c, bus::Client& owner) {
    return finish(c, owner.reload());
}

int reloadWithoutOwner(Context& c) {
    // There is nobody to tell, so this is reported but still ends with exit status 0.
    c.err << "torvexctl: no torvex program runs on " << c.paths().appDir.string()
          << "; it will read the files when it starts\n";
    return kExitOk;
}

} // namespace torvex::cli

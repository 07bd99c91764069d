#pragma once

#include <string>
#include <vector>

namespace velmora {

/// What the process was asked to do by its arguments. Only the informational options are
/// decided here; they never start the application. Setup links (velmora:…) go to the
/// application; anything else that looks like an option is a usage error. A setup link that
/// holds control characters (a line feed, say) is broken: it is refused, never handed on.
struct CommandLine {
    enum class Action { run, help, version, usageError, brokenLink };

    /// What the user reads about a link refused for its control characters.
    static constexpr const char* kBrokenLinkMessage =
        "Ссылка установки повреждена: в ней управляющие символы, она не принята";

    Action action = Action::run;
    /// Setup links among the arguments, in their order.
    std::vector<std::string> links;
    /// The first argument that was not understood (for the error line).
    std::string unknown;

    static CommandLine parse(const std::vector<std::string>& arguments);
    /// The usage text printed for --help and after a usage error.
    static std::string usage();
    /// "velmora <version>".
    static std::string versionLine();

    /// Exit status of an informational action: 0 for help and version, 2 for a usage error.
    static constexpr int kUsageErrorStatus = 2;
};

} // namespace velmora

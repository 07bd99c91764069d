// `velmora`: what users and key bindings run. Control commands (--press, --release, --toggle,
// --cancel) are handed to the running instance right here — a compositor runs one on every
// press of the hotkey, and this program loads nothing but the C++ runtime. Anything else
// becomes the application itself (velmora-app, same process, same arguments).
#include "platform/linux/desktop/ControlClient.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velmora::linux_backend;

namespace {

std::string selfDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    std::string self(path, static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/'));
}

// The application beside this program: side by side in the build tree, under libexec when
// installed.
std::string applicationPath(const std::string& directory)
{
    for (const std::string& candidate : {directory + "/velmora-app", directory + "/../libexec/velmora-app"})
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (auto command = controlCommandFromOption(argv[i])) {
            const auto outcome = ControlClient::run(*command, argv[i]);
            if (outcome.status == 0)
                return 0;
            // The stderr line of a key binding goes nowhere the user looks: the application,
            // in a mode that only shows a desktop notification, says it on the screen too.
            const std::string notifier = applicationPath(selfDirectory());
            if (!notifier.empty()) {
                std::vector<char*> arguments{const_cast<char*>("velmora-app"),
                                             const_cast<char*>(ControlClient::kNotifyOption),
                                             const_cast<char*>(outcome.message.c_str()), nullptr};
                execv(notifier.c_str(), arguments.data());
            }
            return outcome.status;
        }

    const std::string directory = selfDirectory();
    if (const std::string candidate = applicationPath(directory); !candidate.empty()) {
        // The autostart entry must start this program, not the one behind it.
        setenv("VELMORA_LAUNCHER", (directory + "/" + "velmora").c_str(), 1);
        std::vector<char*> arguments(argv, argv + argc);
        arguments.push_back(nullptr);
        execv(candidate.c_str(), arguments.data());
        std::perror("Velmora: velmora-app");
        return 1;
    }
    std::fprintf(stderr, "Velmora: velmora-app не найдена рядом с %s.\n", directory.c_str());
    return 1;
}

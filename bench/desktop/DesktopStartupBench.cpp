// How fast the application reaches the tray, and what it costs while it waits for the hotkey;
// and what is left of the setup window's memory once a new user has closed it.
// Each iteration launches a fresh process with its own settings folder (an access key present,
// so the setup window stays closed) and watches the X window tree for its docked tray icon.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool isOurs(Display* display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    const bool ours = hint.res_class && std::strcmp(hint.res_class, "velmora") == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return ours;
}

// A window of ours below a top-level window that is not ours: the icon docked in the tray.
bool dockedIcon(Display* display, Window window, bool underForeignTopLevel)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (underForeignTopLevel && isOurs(display, children[i]))
            found = true;
        else if (window == root && !isOurs(display, children[i]))
            found = dockedIcon(display, children[i], true);
        else if (underForeignTopLevel)
            found = dockedIcon(display, children[i], true);
    }
    if (children)
        XFree(children);
    return found;
}

double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stol(field);
        if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double rssMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// A throw-away folder for one benchmark: `config` (XDG_CONFIG_HOME) and a private `runtime`.
fs::path makeFolders(const std::string& name)
{
    const fs::path base = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    fs::create_directories(base / "config");
    fs::create_directories(base / "runtime");
    fs::permissions(base / "runtime", fs::perms::owner_all);
    return base;
}

// The built application with the folder's settings and runtime; its process id.
pid_t launch(const fs::path& base)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
        execl(VELMORA_EXECUTABLE, "velmora", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void BM_LaunchToTrayAndIdle(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display: run under scripts/desktop-session");
        return;
    }
    const fs::path base = makeFolders("velmora-bench");
    fs::create_directories(base / "config" / "KivoDictation");
    std::ofstream(base / "config" / "KivoDictation" / "config.json")
        << "{\"apiKey\": \"kv_0123456789abcdef0123456789abcdef\"}\n";

    double idleCpu = 0, rss = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        const pid_t pid = launch(base);
        bool docked = false;
        while (!docked && Clock::now() - started < std::chrono::seconds(10)) {
            docked = dockedIcon(display, DefaultRootWindow(display), false);
            if (!docked)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto reached = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(reached - started).count());
        if (!docked)
            state.SkipWithError("the tray icon never appeared");

        // Idle: let start-up settle, then sample CPU time over a quiet window.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double before = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        idleCpu = (cpuSeconds(pid) - before) / 5.0 * 100.0;
        rss = rssMegabytes(pid);

        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    state.counters["idle_cpu_percent"] = idleCpu;
    state.counters["rss_MB"] = rss;
    XCloseDisplay(display);
    fs::remove_all(base);
}

BENCHMARK(BM_LaunchToTrayAndIdle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A top-level window of ours that is not docked in the tray: the setup window.
Window setupWindow(Display* display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (isOurs(display, children[i]) && XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.width >= 400)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// What the window's title-bar close button sends.
void askToClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// A new user's first minute: launch without a key (the setup window opens by itself), close the
// window, then idle. Memory before, while it is open, and a minute after it was closed.
void BM_SetupWindowThenIdle(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display: run under scripts/desktop-session");
        return;
    }
    const fs::path base = makeFolders("velmora-bench-setup");

    double beforeWindow = 0, withWindow = 0, afterClose = 0;
    for (auto _ : state) {
        fs::remove_all(base / "config" / "KivoDictation");
        const auto started = Clock::now();
        const pid_t pid = launch(base);
        while (!dockedIcon(display, DefaultRootWindow(display), false) &&
               Clock::now() - started < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        beforeWindow = rssMegabytes(pid);
        Window window = 0;
        while (!(window = setupWindow(display)) && Clock::now() - started < std::chrono::seconds(15))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!window) {
            state.SkipWithError("the setup window never opened");
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            withWindow = rssMegabytes(pid);
            const auto closing = Clock::now();
            askToClose(display, window);
            std::this_thread::sleep_for(std::chrono::seconds(60));
            afterClose = rssMegabytes(pid);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - closing).count());
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    state.counters["rss_before_window_MB"] = beforeWindow;
    state.counters["rss_window_open_MB"] = withWindow;
    state.counters["rss_1min_after_close_MB"] = afterClose;
    XCloseDisplay(display);
    fs::remove_all(base);
}

BENCHMARK(BM_SetupWindowThenIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();

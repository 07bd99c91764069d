// The paste chord on a Wayland session follows the focused application, against a real headless
// sway: the compositor's window list names the focused window, a native Wayland terminal (foot,
// which reads Ctrl+V as "insert the next key literally") gets its text through Ctrl+Shift+V, and
// through Shift+Insert from the primary selection; both selections come back afterwards, as
// Wayland clients read them. Run under scripts/wayland-session.

#include "desktop/PasteChord.h"
#include "desktop/Paster.h"
#include "platform/MainQueue.h"
#include "platform/linux/wayland/DataControlPasteboard.h"
#include "platform/linux/wayland/VirtualKeyboardKeySynth.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandFocusedApplication.h"
#include "platform/linux/x11/X11FocusedApplication.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace velmora;
using namespace velmora::linux_backend;
using namespace std::chrono_literals;

namespace {

const char* const kFootAppId = "foot";
const std::string kText = "echo Привет, мир";

bool onPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

/// A child process of the test, stopped by its PID.
class Child {
public:
    /// `stdoutPipe` receives the read end of its output; `holdStdin` gives it an input that stays
    /// open while it runs (a program that quits at the end of its input).
    explicit Child(const std::vector<std::string>& argv,
                   const std::vector<std::string>& extraEnvironment = {}, int* stdoutPipe = nullptr,
                   bool holdStdin = false)
    {
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> env;
        for (auto& entry : environment)
            env.push_back(entry.data());
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (stdoutPipe && pipe2(fds, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
            *stdoutPipe = fds[0];
        }
        int input[2] = {-1, -1};
        if (holdStdin && pipe2(input, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
            stdin_ = input[1];
        }
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (fds[1] >= 0)
            close(fds[1]);
        if (input[0] >= 0)
            close(input[0]);
    }
    ~Child()
    {
        stop();
        if (stdin_ >= 0)
            close(stdin_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    /// The exit status once it has ended by itself; nothing while it runs.
    std::optional<int> finished()
    {
        if (pid_ <= 0)
            return status_;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return pid_ > 0 ? std::nullopt : status_;
    }
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::optional<int> status_;
};

/// Keeps our compositor connection answering (a clipboard reader asks its owner for the bytes)
/// until `done` says so or the time is up.
bool pumpUntil(WaylandConnection& connection, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        connection.roundtrip();
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

/// What a program prints, while our connection keeps serving what we own.
std::optional<std::string> output(WaylandConnection& connection, const std::vector<std::string>& argv)
{
    int fd = -1;
    Child child(argv, {}, &fd);
    if (!child.started() || fd < 0)
        return std::nullopt;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string text;
    bool ended = false;
    pumpUntil(connection, [&] {
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, std::size_t(got));
        ended = got == 0;
        return ended;
    });
    close(fd);
    if (!ended)
        return std::nullopt;
    pumpUntil(
        connection, [&] { return child.finished().has_value(); }, 2000ms);
    return child.finished() == 0 ? std::optional(text) : std::nullopt;
}

std::optional<std::string> selection(WaylandConnection& connection, bool primary)
{
    std::vector<std::string> argv{"wl-paste", "--no-newline", "--type", "text/plain"};
    if (primary)
        argv.push_back("--primary");
    return output(connection, argv);
}

/// sway's tree: the app id of the focused window, and whether a window with this app id is there.
nlohmann::json swayTree()
{
    FILE* pipe = popen("swaymsg -t get_tree", "r");
    if (!pipe)
        return {};
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    pclose(pipe);
    return nlohmann::json::parse(text, nullptr, false);
}

const nlohmann::json* findNode(const nlohmann::json& node,
                               const std::function<bool(const nlohmann::json&)>& match)
{
    if (!node.is_object())
        return nullptr;
    if (match(node))
        return &node;
    for (const char* key : {"nodes", "floating_nodes"})
        if (node.contains(key))
            for (const auto& child : node[key])
                if (auto* found = findNode(child, match))
                    return found;
    return nullptr;
}

std::optional<nlohmann::json> swayWindow(const std::function<bool(const nlohmann::json&)>& match)
{
    const auto tree = swayTree();
    if (auto* node = findNode(tree, match))
        return *node;
    return std::nullopt;
}

bool focusedBySway(const std::string& criteria)
{
    if (std::system(("swaymsg '" + criteria + " focus' >/dev/null 2>&1").c_str()) != 0)
        return false;
    const auto focused = swayWindow(
        [](const nlohmann::json& node) { return node.contains("focused") && node["focused"] == true; });
    return focused.has_value();
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Delayed work (the clipboard's restore) kept until the test runs it.
class HeldQueue : public platform::MainQueue {
public:
    void post(std::function<void()> task) override
    {
        held.push_back(std::make_shared<platform::WorkItem>(task));
    }
    void postAfter(double, std::shared_ptr<platform::WorkItem> item) override
    {
        held.push_back(std::move(item));
    }
    std::shared_ptr<platform::RepeatingTimer> scheduleRepeating(double, std::function<void()>) override
    {
        return nullptr;
    }
    void runAll()
    {
        auto items = std::move(held);
        held.clear();
        for (auto& item : items)
            item->perform();
    }
    std::vector<std::shared_ptr<platform::WorkItem>> held;
};

class WaylandTerminalPaste : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("WAYLAND_DISPLAY") || !std::getenv("SWAYSOCK"))
            GTEST_SKIP() << "needs a sway session: run under scripts/wayland-session";
        for (const char* program : {"foot", "wl-copy", "wl-paste", "swaymsg"})
            if (!onPath(program))
                GTEST_SKIP() << program << " is not installed (scripts/install-deps installs it)";
        work_ = std::filesystem::temp_directory_path() / ("velmora-terminal-" + std::to_string(getpid()));
        std::filesystem::create_directories(work_);
        connection_ = WaylandConnection::connect();
        ASSERT_TRUE(connection_) << "no connection to the compositor";
        focused_ = std::make_shared<WaylandFocusedApplication>(
            connection_, std::make_shared<X11FocusedApplication>(nullptr), nullptr);
        ASSERT_TRUE(focused_->listsWindows()) << "sway did not offer its window list";
        synth_ = VirtualKeyboardKeySynth::create(connection_);
        ASSERT_TRUE(synth_) << "sway did not offer the virtual keyboard";
        pasteboard_ = DataControlPasteboard::create(connection_);
        ASSERT_TRUE(pasteboard_) << "sway did not offer data-control";
    }

    void TearDown() override
    {
        // The session's other tests type in the layout they started with.
        if (layoutChanged_) {
            const int status = std::system("swaymsg 'input type:keyboard xkb_layout us' >/dev/null");
            (void)status;
        }
        children_.clear();
        if (!work_.empty())
            std::filesystem::remove_all(work_);
    }

    /// A foot window whose shell writes every byte it receives, unprocessed, to `received`.
    std::filesystem::path startFoot()
    {
        const auto received = work_ / "received";
        children_.push_back(std::make_unique<Child>(
            std::vector<std::string>{"foot", "--config=/dev/null", "--log-level=error", "sh", "-c",
                                     "stty raw -echo && exec cat > \"$0\"", received.string()}));
        EXPECT_TRUE(children_.back()->started());
        // The shell opens the file once the terminal runs it, with the raw line set.
        EXPECT_TRUE(pumpUntil(
            *connection_, [&] { return std::filesystem::exists(received); }, 10000ms))
            << "foot did not start its shell";
        EXPECT_TRUE(pumpUntil(*connection_, [] { return focusedBySway("[app_id=\"foot\"]"); }))
            << "sway did not give foot the focus";
        return received;
    }

    /// Whose data the selection holds now: a wl-copy of ours, stopped with the test.
    void own(const std::string& text, bool primary)
    {
        std::vector<std::string> argv{"wl-copy", "--foreground", "--type", "text/plain"};
        if (primary)
            argv.push_back("--primary");
        argv.push_back(text);
        children_.push_back(std::make_unique<Child>(argv));
        ASSERT_TRUE(pumpUntil(*connection_, [&] { return selection(*connection_, primary) == text; }))
            << "wl-copy did not take the " << (primary ? "primary selection" : "clipboard");
    }

    std::filesystem::path work_;
    std::shared_ptr<WaylandConnection> connection_;
    std::shared_ptr<WaylandFocusedApplication> focused_;
    std::shared_ptr<VirtualKeyboardKeySynth> synth_;
    std::shared_ptr<DataControlPasteboard> pasteboard_;
    std::vector<std::unique_ptr<Child>> children_;
    HeldQueue queue_;
    bool layoutChanged_ = false;
};

TEST_F(WaylandTerminalPaste, ReportsTheAppIdOfTheFocusedWindow)
{
    // A native GTK window next to the terminal; its app id is whatever sway lists for it.
    const std::string field = std::string(VELMORA_SOURCE_DIR) + "/tests/support/gtk_field.py";
    children_.push_back(std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", field},
                                                std::vector<std::string>{"GDK_BACKEND=wayland"}, nullptr,
                                                true));
    std::optional<nlohmann::json> gtk;
    ASSERT_TRUE(pumpUntil(*connection_, [&] {
        gtk = swayWindow([](const nlohmann::json& node) {
            return node.contains("name") && node["name"] == "velmora-gtk-field";
        });
        return gtk.has_value();
    })) << "the GTK field did not open";
    const std::string gtkAppId = (*gtk)["app_id"].is_string() ? (*gtk)["app_id"].get<std::string>() : "";
    ASSERT_FALSE(gtkAppId.empty()) << "sway lists the GTK field without an app id";
    startFoot();

    const auto classes = [&] { return focused_->focusedApplication().windowClasses; };
    EXPECT_EQ(classes(), std::vector<std::string>{kFootAppId});
    EXPECT_EQ(pasteChordFor(focused_->focusedApplication(), {}), PasteChord::ctrlShiftV);

    ASSERT_TRUE(focusedBySway("[app_id=\"" + gtkAppId + "\"]"));
    EXPECT_EQ(classes(), std::vector<std::string>{gtkAppId});
    EXPECT_EQ(pasteChordFor(focused_->focusedApplication(), {}), PasteChord::ctrlV);

    // An XWayland window: sway names it by its X11 class (where a compositor gives none, XWayland's
    // own class steps in); either way xterm pastes on Shift+Insert.
    if (onPath("xterm")) {
        children_.push_back(std::make_unique<Child>(std::vector<std::string>{"xterm", "-class", "XTerm"}));
        ASSERT_TRUE(pumpUntil(
            *connection_, [&] { return focusedBySway("[class=\"XTerm\"]"); }, 10000ms));
        EXPECT_TRUE(pumpUntil(
            *connection_,
            [&] { return pasteChordFor(focused_->focusedApplication(), {}) == PasteChord::shiftInsert; }))
            << "for the XWayland xterm the focused application was " << ::testing::PrintToString(classes());
        const auto xterm = classes();
        EXPECT_NE(std::find(xterm.begin(), xterm.end(), "XTerm"), xterm.end())
            << ::testing::PrintToString(xterm);
    } else {
        std::cout << "xterm is not installed: the XWayland part was not checked\n";
    }

    ASSERT_TRUE(focusedBySway("[app_id=\"foot\"]"));
    EXPECT_EQ(classes(), std::vector<std::string>{kFootAppId});
}

TEST_F(WaylandTerminalPaste, CtrlShiftVFromFootsAppIdLandsTheTextAndTheClipboardComesBack)
{
    const auto received = startFoot();
    own("the clipboard before", false);

    const PasteChord chord = pasteChordFor(focused_->focusedApplication(), {});
    ASSERT_EQ(chord, PasteChord::ctrlShiftV);
    Paster::paste(pasteboard_, *synth_, queue_, kText, true, chord);
    EXPECT_TRUE(pumpUntil(*connection_, [&] { return fileText(received) == kText; }))
        << "the terminal's shell got " << ::testing::PrintToString(fileText(received));

    queue_.runAll();
    EXPECT_EQ(selection(*connection_, false), "the clipboard before");
}

TEST_F(WaylandTerminalPaste, ShiftInsertPastesThePrimarySelectionAndBothComeBack)
{
    const auto received = startFoot();
    own("the clipboard before", false);
    own("the primary before", true);

    // foot pastes the primary selection on Shift+Insert, as xterm and urxvt do.
    Paster::paste(pasteboard_, *synth_, queue_, kText, true, PasteChord::shiftInsert);
    EXPECT_TRUE(pumpUntil(*connection_, [&] { return fileText(received) == kText; }))
        << "the terminal's shell got " << ::testing::PrintToString(fileText(received));

    queue_.runAll();
    EXPECT_EQ(selection(*connection_, true), "the primary before");
    EXPECT_EQ(selection(*connection_, false), "the clipboard before");
}

// sway puts the user's layouts (`input type:keyboard`) on every keyboard, ours included: with
// "ru,us" and Russian active the chord's key gives "м" in group 0, and foot got Ctrl+м as an
// escape sequence instead of a paste. The chord reaches the program as Ctrl+V whatever the
// compositor does with our keymap.
TEST_F(WaylandTerminalPaste, ChordIsLatinWhenTheCompositorPutsARussianLayoutOnOurKeyboard)
{
    struct Case {
        const char* name;
        PasteChord chord;
        std::string expected; // what the shell reads
    };
    const Case cases[] = {
        {"Ctrl+Shift+V pastes", PasteChord::ctrlShiftV, kText},
        // foot reads Ctrl+V as a plain control byte: the one of Latin V, not an escape sequence.
        {"Ctrl+V is the control byte of V", PasteChord::ctrlV, "\x16"},
    };
    for (const char* order : {"layout before our keyboard", "layout after our keyboard"}) {
        SCOPED_TRACE(order);
        std::shared_ptr<VirtualKeyboardKeySynth> synth;
        if (std::string(order) == "layout after our keyboard") {
            synth = VirtualKeyboardKeySynth::create(connection_);
            ASSERT_TRUE(synth);
        }
        ASSERT_EQ(std::system("swaymsg 'input type:keyboard xkb_layout \"ru,us\"' >/dev/null"), 0);
        layoutChanged_ = true;
        if (!synth)
            synth = VirtualKeyboardKeySynth::create(connection_);
        ASSERT_TRUE(synth);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto received = startFoot();
            Paster::paste(pasteboard_, *synth, queue_, kText, false, c.chord);
            EXPECT_TRUE(pumpUntil(*connection_, [&] { return fileText(received) == c.expected; }))
                << "the terminal's shell got " << ::testing::PrintToString(fileText(received));
            children_.clear();
        }
        ASSERT_EQ(std::system("swaymsg 'input type:keyboard xkb_layout us' >/dev/null"), 0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Our compositor connection listens through the Qt loop, as in the application.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // Every case skipped (no sway, no foot): CTest shows a skip, not a pass.
    const auto* unit = ::testing::UnitTest::GetInstance();
    if (failed == 0 && unit->test_to_run_count() > 0 &&
        unit->skipped_test_count() == unit->test_to_run_count())
        return 77;
    return failed;
}

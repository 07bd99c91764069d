// The single-instance socket's framing, the private folder it lives in, and its lock: no link
// text can ever become a command, a folder someone else made is never used, and the lock has
// one holder at a time.
#include "platform/linux/desktop/InstanceChannel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora::linux_backend;
using Status = InstanceRequestReader::Status;

namespace {

// Feeds everything in one piece and hands back the reader, so a test can check both its verdict
// and what it had gathered by then.
InstanceRequestReader readAll(const std::string& bytes)
{
    InstanceRequestReader reader;
    reader.feed(bytes);
    return reader;
}

// Builds a frame by hand: one kind byte, the payload length in four bytes, then the payload. 'C'
// with "press" gives 43 00 00 00 05 and the five letters, 10 bytes in all. This lets tests send
// frames that encodeRequest would not produce.
std::string frame(char kind, const std::string& payload)
{
    std::string out(1, kind);
    const auto length = static_cast<std::uint32_t>(payload.size());
    // The highest byte goes first. A length of 70008 is 0x00011178 and is written as 00 01 11 78.
    for (int shift : {24, 16, 8, 0})
        out += static_cast<char>((length >> shift) & 0xff);
    return out + payload;
}

TEST(InstanceChannelTest, RequestsComeBackAsTheyWereSent)
{
    InstanceRequest request;
    // The links cover an upper-case scheme and a payload of 8 + 70000 = 70008 bytes, which no
    // longer fits a 16-bit length.
    request.links = {"velmora://setup?key=kv_1", "VELMORA:x",
                     std::string("velmora:") + std::string(70000, 'k')};
    request.commands = {ControlCommand::press, ControlCommand::cancel};
    // 1.25 s is exactly 1250 ms and is also exact in binary, so the whole-request comparison below
    // can use plain equality.
    request.launchAge = 1.25;
    request.show = true;
    const auto reader = readAll(encodeRequest(request));
    ASSERT_EQ(reader.status(), Status::complete);
    EXPECT_EQ(reader.request(), request);

    // A request with nothing in it must still arrive as complete, not leave the reader waiting.
    const auto empty = readAll(encodeRequest({}));
    ASSERT_EQ(empty.status(), Status::complete);
    EXPECT_EQ(empty.request(), InstanceRequest{});
}

TEST(InstanceChannelTest, ArrivesInAnyPieces)
{
    InstanceRequest request;
    request.links = {"velmora://a", "velmora://b"};
    request.commands = {ControlCommand::toggle};
    const std::string bytes = encodeRequest(request);
    // A frame header is 5 bytes, so pieces of 1 and 2 cut through it, 5 matches it, and 7 runs
    // past it into the payload.
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(7)}) {
        SCOPED_TRACE(piece);
        InstanceRequestReader reader;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            // Checked before every piece: a reader that finished early would fail here, even if
            // its request happened to be right.
            EXPECT_EQ(reader.status(), Status::incomplete);
            reader.feed(std::string_view(bytes).substr(at, piece));
        }
        ASSERT_EQ(reader.status(), Status::complete);
        EXPECT_EQ(reader.request(), request);
    }
}

// The line-based hand-over read "\ncontrol press" in a link as a command of its own.
TEST(InstanceChannelTest, ALinkNeverBecomesACommand)
{
    // The last link holds a zero byte, so its length of 10 is given outright; built from the bare
    // literal, the string would end at the colon.
    for (const std::string& link :
         std::vector<std::string>{"velmora://setup?key=kv_x\ncontrol press", "velmora:x\r\ncontrol press\n\n",
                                  "velmora:x\n\ncontrol toggle\n\n", std::string("velmora:\0C", 10)}) {
        SCOPED_TRACE(link);
        InstanceRequest request;
        request.links = {link};
        const auto reader = readAll(encodeRequest(request));
        EXPECT_EQ(reader.status(), Status::brokenLink);
        // Refusing the link is not enough: no command may have been picked out of it on the way.
        EXPECT_TRUE(reader.request().commands.empty());
    }
    // Without control characters the same words are only part of the link.
    InstanceRequest request;
    // A space is no control character, so this link has to come through unchanged.
    request.links = {"velmora://setup?key=kv_x control press"};
    const auto reader = readAll(encodeRequest(request));
    ASSERT_EQ(reader.status(), Status::complete);
    EXPECT_TRUE(reader.request().commands.empty());
    EXPECT_EQ(reader.request().links, request.links);
}

TEST(InstanceChannelTest, ControlCharactersAreTold)
{
    // The letters "юч" are d1 8e d1 87 in UTF-8. A test of single bytes against 0x80 to 0x9f would
    // wrongly refuse them, so the check has to tell characters from their bytes.
    EXPECT_FALSE(hasControlCharacters("velmora://setup?key=kv_abc#ключ"));
    EXPECT_FALSE(hasControlCharacters(""));
    // Besides the ASCII controls and 0x7f, the list has U+0085 and U+009F, which UTF-8 writes as
    // c2 85 and c2 9f. The zero byte is built by count because a literal would come out empty.
    for (const std::string& text : std::vector<std::string>{"a\nb", "a\rb", "\t", std::string(1, '\0'),
                                                            "\x1b[31m", "\x7f", "\xc2\x85", "\xc2\x9f"})
        EXPECT_TRUE(hasControlCharacters(text)) << testing::PrintToString(text);
    EXPECT_FALSE(hasControlCharacters("\xc2\xa0")); // a no-break space is text
}

TEST(InstanceChannelTest, StrangeFramesAreRefused)
{
    EXPECT_EQ(readAll(frame('X', "") + frame('E', "")).status(), Status::malformed);
    // A command's name must match exactly: an unknown word is refused, and so is a known one with
    // a newline after it.
    EXPECT_EQ(readAll(frame('C', "quit") + frame('E', "")).status(), Status::malformed);
    EXPECT_EQ(readAll(frame('C', "press\n") + frame('E', "")).status(), Status::malformed);
    // The old line protocol's messages are no requests.
    EXPECT_EQ(readAll("control press\n\n").status(), Status::malformed);
    // Read as a frame, this has the kind 'v' and the length 0x656c6d6f, whose payload never comes.
    // The malformed verdict therefore has to rest on the kind byte, without waiting for the rest.
    EXPECT_EQ(readAll("velmora://x\n\n").status(), Status::malformed);
    // Links of another scheme are dropped, not followed.
    const auto other = readAll(frame('L', "https://example.org/") + frame('E', ""));
    // A foreign link doesn't spoil the request: the reader still completes, only without that
    // link.
    ASSERT_EQ(other.status(), Status::complete);
    EXPECT_TRUE(other.request().links.empty());
    // Nothing after the end frame counts.
    const auto after = readAll(frame('E', "") + frame('C', "press"));
    ASSERT_EQ(after.status(), Status::complete);
    EXPECT_TRUE(after.request().commands.empty());
}

// A command's launch age goes in whole milliseconds; an age that is no number of them, or one no
// key binding's command could have, makes the request malformed.
TEST(InstanceChannelTest, LaunchAgesAreWholeMillisecondsWithinReason)
{
    struct Case {
        std::string payload;
        std::optional<double> age; ///< nothing: malformed
    };
    // 600000 is the last age accepted and 600001 the first refused. The twenty nines overflow 64
    // bits, and the sign, the leading space and the trailing letter are things a lenient number
    // parser would let through.
    for (const Case& c : {Case{"0", 0.0}, Case{"1234", 1.234}, Case{"600000", 600.0}, Case{"600001", {}},
                          Case{"", {}}, Case{"-5", {}}, Case{"1.5", {}}, Case{"12a", {}}, Case{" 12", {}},
                          Case{"99999999999999999999", {}}}) {
        SCOPED_TRACE(c.payload);
        const auto reader = readAll(frame('C', "press") + frame('T', c.payload) + frame('E', ""));
        if (!c.age) {
            EXPECT_EQ(reader.status(), Status::malformed);
            continue;
        }
        ASSERT_EQ(reader.status(), Status::complete);
        ASSERT_TRUE(reader.request().launchAge);
        EXPECT_DOUBLE_EQ(*reader.request().launchAge, *c.age);
    }
    // What a sender says is rounded to the millisecond and kept within the bounds.
    for (const auto& [age, sent] :
         std::vector<std::pair<double, double>>{{0.0004, 0.0}, {0.0006, 0.001}, {-3, 0.0}, {1e9, 600.0}}) {
        // 0.0004 s is 0.4 ms and rounds to 0, while 0.0006 s is 0.6 ms and rounds to 1. A negative
        // age is raised to 0 and a huge one is lowered to 600 s, so what the encoder writes is
        // always something the reader accepts.
        InstanceRequest request;
        request.launchAge = age;
        const auto reader = readAll(encodeRequest(request));
        ASSERT_EQ(reader.status(), Status::complete);
        EXPECT_DOUBLE_EQ(reader.request().launchAge.value_or(-1), sent) << age;
    }
}

TEST(InstanceChannelTest, TooLongIsToldEarly)
{
    // A header that announces more than the limit is refused before its bytes arrive.
    InstanceRequestReader announced;
    // Only the five header bytes are sent, announcing 0x7fffffff bytes of payload.
    EXPECT_EQ(announced.feed(std::string("L\x7f\xff\xff\xff", 5)), Status::tooLong);
    InstanceRequestReader streamed;
    // The eight bytes of the scheme alone put this payload over the limit. It is fed in 64 KiB
    // pieces until the reader gives any verdict.
    const std::string big = frame('L', "velmora:" + std::string(kMaxRequestBytes, 'k'));
    Status status = Status::incomplete;
    for (std::size_t at = 0; at < big.size() && status == Status::incomplete; at += 65536)
        status = streamed.feed(std::string_view(big).substr(at, 65536));
    EXPECT_EQ(status, Status::tooLong);
    InstanceRequest request;
    request.links = {"velmora:" + std::string(kMaxRequestBytes, 'k')};
    // The sender checks the size before it tries the socket: nothing exists at this path, so
    // trying first would give notListening.
    EXPECT_EQ(deliverToInstance("/nonexistent/socket", request, 100), Delivery::tooLong);
}

TEST(InstanceChannelTest, AnswersAreFrames)
{
    for (auto answer : {InstanceAnswer::ok, InstanceAnswer::tooLong, InstanceAnswer::brokenLink,
                        InstanceAnswer::malformed}) {
        // Starts as the opposite of what is expected, here and in the truncated case below, so a
        // decoder that never sets the flag is caught.
        bool complete = false;
        EXPECT_EQ(decodeAnswer(encodeAnswer(answer), &complete), answer);
        EXPECT_TRUE(complete);
    }
    bool complete = true;
    // Six bytes are a header and at most one byte of payload. No answer together with an unset
    // flag tells the caller that more is to come.
    EXPECT_EQ(decodeAnswer(encodeAnswer(InstanceAnswer::ok).substr(0, 6), &complete), std::nullopt);
    EXPECT_FALSE(complete);
    EXPECT_EQ(decodeAnswer("ok\n", &complete), std::nullopt);
}

// Points the instance lookup at a fresh folder through the environment. The variables belong to
// the whole process, so they have to be put back after each test.
class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so it needs a writable array, not a literal.
        char pattern[] = "/tmp/velmora-place-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = pattern;
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
            if (const char* value = std::getenv(name))
                saved.emplace_back(name, value);
        ::setenv("TMPDIR", base.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override
    {
        ::unsetenv("TMPDIR");
        ::unsetenv("XDG_RUNTIME_DIR");
        // Both variables are cleared first and only those that had a value are set again, so one
        // that was unset before the test stays unset.
        for (const auto& [name, value] : saved)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::system(("rm -rf '" + base + "'").c_str());
    }
    // The fallback place carries the numeric user id, so users sharing one temporary folder don't
    // collide: for user 1000 it is velmora-1000 under the base.
    std::string ownFolder() const { return base + "/velmora-" + std::to_string(::getuid()); }

    std::string base;
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(PrivateFolder, APrivateRuntimeFolderIsUsed)
{
    const std::string runtime = base + "/runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", (runtime + "/").c_str(), 1);
    const auto lookup = findInstancePlace(true);
    ASSERT_TRUE(lookup.place) << lookup.problem;
    // The variable was set with a slash at its end, and the path must not come out with two.
    EXPECT_EQ(lookup.place->socket, runtime + "/velmora.socket");
    EXPECT_EQ(lookup.place->lock, runtime + "/velmora.lock");
}

TEST_F(PrivateFolder, ARuntimeFolderOthersCanEnterIsPassedOver)
{
    const std::string open = base + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // mkdir's mode is cut down by the umask, so chmod sets the exact bits the test relies on.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    const std::string link = base + "/link";
    const std::string real = base + "/real";
    // The link's target is private, so the link itself is the only reason left to pass it over.
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    // The first round creates the fallback folder and the later ones find it there, so accepting
    // an existing folder of our own is covered too.
    for (const std::string& runtime : {open, link, base + "/missing", std::string("relative")}) {
        SCOPED_TRACE(runtime);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const auto lookup = findInstancePlace(true);
        ASSERT_TRUE(lookup.place) << lookup.problem;
        EXPECT_EQ(lookup.place->folder, ownFolder());
        // lstat doesn't follow links, so a link standing in for the folder would fail the
        // directory check.
        struct stat info {};
        ASSERT_EQ(::lstat(ownFolder().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    EXPECT_FALSE(privateFolderProblem(open).empty());
    // The message is in Russian; the word looked for means "symbolic".
    EXPECT_NE(privateFolderProblem(link).find("символическая"), std::string::npos);
}

TEST_F(PrivateFolder, AnOpenOrPlantedFolderInTheTempFolderIsRefusedInOneLine)
{
    // Made by us but open to others (a planted folder of another user: DesktopSingleInstance).
    ASSERT_EQ(::mkdir(ownFolder().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(ownFolder().c_str(), 0777), 0);
    auto lookup = findInstancePlace(true);
    EXPECT_FALSE(lookup.place);
    // The message has to name the folder, so the user knows which one to deal with.
    EXPECT_NE(lookup.problem.find(ownFolder()), std::string::npos) << lookup.problem;
    EXPECT_EQ(lookup.problem.find('\n'), std::string::npos);
    EXPECT_FALSE(findInstancePlace(false).place) << "a key binding talks to nothing there either";

    // A symbolic link in its place, pointing at a private folder, is no better.
    ASSERT_EQ(::rmdir(ownFolder().c_str()), 0);
    // The target is private and our own, so only a lookup that notices the link itself can refuse
    // it.
    const std::string elsewhere = base + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), ownFolder().c_str()), 0);
    lookup = findInstancePlace(true);
    EXPECT_FALSE(lookup.place);
    EXPECT_NE(lookup.problem.find("символическая"), std::string::npos) << lookup.problem;
}

TEST_F(PrivateFolder, LookingDoesNotMakeTheFolder)
{
    const auto lookup = findInstancePlace(false);
    // Passing false still yields the paths, though nothing exists there yet.
    ASSERT_TRUE(lookup.place);
    EXPECT_NE(::access(ownFolder().c_str(), F_OK), 0);
    // A missing lock file counts as not held, and a missing socket as nobody listening, so callers
    // need no check of their own for either.
    EXPECT_FALSE(InstanceLock::isHeld(lookup.place->lock));
    EXPECT_EQ(deliverToInstance(lookup.place->socket, {}, 100), Delivery::notListening);
}

TEST_F(PrivateFolder, TheLockHasOneHolder)
{
    const auto place = findInstancePlace(true).place;
    ASSERT_TRUE(place);
    EXPECT_FALSE(InstanceLock::isHeld(place->lock));
    // Takes the lock without opening a socket, which is how an instance looks while it is still
    // starting.
    auto first = InstanceLock::tryAcquire(place->lock);
    ASSERT_TRUE(first);
    EXPECT_TRUE(InstanceLock::isHeld(place->lock));
    EXPECT_FALSE(InstanceLock::tryAcquire(place->lock)) << "a second holder";
    // A launch meanwhile waits for the holder's socket, and gives up saying so.
    const auto outcome = claimOrHandOver(*place, {}, 200, 200);
    EXPECT_EQ(outcome.kind, LaunchOutcome::Kind::noAnswer);
    // A launch that gave up must not come away with the lock, or two processes would believe they
    // are the instance.
    EXPECT_FALSE(outcome.lock.held());
    // Once the holder has gone, the next launch is the instance.
    first.reset();
    EXPECT_FALSE(InstanceLock::isHeld(place->lock));
    // The outcome owns the lock, so it has to be kept for as long as the process means to be the
    // instance.
    auto next = claimOrHandOver(*place, {}, 200, 200);
    EXPECT_EQ(next.kind, LaunchOutcome::Kind::instance);
    EXPECT_TRUE(next.lock.held());
    // The lock file is the user's alone.
    struct stat info {};
    ASSERT_EQ(::lstat(place->lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The lock holder quits while a launch waits: the launch becomes the instance.
TEST_F(PrivateFolder, AWaitingLaunchTakesOverFromAQuittingHolder)
{
    const auto place = findInstancePlace(true).place;
    ASSERT_TRUE(place);
    auto holder = InstanceLock::tryAcquire(place->lock);
    ASSERT_TRUE(holder);
    // The holder lets go after 200 ms, well inside the 5000 passed to the waiting launch below.
    std::thread quitting([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.reset();
    });
    const auto outcome = claimOrHandOver(*place, {}, 5000, 200);
    // Joined before any check: the thread uses a local by reference, and destroying a thread that
    // was not joined ends the program.
    quitting.join();
    EXPECT_EQ(outcome.kind, LaunchOutcome::Kind::instance);
}

} // namespace

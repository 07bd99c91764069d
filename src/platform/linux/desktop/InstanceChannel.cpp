/*
 * Lets a second launch hand its links and commands to the instance already running, over a Unix
 * socket, with a file lock deciding which process is the instance. claimOrHandOver ties it
 * together: it tries the lock, and when that is taken deliverToInstance encodes the request as
 * frames, sends them and waits for one answer frame. On the receiving side InstanceRequestReader
 * collects the same frames, in pieces of any size, until the end frame or an error.
 * findInstancePlace must come first, since the socket and the lock are only used in a folder that
 * passes the ownership and mode checks.
 */
#include "platform/linux/desktop/InstanceChannel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace velmora::linux_backend {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kLink = 'L';
constexpr char kControl = 'C';
constexpr char kShow = 'S';
constexpr char kLaunchAge = 'T';
// A command older than this is not a key's any more: such an age is refused as malformed.
constexpr long kLongestLaunchAgeMs = 600'000;
// Closes every request, so the reader can tell a finished request from one that is still arriving
// or was cut off.
constexpr char kEnd = 'E';
constexpr char kAnswer = 'A';
// One kind byte and four length bytes; the payload follows.
constexpr std::size_t kHeaderBytes = 5;
// The longest answer text, "broken-link", takes 11 bytes; a larger announced length is refused
// from the header alone.
constexpr std::size_t kMaxAnswerBytes = 64;

// Owns one file descriptor, so that every early return below closes it. A negative value, from a
// failed open or socket call, is held but not closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The length goes out with its highest byte first, whatever the machine's byte order: a payload of
// 300 bytes is written as 0, 0, 1, 44.
void appendFrame(std::string& out, char kind, std::string_view payload)
{
    const auto length = static_cast<std::uint32_t>(payload.size());
    out += kind;
    out += static_cast<char>((length >> 24) & 0xff);
    out += static_cast<char>((length >> 16) & 0xff);
    out += static_cast<char>((length >> 8) & 0xff);
    out += static_cast<char>(length & 0xff);
    out.append(payload);
}

// The caller must have checked that kHeaderBytes bytes are there. The casts through unsigned char
// matter where char is signed: a byte 0xc8 would otherwise widen to 0xffffffc8 and spoil the
// higher bytes.
std::uint32_t frameLength(std::string_view header)
{
    return (std::uint32_t(static_cast<unsigned char>(header[1])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(header[2])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(header[3])) << 8) |
           std::uint32_t(static_cast<unsigned char>(header[4]));
}

// Only the link is lowered, since the scheme is already in lower case: "VELMORA:x" passes, while
// "velmora" without its colon is too short.
bool isOurLink(std::string_view link)
{
    static constexpr std::string_view scheme = "velmora:";
    if (link.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(link[i])) != scheme[i])
            return false;
    return true;
}

std::string_view answerText(InstanceAnswer answer)
{
    switch (answer) {
    case InstanceAnswer::ok:
        return "ok";
    case InstanceAnswer::tooLong:
        return "too-long";
    case InstanceAnswer::brokenLink:
        return "broken-link";
    case InstanceAnswer::malformed:
        break;
    }
    return "malformed";
}

// A lone "/" stays, so the root folder does not turn into an empty path.
std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

InstancePlace placeIn(const std::string& folder)
{
    return InstancePlace{folder, folder + "/velmora.socket", folder + "/velmora.lock"};
}

// Never negative, because poll takes a negative time-out as waiting for ever. Less than a whole
// millisecond left counts as 0, which makes poll look once and return.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    // After a signal the time left is worked out anew, so repeated signals cannot stretch the wait
    // past the deadline.
    for (;;) {
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // A hang-up or a socket error also counts as ready; the send or read that follows then
        // reports it.
        return ready > 0;
    }
}

} // namespace

// "/run/a/velmora.socket" gives the folder "/run/a" and the lock "/run/a/velmora.lock"; a bare "x"
// gives the folder "." and the lock "x.lock".
InstancePlace InstancePlace::forSocket(const std::string& socket)
{
    const auto slash = socket.rfind('/');
    constexpr std::string_view suffix = ".socket";
    const std::string stem =
        socket.ends_with(suffix) ? socket.substr(0, socket.size() - suffix.size()) : socket;
    return InstancePlace{slash == std::string::npos ? std::string(".") : socket.substr(0, slash), socket,
                         stem + ".lock"};
}

// Returns an empty string when the folder passes, otherwise the reason as text for the user. lstat
// looks at the entry itself, so a symbolic link is refused even when its target would pass.
std::string privateFolderProblem(const std::string& folder)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::string("её не прочесть: ") + std::strerror(errno);
    if (S_ISLNK(info.st_mode))
        return "это символическая ссылка";
    if (!S_ISDIR(info.st_mode))
        return "это не папка";
    if (info.st_uid != ::getuid())
        return "она принадлежит другому пользователю (uid " + std::to_string(info.st_uid) + ")";
    // The mask takes in the set-id and sticky bits too, so 01700 is refused just like 0755.
    if ((info.st_mode & 07777) != 0700) {
        char mode[16];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("у неё права ") + mode + ", а нужны 0700";
    }
    return {};
}

InstancePlaceLookup findInstancePlace(bool create)
{
    // The runtime folder belongs to the user alone (where the session made it properly).
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const std::string folder = withoutTrailingSlashes(runtime);
        // A runtime folder that does not pass is no error yet; the search goes on to the temp
        // folder.
        if (privateFolderProblem(folder).empty())
            return {placeIn(folder), {}};
    }
    // Otherwise a folder of our own in the shared temp folder. Another user may have made one of
    // that name first (to catch a second launch's links and keys): it is used only when the
    // checks show it ours and closed to everybody else.
    const char* temp = std::getenv("TMPDIR");
    const std::string base = withoutTrailingSlashes(temp && temp[0] == '/' ? temp : "/tmp");
    const std::string folder = base + "/velmora-" + std::to_string(::getuid());
    // An existing folder is accepted here only because privateFolderProblem judges it below.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {std::nullopt, "Velmora: не удалось создать личную папку " + folder + ": " +
                                  std::strerror(errno) +
                                  ". Задайте XDG_RUNTIME_DIR с папкой только для себя (права 0700)."};
    if (!create) {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT)
            return {placeIn(folder), {}}; // nobody has run here: nothing to find in it
    }
    if (const std::string problem = privateFolderProblem(folder); !problem.empty())
        return {std::nullopt, "Velmora: папка " + folder + " небезопасна (" + problem +
                                  "): её мог подложить другой пользователь. Удалите её или задайте "
                                  "XDG_RUNTIME_DIR с папкой только для себя (права 0700)."};
    return {placeIn(folder), {}};
}

// Looks for the ASCII control characters, DEL and the C1 range. Bytes 0x80 to 0x9f count only
// after 0xc2, since they are also ordinary continuation bytes: the Cyrillic "А" is 0xd0 0x90 and
// passes.
bool hasControlCharacters(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f)
            return true;
        // U+0080..U+009F in UTF-8.
        if (byte == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f)
                return true;
        }
    }
    return false;
}

// The end frame must stay last, because the reader takes nothing after it. An empty request is
// that frame alone, five bytes.
std::string encodeRequest(const InstanceRequest& request)
{
    std::string out;
    for (const auto& link : request.links)
        appendFrame(out, kLink, link);
    for (const auto command : request.commands)
        appendFrame(out, kControl, controlCommandName(command));
    // Seconds become whole milliseconds: 1.2346 is sent as "1235". Clamping first keeps the number
    // in the range that the reader accepts, so 700 seconds go out as "600000".
    if (request.launchAge)
        appendFrame(out, kLaunchAge,
                    std::to_string(std::lround(std::clamp(*request.launchAge * 1000, 0.0,
                                                          static_cast<double>(kLongestLaunchAgeMs)))));
    if (request.show)
        appendFrame(out, kShow, {});
    appendFrame(out, kEnd, {});
    return out;
}

std::string encodeAnswer(InstanceAnswer answer)
{
    std::string out;
    appendFrame(out, kAnswer, answerText(answer));
    return out;
}

// With no answer returned, `complete` tells two cases apart: false means more bytes are needed,
// true means that no further bytes can make this a known answer.
std::optional<InstanceAnswer> decodeAnswer(std::string_view bytes, bool* complete)
{
    if (complete)
        *complete = false;
    if (bytes.size() < kHeaderBytes)
        return std::nullopt;
    const std::uint32_t length = frameLength(bytes);
    if (bytes[0] != kAnswer || length > kMaxAnswerBytes) {
        if (complete)
            *complete = true; // whatever follows, it is no answer of ours
        return std::nullopt;
    }
    if (bytes.size() < kHeaderBytes + length)
        return std::nullopt;
    if (complete)
        *complete = true;
    const std::string_view text = bytes.substr(kHeaderBytes, length);
    for (const auto answer :
         {InstanceAnswer::ok, InstanceAnswer::tooLong, InstanceAnswer::brokenLink, InstanceAnswer::malformed})
        if (text == answerText(answer))
            return answer;
    return std::nullopt;
}

// Once the status has left incomplete it is final, and later bytes are ignored. Frames taken
// before a bad one remain in request_, so the request counts only when the status is complete.
InstanceRequestReader::Status InstanceRequestReader::feed(std::string_view bytes)
{
    if (status_ != Status::incomplete)
        return status_;
    // Counts every byte ever fed, including frames already taken out of pending_, so a long run of
    // small frames meets the limit too.
    total_ += bytes.size();
    if (total_ > kMaxRequestBytes)
        return status_ = Status::tooLong;
    pending_.append(bytes);
    std::size_t offset = 0;
    while (status_ == Status::incomplete && pending_.size() - offset >= kHeaderBytes) {
        const std::string_view header(pending_.data() + offset, kHeaderBytes);
        if (header[0] != kLink && header[0] != kControl && header[0] != kShow && header[0] != kLaunchAge &&
            header[0] != kEnd) {
            status_ = Status::malformed;
            break;
        }
        const std::uint32_t length = frameLength(header);
        // Refused on the header alone, without collecting a payload that could never fit.
        if (length > kMaxRequestBytes) {
            status_ = Status::tooLong;
            break;
        }
        if (pending_.size() - offset - kHeaderBytes < length)
            break;
        // take returns incomplete to mean that the frame was good and the next one may follow.
        status_ = take(header[0], pending_.substr(offset + kHeaderBytes, length));
        offset += kHeaderBytes + length;
    }
    // A frame that has only partly arrived moves to the front and waits for the next call.
    pending_.erase(0, offset);
    if (status_ != Status::incomplete)
        pending_.clear();
    return status_;
}

InstanceRequestReader::Status InstanceRequestReader::take(char kind, std::string payload)
{
    switch (kind) {
    case kLink:
        // Checked before the scheme, so a control character fails the whole request even in a link
        // that would otherwise just be dropped.
        if (hasControlCharacters(payload))
            return Status::brokenLink;
        // Links of another scheme have no business here; they are dropped, not followed.
        if (isOurLink(payload))
            request_.links.push_back(std::move(payload));
        return Status::incomplete;
    case kControl:
        if (auto command = controlCommandFromName(payload)) {
            request_.commands.push_back(*command);
            return Status::incomplete;
        }
        return Status::malformed;
    case kShow:
        request_.show = true;
        return Status::incomplete;
    case kLaunchAge: {
        long milliseconds = -1;
        const auto [end, error] =
            std::from_chars(payload.data(), payload.data() + payload.size(), milliseconds);
        // from_chars stops at the first character that is no digit, so the end must be compared as
        // well: "12x" would otherwise pass as 12. A number too large for long comes back as an
        // error.
        if (payload.empty() || error != std::errc() || end != payload.data() + payload.size() ||
            milliseconds < 0 || milliseconds > kLongestLaunchAgeMs)
            return Status::malformed;
        request_.launchAge = static_cast<double>(milliseconds) / 1000;
        return Status::incomplete;
    }
    case kEnd:
        return Status::complete;
    default:
        return Status::malformed;
    }
}

// The kernel supplies these credentials, so the peer cannot state another uid in its messages.
std::optional<unsigned> socketPeerUid(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof(credentials))
        return std::nullopt;
    return static_cast<unsigned>(credentials.uid);
}

// `timeoutMs` bounds each stage by itself (connecting, each stretch of sending without progress,
// waiting for the answer), so the whole call can take longer than that.
Delivery deliverToInstance(const std::string& socketPath, const InstanceRequest& request, int timeoutMs)
{
    const std::string message = encodeRequest(request);
    if (message.size() > kMaxRequestBytes)
        return Delivery::tooLong;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, which leaves room for the closing zero that the
    // zeroed address provides.
    if (socketPath.empty() || socketPath.size() >= sizeof(address.sun_path))
        return Delivery::notListening;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());

    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return Delivery::notListening;
    // A full backlog makes connect wait; never longer than this.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    int connected = -1;
    do
        connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (connected != 0 && errno == EINTR);
    if (connected != 0)
        return Delivery::notListening; // no socket, a dead one, or one too busy to take us yet
    // The socket's folder is ours, but a socket there could still be another user's: they get
    // nothing from us, not even the command.
    const auto peer = socketPeerUid(socket.get());
    if (!peer || *peer != ::getuid())
        return Delivery::foreignPeer;
    ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK);

    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would by default end
        // this process.
        const ssize_t written =
            ::send(socket.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs); // it is reading: keep going
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            waitFor(socket.get(), POLLOUT, deadline))
            continue;
        break; // refused in the middle (it answers why below), or no progress in time
    }

    // The answer is read even after a partial send, since an instance that refuses early may have
    // said why.
    deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string answer;
    for (;;) {
        bool complete = false;
        const auto decoded = decodeAnswer(answer, &complete);
        if (complete) {
            if (!decoded)
                return Delivery::noAnswer;
            switch (*decoded) {
            case InstanceAnswer::ok:
                // An "ok" counts only when the whole request went out.
                return sent == message.size() ? Delivery::delivered : Delivery::noAnswer;
            case InstanceAnswer::tooLong:
                return Delivery::tooLong;
            case InstanceAnswer::brokenLink:
                return Delivery::brokenLink;
            case InstanceAnswer::malformed:
                return Delivery::noAnswer;
            }
        }
        // Unlike in sending, arriving bytes do not extend this deadline.
        if (!waitFor(socket.get(), POLLIN, deadline))
            return Delivery::noAnswer;
        char buffer[256];
        const ssize_t got = ::read(socket.get(), buffer, sizeof(buffer));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return Delivery::noAnswer;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// Never waits. The lock is the flock, not the file: a file left behind by an ended process blocks
// nobody, because the kernel drops the lock with its last descriptor. An empty result covers both
// a held lock and a file that cannot be opened.
std::optional<InstanceLock> InstanceLock::tryAcquire(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::nullopt;
    int locked = -1;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return InstanceLock(fd);
}

bool InstanceLock::isHeld(const std::string& path)
{
    // Opened without O_CREAT, so asking leaves no file behind; a missing file means not held.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return false;
    // A shared lock is refused only while the instance holds its exclusive one; taking it for
    // a moment keeps nobody out for good (a launch that finds it taken tries again).
    int locked = -1;
    do
        locked = ::flock(fd.get(), LOCK_SH | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked != 0 && errno == EWOULDBLOCK;
}

// The lock and the delivery are each tried at least once, even with `waitMs` 0, as the deadline is
// checked only after them. Trying the lock again in each round lets this launch become the
// instance when the old one quits meanwhile.
LaunchOutcome claimOrHandOver(const InstancePlace& place, const InstanceRequest& request, int waitMs,
                              int answerMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    LaunchOutcome outcome;
    for (;;) {
        if (auto lock = InstanceLock::tryAcquire(place.lock)) {
            outcome.kind = LaunchOutcome::Kind::instance;
            // The caller must keep the outcome's lock for as long as it is the instance;
            // destroying it lets another launch claim the place.
            outcome.lock = std::move(*lock);
            return outcome;
        }
        // Somebody holds the lock: the instance, starting, running or quitting. Only it may
        // touch its socket; this launch only ever talks to it.
        switch (deliverToInstance(place.socket, request, answerMs)) {
        case Delivery::delivered:
            outcome.kind = LaunchOutcome::Kind::delivered;
            return outcome;
        case Delivery::tooLong:
            outcome.kind = LaunchOutcome::Kind::tooLong;
            return outcome;
        case Delivery::brokenLink:
            outcome.kind = LaunchOutcome::Kind::brokenLink;
            return outcome;
        case Delivery::foreignPeer:
            outcome.kind = LaunchOutcome::Kind::foreignPeer;
            return outcome;
        // Not tried again: the request may have arrived, and sending it twice could run its
        // commands twice.
        case Delivery::noAnswer:
            outcome.kind = LaunchOutcome::Kind::noAnswer;
            return outcome;
        case Delivery::notListening:
            break; // not listening yet (starting) or any more (quitting): look again
        }
        if (Clock::now() >= deadline) {
            outcome.kind = LaunchOutcome::Kind::noAnswer;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace velmora::linux_backend

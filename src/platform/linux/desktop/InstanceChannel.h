#pragma once

#include "platform/linux/desktop/ControlCommand.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::linux_backend {

/// Everything one Velmora per user rests on, in plain POSIX: the launcher runs it on every key
/// binding press and the application before it loads its toolkit.
///
/// The place: a folder only the user can enter (their runtime folder, or a private folder of
/// ours in the temp folder). The lock: an exclusive `flock` on a file there; its holder is the
/// running instance, and only the holder ever removes or creates the socket beside it. The
/// socket: both ends check that the other is the same user.
///
/// The socket speaks in frames: one kind byte, a 32-bit big-endian length, that many bytes. A
/// launch sends its links ('L'), a key binding its command ('C'), a plain launch a request to
/// be shown ('S', empty), and each then an end frame ('E'); the instance answers with one frame
/// ('A'). No text inside a frame can ever be read as anything but that frame.
struct InstancePlace {
    std::string folder;
    std::string socket;
    std::string lock;

    /// The place for a socket path of one's own choosing (tests): the lock file beside it
    /// ("x/velmora.socket" locks "x/velmora.lock").
    static InstancePlace forSocket(const std::string& socket);
};

/// Where the running instance lives, or why nowhere safe can be had.
struct InstancePlaceLookup {
    std::optional<InstancePlace> place;
    /// One line for the user when `place` is empty.
    std::string problem;
};

/// The user's place: `$XDG_RUNTIME_DIR` when `lstat` shows it to be a real folder owned by the
/// user with mode 0700; otherwise `velmora-<uid>` in `$TMPDIR` (or /tmp), made with mode 0700
/// when `create` and missing, and accepted only under the same checks.
InstancePlaceLookup findInstancePlace(bool create);
/// The checks above for one folder: empty when fine, else what is wrong with it.
std::string privateFolderProblem(const std::string& folder);

/// Whether a link holds a byte of the C0 controls, DEL, or a C1 control (UTF-8 encoded): such a
/// link is broken whatever else it says.
bool hasControlCharacters(std::string_view text);

/// What one peer asks of the running instance.
struct InstanceRequest {
    std::vector<std::string> links;
    std::vector<ControlCommand> commands;
    /// How long before sending the commands their launch began, in seconds (sent in whole
    /// milliseconds): a key binding's command may reach us well after its key moved.
    std::optional<double> launchAge;
    /// A launch with nothing to hand over asks the instance to show itself.
    bool show = false;

    bool operator==(const InstanceRequest&) const = default;
};

/// The instance's one-frame answer.
enum class InstanceAnswer { ok, tooLong, brokenLink, malformed };

/// The most one request may carry, frames and their headers together: room for a link of a
/// megabyte and more.
inline constexpr std::size_t kMaxRequestBytes = 2 * 1024 * 1024;

std::string encodeRequest(const InstanceRequest& request);
std::string encodeAnswer(InstanceAnswer answer);

/// Reads a request as its bytes arrive.
class InstanceRequestReader {
public:
    enum class Status {
        /// Waiting for more bytes.
        incomplete,
        /// The end frame arrived: `request()` holds it. Bytes after it are ignored.
        complete,
        /// Over `kMaxRequestBytes`.
        tooLong,
        /// A frame of an unknown kind, or an unknown command. (Links of another scheme are
        /// left out of the request, not refused.)
        malformed,
        /// A link holding control characters.
        brokenLink,
    };

    Status feed(std::string_view bytes);
    Status status() const { return status_; }
    const InstanceRequest& request() const { return request_; }

private:
    Status take(char kind, std::string payload);

    std::string pending_;
    std::size_t total_ = 0;
    Status status_ = Status::incomplete;
    InstanceRequest request_;
};

/// The answer of one answer frame, or nothing while it is incomplete or not one.
std::optional<InstanceAnswer> decodeAnswer(std::string_view bytes, bool* complete = nullptr);

/// How one hand-over went.
enum class Delivery {
    /// The instance took the request (and acted on its commands).
    delivered,
    /// Nobody listens on the socket (or there is none).
    notListening,
    /// Someone listens but did not answer in time.
    noAnswer,
    /// The request is over `kMaxRequestBytes`; it was not sent.
    tooLong,
    /// The instance refused a link holding control characters.
    brokenLink,
    /// The socket belongs to another user: nothing was sent.
    foreignPeer,
};

/// Connects to `socketPath`, checks that its peer is this user, sends `request` and waits for
/// the answer, each step within `timeoutMs`.
Delivery deliverToInstance(const std::string& socketPath, const InstanceRequest& request, int timeoutMs);

/// The user id of a connected UNIX socket's peer, or nothing when it cannot be told.
std::optional<unsigned> socketPeerUid(int fd);

/// The exclusive lock that makes its holder the one running instance. Held until destroyed
/// (or until the process ends); the descriptor is closed on exec.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /// Takes the lock if nobody holds it (never waits).
    static std::optional<InstanceLock> tryAcquire(const std::string& path);
    /// Whether somebody holds the lock now (false also when there is no lock file at all).
    static bool isHeld(const std::string& path);

    bool held() const { return fd_ >= 0; }

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

/// What a launch came to: the lock (it is to become the instance), or its request handed over.
struct LaunchOutcome {
    enum class Kind {
        /// This process holds the lock: it is the instance from now on.
        instance,
        delivered,
        tooLong,
        brokenLink,
        /// The instance holds the lock but did not take the request in time.
        noAnswer,
        /// Someone else's socket stood in the place.
        foreignPeer,
    };
    Kind kind = Kind::noAnswer;
    InstanceLock lock;
};

/// One launch's way in: takes the lock when nobody holds it, else hands `request` to the
/// holder, waiting up to `waitMs` for its socket (it may be starting, or quitting) and
/// `answerMs` for its answer. Never removes anything.
LaunchOutcome claimOrHandOver(const InstancePlace& place, const InstanceRequest& request, int waitMs = 15000,
                              int answerMs = 10000);

} // namespace velmora::linux_backend

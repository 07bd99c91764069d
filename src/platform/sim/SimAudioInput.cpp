/*
 * Plays the part of a sound input whose buffers come from the caller's thread or from an own
 * capture thread. Both ways end in deliver, which runs the tap while holding tapMutex_. mutex_
 * guards the scripted settings, the call log and the queue, and the code here releases one mutex
 * before it locks the other. A start is answered at once or parked in pendingStart_ until
 * answerStart; only an answer without an error opens delivery. The capture thread starts with the
 * first queued batch and is joined by the destructor.
 */
#include "SimAudioInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::sim {

namespace {

template <typename Sample> void put(std::vector<unsigned char>& plane, std::size_t index, Sample value)
{
    // The plane is raw bytes, so memcpy stores the sample without alignment or aliasing trouble.
    // The index counts samples, not bytes.
    std::memcpy(plane.data() + index * sizeof(Sample), &value, sizeof(Sample));
}

void putSample(std::vector<unsigned char>& plane, std::size_t index, platform::SampleFormat format,
               double value)
{
    switch (format) {
    case platform::SampleFormat::float32:
        put(plane, index, static_cast<float>(value));
        break;
    case platform::SampleFormat::int16:
        // The positive end has one step less than the negative: 1.0 scales to 32768 and is clamped
        // to 32767, while -1.0 fits as -32768 and 0.5 gives 16384.
        put(plane, index,
            static_cast<std::int16_t>(std::clamp(std::lround(value * 32768.0), -32768L, 32767L)));
        break;
    case platform::SampleFormat::int32:
        // Uses llround because long has only 32 bits on some platforms, and 1.0 scales to
        // 2147483648, one above the int32 maximum, before the clamp.
        put(plane, index,
            static_cast<std::int32_t>(
                std::clamp(std::llround(value * 2147483648.0), -2147483648LL, 2147483647LL)));
        break;
    }
}

std::size_t sampleSize(platform::SampleFormat format)
{
    return format == platform::SampleFormat::int16 ? 2 : 4;
}

} // namespace

SimAudioInput::Buffer SimAudioInput::Buffer::encode(const platform::AudioFormat& format,
                                                    const std::vector<std::vector<double>>& channels)
{
    Buffer buffer;
    buffer.format = format;
    buffer.frames = channels.empty() ? 0 : static_cast<std::uint32_t>(channels[0].size());
    const std::size_t size = sampleSize(format.sampleFormat);
    const std::size_t count = channels.size();
    if (format.interleaved) {
        // At least one byte is allocated, so the plane's data pointer is not null even for a
        // buffer without frames.
        buffer.planes.emplace_back(std::max<std::size_t>(1, buffer.frames * count * size));
        // Channels alternate within a frame: with two channels, frame 3 of channel 1 lands at
        // sample index 3 * 2 + 1 = 7.
        for (std::size_t c = 0; c < count; ++c)
            for (std::size_t i = 0; i < buffer.frames; ++i)
                putSample(buffer.planes[0], i * count + c, format.sampleFormat, channels[c][i]);
    } else {
        for (const auto& channel : channels) {
            buffer.planes.emplace_back(std::max<std::size_t>(1, buffer.frames * size));
            for (std::size_t i = 0; i < buffer.frames; ++i)
                putSample(buffer.planes.back(), i, format.sampleFormat, channel[i]);
        }
    }
    return buffer;
}

// The view borrows the plane pointers, so this Buffer must outlive it and keep its planes
// unchanged meanwhile.
platform::AudioBuffer SimAudioInput::Buffer::view() const
{
    platform::AudioBuffer view;
    view.format = format;
    view.frames = frames;
    for (const auto& plane : planes)
        view.planes.push_back(plane.data());
    return view;
}

SimAudioInput::~SimAudioInput()
{
    {
        // Setting the flag under the mutex keeps the capture thread from missing the wake-up
        // between testing its condition and going to sleep. The lock must be released before the
        // join, because captureLoop needs it to see the flag and return.
        std::lock_guard guard(mutex_);
        quit_ = true;
    }
    queueChanged_.notify_all();
    if (captureThread_.joinable())
        captureThread_.join();
}

void SimAudioInput::setInputFormat(platform::AudioFormat format)
{
    std::lock_guard guard(mutex_);
    format_ = format;
}

void SimAudioInput::setStartError(std::optional<platform::PlatformError> error)
{
    std::lock_guard guard(mutex_);
    startError_ = std::move(error);
}

// The caller must hold mutex_; locking it here again would deadlock, as it is not recursive.
void SimAudioInput::record(const char* name)
{
    calls_.emplace_back(name);
}

std::vector<platform::AudioSource> SimAudioInput::inputSources()
{
    std::lock_guard guard(mutex_);
    return sources_;
}

void SimAudioInput::setSourcesChangedHandler(std::function<void()> handler)
{
    std::lock_guard guard(mutex_);
    sourcesChanged_ = std::move(handler);
}

bool SimAudioInput::selectSource(const std::string& id)
{
    std::lock_guard guard(mutex_);
    // The id is stored even when no source matches; only the return value tells an unknown id
    // apart.
    selected_ = id;
    return id.empty() ||
           std::any_of(sources_.begin(), sources_.end(), [&](const auto& source) { return source.id == id; });
}

void SimAudioInput::setSources(std::vector<platform::AudioSource> sources)
{
    std::function<void()> handler;
    {
        std::lock_guard guard(mutex_);
        sources_ = std::move(sources);
        // Copied so the handler runs without the lock and can call inputSources, which locks
        // mutex_ itself.
        handler = sourcesChanged_;
    }
    if (handler)
        handler();
}

std::string SimAudioInput::selectedSource() const
{
    std::lock_guard guard(mutex_);
    return selected_;
}

platform::AudioFormat SimAudioInput::inputFormat()
{
    std::lock_guard guard(mutex_);
    record("inputFormat");
    return format_;
}

void SimAudioInput::installTap(std::uint32_t bufferFrames, const platform::AudioFormat& format,
                               std::function<void(const platform::AudioBuffer&)> block)
{
    {
        std::lock_guard guard(mutex_);
        record("installTap");
        tapFrames_ = bufferFrames;
        tapFormat_ = format;
    }
    {
        std::lock_guard tapGuard(tapMutex_);
        tap_.swap(block);
    }
    // `block` now holds the replaced tap, released outside the lock.
}

void SimAudioInput::removeTap()
{
    {
        std::lock_guard guard(mutex_);
        record("removeTap");
    }
    std::function<void(const platform::AudioBuffer&)> old;
    {
        std::lock_guard tapGuard(tapMutex_);
        old.swap(tap_);
    }
    // Dropped outside the lock: the block may own the last reference to its recorder.
}

void SimAudioInput::prepare()
{
    std::lock_guard guard(mutex_);
    record("prepare");
}

void SimAudioInput::start(std::function<void(std::optional<platform::PlatformError>)> completion)
{
    {
        std::lock_guard guard(mutex_);
        record("start");
        if (deferred_) {
            pendingStart_ = std::move(completion);
            return;
        }
    }
    // Reached with mutex_ released, since startError and answer each lock it.
    answer(std::move(completion), startError());
}

std::optional<platform::PlatformError> SimAudioInput::startError() const
{
    std::lock_guard guard(mutex_);
    return startError_;
}

// Opens delivery before calling the completion, so a completion that feeds a buffer at once
// already gets it through. With an error, both running flags stay as they were.
void SimAudioInput::answer(std::function<void(std::optional<platform::PlatformError>)> completion,
                           std::optional<platform::PlatformError> error)
{
    if (!error) {
        {
            std::lock_guard guard(mutex_);
            running_ = true;
        }
        std::lock_guard tapGuard(tapMutex_);
        tapRunning_ = true;
    }
    if (completion)
        completion(std::move(error));
}

void SimAudioInput::setStartDeferred(bool deferred)
{
    std::lock_guard guard(mutex_);
    deferred_ = deferred;
}

bool SimAudioInput::answerStart(std::optional<platform::PlatformError> error)
{
    std::function<void(std::optional<platform::PlatformError>)> completion;
    {
        std::lock_guard guard(mutex_);
        // Taking the completion out under the lock means a pending start is answered once at most;
        // a second call finds it empty and returns false.
        completion.swap(pendingStart_);
    }
    if (!completion)
        return false;
    answer(std::move(completion), std::move(error));
    return true;
}

void SimAudioInput::stop()
{
    {
        std::lock_guard guard(mutex_);
        record("stop");
        running_ = false;
        // Drops a parked start without calling its completion, so a later answerStart returns
        // false.
        pendingStart_ = nullptr;
        // A repeating list is emptied here because it would refill itself forever. Other queued
        // buffers stay, and the capture thread discards them while delivery is closed.
        if (repeat_) {
            queue_.clear();
            repeat_ = false;
        }
    }
    queueChanged_.notify_all();
    // Waits for a tap in progress to return, which is what lets callers rely on no callback after
    // stop.
    std::lock_guard tapGuard(tapMutex_);
    tapRunning_ = false;
}

// The tap runs with tapMutex_ held, so it must not call stop, removeTap, installTap, feed, hasTap
// or delivered on this object; each would lock the same mutex again.
bool SimAudioInput::deliver(const platform::AudioBuffer& buffer)
{
    std::lock_guard tapGuard(tapMutex_);
    if (!tap_ || !tapRunning_)
        return false;
    tap_(buffer);
    ++delivered_;
    return true;
}

bool SimAudioInput::feed(const Buffer& buffer)
{
    return deliver(buffer.view());
}

bool SimAudioInput::feed(const platform::AudioBuffer& buffer)
{
    return deliver(buffer);
}

void SimAudioInput::feedOnCaptureThread(std::vector<Buffer> buffers, bool repeat)
{
    {
        std::lock_guard guard(mutex_);
        for (auto& buffer : buffers)
            queue_.push_back(std::move(buffer));
        // A later batch without repeat does not end a repetition already going; it joins the
        // round.
        repeat_ = repeat_ || repeat;
        if (!captureThread_.joinable())
            captureThread_ = std::thread([this] { captureLoop(); });
    }
    queueChanged_.notify_all();
}

void SimAudioInput::waitUntilIdle()
{
    std::unique_lock guard(mutex_);
    // An empty queue is not enough, because the last buffer has left it while its delivery is
    // still running; busy_ covers that gap.
    queueChanged_.wait(guard, [this] { return quit_ || (queue_.empty() && !busy_); });
}

void SimAudioInput::captureLoop()
{
    std::unique_lock guard(mutex_);
    for (;;) {
        queueChanged_.wait(guard, [this] { return quit_ || !queue_.empty(); });
        if (quit_)
            return;
        Buffer buffer = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Delivery runs unlocked, so the tap can use methods guarded by mutex_ and other threads
        // can queue buffers or call stop meanwhile.
        guard.unlock();
        deliver(buffer.view());
        guard.lock();
        busy_ = false;
        // Read after delivery, so a stop during the tap keeps the buffer from returning. With A
        // and B queued, delivering A leaves B, A.
        if (repeat_)
            queue_.push_back(std::move(buffer));
        // Wakes waitUntilIdle, which shares this condition variable with the loop itself.
        queueChanged_.notify_all();
    }
}

std::vector<std::string> SimAudioInput::calls() const
{
    std::lock_guard guard(mutex_);
    return calls_;
}

bool SimAudioInput::hasTap() const
{
    std::lock_guard tapGuard(tapMutex_);
    return static_cast<bool>(tap_);
}

bool SimAudioInput::running() const
{
    std::lock_guard guard(mutex_);
    return running_;
}

std::uint32_t SimAudioInput::tapFrames() const
{
    std::lock_guard guard(mutex_);
    return tapFrames_;
}

platform::AudioFormat SimAudioInput::tapFormat() const
{
    std::lock_guard guard(mutex_);
    return tapFormat_;
}

std::size_t SimAudioInput::delivered() const
{
    std::lock_guard tapGuard(tapMutex_);
    return delivered_;
}

} // namespace velmora::sim

#pragma once

// Drives a whole dictation controller on the simulated platform: keys in, audio in, service
// answers in; everything else is read back from what the fakes recorded.

#include "app/AppDelegate.h"
#include "config/AppConfig.h"
#include "desktop/HotkeyKind.h"
#include "platform/sim/SimPlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace velmora::testing {

inline constexpr const char* kKey = "kv_abcdefghijklmnopqrstuvwxyz";
inline constexpr platform::KeyCode kEscape = platform::key::escape;
inline constexpr std::uint16_t kLetterA = 0;

class ControllerHarness : public ::testing::Test {
protected:
    sim::SimPlatform sim;
    std::shared_ptr<AppDelegate> app;

    /// A machine where everything is granted, with a key in config.json.
    AppConfig readyConfig() const
    {
        AppConfig config;
        config.apiKey = kKey;
        return config;
    }

    void grantEverything()
    {
        sim.accessibility->setTrusted(true);
        sim.microphone->setStatus(platform::MicrophoneAccess::granted);
    }

    /// Puts `text` in place as the settings file, as a user's editor would.
    void writeSettingsFile(const std::string& text)
    {
        std::filesystem::create_directories(AppConfig::folderPath(*sim.paths));
        std::ofstream(AppConfig::filePath(*sim.paths)) << text;
    }

    /// Writes `config` as the settings file, then launches the controller.
    void launch(const AppConfig& config)
    {
        ASSERT_FALSE(config.save(*sim.paths).has_value());
        launchWithFile();
    }
    void launchWithFile()
    {
        app = std::make_shared<AppDelegate>(sim.platform());
        app->applicationDidFinishLaunching();
    }
    void launchReady(const AppConfig& config)
    {
        grantEverything();
        launch(config);
    }
    void launchReady() { launchReady(readyConfig()); }
    /// Launches on a machine where the key, the trust and the microphone are as given.
    void launchWith(bool key, bool trusted, platform::MicrophoneAccess mic)
    {
        sim.accessibility->setTrusted(trusted);
        sim.microphone->setStatus(mic);
        auto config = readyConfig();
        if (!key)
            config.apiKey.clear();
        launch(config);
    }

    // ---- Time ----
    void advance(double seconds) { sim.clock->advance(seconds); }

    // ---- Keys ----
    HotkeyKind kind() const { return hotkeyKindOrDefault(app->config().hotkey); }
    void pressHotkey()
    {
        sim.keyMonitor->sendToOtherApplication(
            sim::SimKeyMonitor::flagsChanged(keyCode(kind()), flagBit(kind())));
    }
    void releaseHotkey()
    {
        sim.keyMonitor->sendToOtherApplication(sim::SimKeyMonitor::flagsChanged(keyCode(kind()), 0));
    }
    void typeKey(std::uint16_t code)
    {
        sim.keyMonitor->sendToOtherApplication(sim::SimKeyMonitor::keyDown(code));
    }

    // ---- Audio ----
    /// Feeds `seconds` of microphone audio in tap-sized buffers: a tone loud enough to count
    /// as speech, or silence.
    void speak(double seconds, bool loud = true)
    {
        const auto format = sim::SimPlatform::microphoneFormat();
        const auto total = std::size_t(seconds * format.sampleRate);
        std::size_t done = 0;
        while (done < total) {
            const std::size_t frames = std::min<std::size_t>(4096, total - done);
            std::vector<double> samples(frames);
            for (std::size_t i = 0; i < frames; ++i)
                samples[i] =
                    loud ? 0.3 * std::sin(2 * M_PI * 220 * double(done + i) / format.sampleRate) : 0.0;
            sim.audioInput->feed(sim::SimAudioInput::Buffer::encode(format, {samples}));
            done += frames;
        }
    }

    // ---- Service ----
    static platform::HttpResult recognised(const std::string& text)
    {
        return sim::SimHttpClient::status(200, nlohmann::json{{"text", text}}.dump());
    }
    /// Answers the pending batch request and lets the answer reach the main queue.
    void answerBatch(platform::HttpResult result)
    {
        ASSERT_TRUE(sim.httpClient->respond(std::move(result)));
        advance(0);
    }
    std::shared_ptr<sim::SimWebSocketTask> socket() const { return sim.webSockets->lastTask(); }
    void serviceSays(const nlohmann::json& message)
    {
        ASSERT_TRUE(socket());
        socket()->pushText(message.dump());
        advance(0);
    }

    /// Holds the hotkey while speaking for `seconds`, releases it and lets the 0.2 s tail pass.
    void holdSpeakRelease(double seconds)
    {
        pressHotkey();
        speak(seconds);
        advance(seconds);
        releaseHotkey();
        advance(0.2);
    }

    /// A complete hold-and-release dictation in batch mode answered with `text`.
    void dictateBatch(const std::string& text)
    {
        holdSpeakRelease(0.6);
        answerBatch(recognised(text));
    }

    // ---- Reading back ----
    std::string menuText() const { return sim.statusItem()->menuText(); }
    std::string icon() const { return sim.statusItem()->image; }
    std::string hudText() const { return sim.hudPanel->text(); }
    /// Paste chords posted: pairs of V down/up with the Command flag.
    std::size_t pasteChords() const
    {
        std::size_t downs = 0;
        for (const auto& event : sim.keySynth->posted())
            if (event.keyCode == platform::key::v && event.keyDown &&
                event.flags == platform::modifier::control)
                ++downs;
        return downs;
    }
};

} // namespace velmora::testing

#pragma once

#include "SimAccessibility.h"
#include "SimApplication.h"
#include "SimAudioInput.h"
#include "SimFocusedApplication.h"
#include "SimHttpClient.h"
#include "SimHudPanel.h"
#include "SimKeyMonitor.h"
#include "SimKeySynth.h"
#include "SimLoginItem.h"
#include "SimMainQueue.h"
#include "SimMicrophone.h"
#include "SimNotifier.h"
#include "SimPasteboard.h"
#include "SimPaths.h"
#include "SimSerialQueueFactory.h"
#include "SimSetupWindowHost.h"
#include "SimSound.h"
#include "SimStatusBar.h"
#include "SimWebSocketConnector.h"
#include "SimWorkspace.h"
#include "VirtualClock.h"
#include "platform/Platform.h"

#include <memory>

namespace velmora::sim {

/// Every simulated platform role on one virtual clock, each fake typed for scripting and
/// inspection. It starts as a fresh machine with one microphone (48 kHz mono float): no
/// Accessibility trust, microphone permission not yet asked, an empty pasteboard, an empty
/// application-support folder in a temporary directory, and the default wording.
class SimPlatform {
public:
    SimPlatform();
    /// Drops the work still queued on the clock, as quitting ends the run loop: sessions and
    /// timers waiting there hold queues that hold the clock, and would never be freed.
    ~SimPlatform();

    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    /// The aggregate the core is built from; it shares the fakes below.
    platform::Platform platform() const;

    /// The status item the core made last, or null.
    std::shared_ptr<SimStatusItem> statusItem() const { return statusBar->item(); }

    /// Native format of the simulated microphone.
    static platform::AudioFormat microphoneFormat();

    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<SimMainQueue> mainQueue;
    std::shared_ptr<SimSerialQueueFactory> serialQueues;
    std::shared_ptr<SimPasteboard> pasteboard;
    std::shared_ptr<SimKeySynth> keySynth;
    std::shared_ptr<SimKeyMonitor> keyMonitor;
    std::shared_ptr<SimAccessibility> accessibility;
    std::shared_ptr<SimFocusedApplication> focusedApplication;
    std::shared_ptr<SimMicrophone> microphone;
    std::shared_ptr<SimAudioInput> audioInput;
    std::shared_ptr<SimHttpClient> httpClient;
    std::shared_ptr<SimWebSocketConnector> webSockets;
    std::shared_ptr<SimStatusBar> statusBar;
    std::shared_ptr<SimHudPanel> hudPanel;
    std::shared_ptr<SimSetupWindowHost> setupWindowHost;
    std::shared_ptr<SimSound> sound;
    std::shared_ptr<SimWorkspace> workspace;
    std::shared_ptr<SimNotifier> notifier;
    std::shared_ptr<SimLoginItem> loginItem;
    std::shared_ptr<SimApplication> application;
    std::shared_ptr<SimPaths> paths;
    platform::Wording wording = simWording();

    /// The simulated desktop's own words for its keys and places, unlike the Linux ones on
    /// purpose: the scenarios show that every such text comes from the wording table.
    static platform::Wording simWording();
};

} // namespace velmora::sim

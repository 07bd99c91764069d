#pragma once

#include "Accessibility.h"
#include "Application.h"
#include "AudioInput.h"
#include "Clock.h"
#include "FocusedApplication.h"
#include "HttpClient.h"
#include "HudPanel.h"
#include "KeyMonitor.h"
#include "KeySynth.h"
#include "LoginItem.h"
#include "MainQueue.h"
#include "Microphone.h"
#include "Notifier.h"
#include "Pasteboard.h"
#include "Paths.h"
#include "SerialQueue.h"
#include "SetupWindowHost.h"
#include "Sound.h"
#include "StatusItem.h"
#include "WebSocketConnector.h"
#include "Wording.h"
#include "Workspace.h"

#include <memory>

namespace velmora::platform {

/// Every platform role the core uses, supplied by one backend (sim or linux).
struct Platform {
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<SerialQueueFactory> serialQueues;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<KeySynth> keySynth;
    std::shared_ptr<KeyMonitor> keyMonitor;
    std::shared_ptr<Accessibility> accessibility;
    /// Which application has the focus, for its paste chord; may be absent (Ctrl+V for all).
    std::shared_ptr<FocusedApplication> focusedApplication;
    std::shared_ptr<Microphone> microphone;
    std::shared_ptr<AudioInput> audioInput;
    std::shared_ptr<HttpClient> httpClient;
    std::shared_ptr<WebSocketConnector> webSockets;
    std::shared_ptr<StatusBar> statusBar;
    std::shared_ptr<HudPanel> hudPanel;
    std::shared_ptr<SetupWindowHost> setupWindowHost;
    std::shared_ptr<Sound> sound;
    std::shared_ptr<Workspace> workspace;
    /// Desktop notifications; may be absent.
    std::shared_ptr<Notifier> notifier;
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<Application> application;
    std::shared_ptr<Paths> paths;
    Wording wording;
};

} // namespace velmora::platform

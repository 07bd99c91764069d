/*
 * Builds the fakes around one virtual clock and hands them to the core as an aggregate. The
 * aggregate shares ownership of the same objects, so what a test scripts or inspects here is what
 * the core uses. The wording is copied instead, so changes to it must come before platform() is
 * called.
 */
#include "SimPlatform.h"

namespace velmora::sim {

// The constructor gives this same format to the audio input. At 48000 Hz with one channel, 10 ms
// is 480 samples.
platform::AudioFormat SimPlatform::microphoneFormat()
{
    platform::AudioFormat format;
    format.sampleRate = 48000;
    format.channels = 1;
    format.sampleFormat = platform::SampleFormat::float32;
    format.interleaved = true;
    return format;
}

// Members are built in declaration order, not in the order listed here. The clock must stay
// declared before the queues and network fakes that take it, or they would read it before it
// exists.
SimPlatform::SimPlatform()
    : clock(std::make_shared<VirtualClock>()), mainQueue(std::make_shared<SimMainQueue>(clock)),
      serialQueues(std::make_shared<SimSerialQueueFactory>(clock)),
      pasteboard(std::make_shared<SimPasteboard>()), keySynth(std::make_shared<SimKeySynth>()),
      keyMonitor(std::make_shared<SimKeyMonitor>()), accessibility(std::make_shared<SimAccessibility>()),
      focusedApplication(std::make_shared<SimFocusedApplication>()),
      microphone(std::make_shared<SimMicrophone>()),
      audioInput(std::make_shared<SimAudioInput>(microphoneFormat())),
      httpClient(std::make_shared<SimHttpClient>(clock)),
      webSockets(std::make_shared<SimWebSocketConnector>(clock)), statusBar(std::make_shared<SimStatusBar>()),
      hudPanel(std::make_shared<SimHudPanel>()), setupWindowHost(std::make_shared<SimSetupWindowHost>()),
      sound(std::make_shared<SimSound>()), workspace(std::make_shared<SimWorkspace>()),
      notifier(std::make_shared<SimNotifier>()), loginItem(std::make_shared<SimLoginItem>()),
      application(std::make_shared<SimApplication>()), paths(std::make_shared<SimPaths>())
{
}

SimPlatform::~SimPlatform()
{
    // The members are still alive in the destructor body, so dropped work releases its captures
    // while the clock and fakes exist.
    clock->discardPending();
}

platform::Platform SimPlatform::platform() const
{
    // Each call gives a separate aggregate over the same fakes, so state carries over: a login
    // item registered through one reads as registered through the next.
    platform::Platform p;
    p.mainQueue = mainQueue;
    p.serialQueues = serialQueues;
    p.clock = clock;
    p.pasteboard = pasteboard;
    p.keySynth = keySynth;
    p.keyMonitor = keyMonitor;
    p.accessibility = accessibility;
    p.focusedApplication = focusedApplication;
    p.microphone = microphone;
    p.audioInput = audioInput;
    p.httpClient = httpClient;
    p.webSockets = webSockets;
    p.statusBar = statusBar;
    p.hudPanel = hudPanel;
    p.setupWindowHost = setupWindowHost;
    p.sound = sound;
    p.workspace = workspace;
    p.notifier = notifier;
    p.loginItem = loginItem;
    p.application = application;
    p.paths = paths;
    p.wording = wording;
    return p;
}

platform::Wording SimPlatform::simWording()
{
    platform::Wording wording;
    wording.hotkeyTitles = {"Правый Option ⌥", "Fn / Globe", "Правый Command ⌘", "Правый Control ⌃"};
    // Names the same key as the first of the hotkey titles, with a lower-case initial; keep the
    // two in step.
    wording.initialSetupHotkeyTitle = "правый Option ⌥";
    wording.noMicrophoneAccess =
        "Нет доступа к микрофону: Системные настройки → Конфиденциальность → Микрофон";
    wording.noAccessibilityPaste = "Нет Универсального доступа: текст в буфере, вставьте Cmd+V";
    wording.setupFooterLater = "Окно можно закрыть: Velmora останется в строке меню.";
    wording.setupFooterDone = "Всё готово. Velmora живёт в строке меню вверху справа.";
    return wording;
}

} // namespace velmora::sim

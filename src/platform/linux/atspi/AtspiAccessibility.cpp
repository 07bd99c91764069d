#include "platform/linux/atspi/AtspiAccessibility.h"

#include "platform/linux/atspi/A11yBusStatus.h"

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

namespace velmora::linux_backend {

AtspiAccessibility::AtspiAccessibility(std::function<bool()> syntheticInputAvailable)
    : syntheticInputAvailable_(std::move(syntheticInputAvailable)),
      busStatus_(std::make_unique<A11yBusStatus>())
{
}

AtspiAccessibility::~AtspiAccessibility()
{
    if (listener_) {
        atspi_event_listener_deregister(listener_, "object:state-changed:focused", nullptr);
        atspi_event_listener_deregister(listener_, "window:activate", nullptr);
        g_object_unref(listener_);
    }
    setFocused(nullptr);
    for (AtspiAccessible* application : wokenApplications_)
        g_object_unref(application);
}

namespace {

// The search for a focused field gives up after this long, whatever the applications do. A
// browser whose tree is not cached yet answers a call per element: on a loaded machine Firefox's
// page field, a hundred elements deep, took longer than 150 ms.
constexpr auto kSearchTimeLimit = std::chrono::milliseconds(400);
// Programs remembered as asked for their web tree; the oldest is forgotten beyond this.
constexpr std::size_t kMaxWokenApplications = 32;

// Whether the element offers the text interface (known from its cached interface list).
bool hasText(AtspiAccessible* accessible)
{
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (text)
        g_object_unref(text);
    return text != nullptr;
}

void keepAccessibilityOnAcrossSessions()
{
    // The desktop starts the next session's bus from its own setting; without the schema (no
    // GNOME settings installed) the switch lasts for this session only.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema)
        return;
    if (g_settings_schema_has_key(schema, "toolkit-accessibility")) {
        GSettings* settings = g_settings_new("org.gnome.desktop.interface");
        g_settings_set_boolean(settings, "toolkit-accessibility", TRUE);
        g_settings_sync();
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
}

} // namespace

bool AtspiAccessibility::isProcessTrusted()
{
    return syntheticInputAvailable_ && syntheticInputAvailable_() && busStatus_->enabled();
}

bool AtspiAccessibility::isProcessTrustedWithPrompt()
{
    if (!busStatus_->enabled()) {
        // Toolkits publish their widgets only while the bus says it is enabled.
        busStatus_->enable();
        keepAccessibilityOnAcrossSessions();
    }
    startListening();
    return isProcessTrusted();
}

bool AtspiAccessibility::startListening()
{
    if (state_ != 0)
        return state_ == 1;
    state_ = -1;
    // Without a session bus libatspi cannot find the accessibility bus; asking anyway only
    // produces warnings.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || atspi_init() > 1)
        return false;
    atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
    listener_ = atspi_event_listener_new(&AtspiAccessibility::onFocusEvent, this, nullptr);
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener_, "object:state-changed:focused", &error)) {
        if (error)
            g_error_free(error);
        g_object_unref(listener_);
        listener_ = nullptr;
        return false;
    }
    // Chromium-based programs announce their windows' activation even while their pages are
    // unpublished: that is when they are asked for the pages' tree (see wakeWebContent).
    atspi_event_listener_register(listener_, "window:activate", nullptr);
    state_ = 1;
    return true;
}

void AtspiAccessibility::onFocusEvent(AtspiEvent* event, void* self)
{
    auto* accessibility = static_cast<AtspiAccessibility*>(self);
    if (event && event->source && event->type && std::string_view(event->type) == "window:activate") {
        if (accessibility->wakeWebContent(event->source))
            accessibility->setFocused(nullptr);
    } else if (event && event->source && event->detail1 == 1 && accessibility->wakeWebContent(event->source))
        // The page's own elements appear only now: the next query looks up the focused one.
        accessibility->setFocused(nullptr);
    else if (event && event->source && event->detail1 == 1)
        accessibility->setFocused(event->source);
    else if (event && event->source == accessibility->focused_)
        accessibility->setFocused(nullptr);
    if (event)
        g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiAccessibility::setFocused(AtspiAccessible* accessible)
{
    if (accessible)
        g_object_ref(accessible);
    if (focused_)
        g_object_unref(focused_);
    focused_ = accessible;
}

bool AtspiAccessibility::wakeWebContent(AtspiAccessible* accessible)
{
    // Chromium, and every program built on it, publishes its window but not its web pages (so no
    // caret in a page's field) until an assistive client asks one of its elements for its
    // attributes; then it builds the pages' tree, as for a screen reader, while it runs.
    AtspiAccessible* application = atspi_accessible_get_application(accessible, nullptr);
    if (!application)
        return false;
    if (std::find(wokenApplications_.begin(), wokenApplications_.end(), application) !=
        wokenApplications_.end()) {
        g_object_unref(application);
        return false;
    }
    gchar* toolkit = atspi_accessible_get_toolkit_name(application, nullptr);
    const bool chromium = toolkit && std::string_view(toolkit) == "Chromium";
    g_free(toolkit);
    if (!chromium) {
        g_object_unref(application);
        return false;
    }
    if (wokenApplications_.size() >= kMaxWokenApplications) {
        g_object_unref(wokenApplications_.front());
        wokenApplications_.erase(wokenApplications_.begin());
    }
    wokenApplications_.push_back(application);
    GError* error = nullptr;
    if (GHashTable* attributes = atspi_accessible_get_attributes(accessible, &error))
        g_hash_table_unref(attributes);
    if (error)
        g_error_free(error);
    return true;
}

AtspiAccessible* AtspiAccessibility::focusedText()
{
    if (!startListening())
        return nullptr;
    const std::optional<long> owner = focusedWindowProcess_ ? focusedWindowProcess_() : std::nullopt;
    // The last focus event may name a container rather than the field: LibreOffice announces its
    // window's root pane after the paragraph when the window is activated. One without text is
    // looked into, as is no element at all.
    if (focused_ && hasText(focused_) && inFocusedWindow(focused_, owner))
        return focused_;
    // Focus events tell only of changes: a field focused before we listened (or before the bus
    // was switched on) is looked up, and so is one a toolkit did not announce.
    if (AtspiAccessible* found = searchFocused(owner)) {
        setFocused(found);
        g_object_unref(found);
        return focused_;
    }
    return nullptr;
}

namespace {

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    const bool has = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return has;
}

std::optional<long> processOf(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(accessible, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return long(pid);
}

// Deep enough for any real widget tree; a broken one must not make the walk endless.
constexpr int kMaxDepth = 64;

} // namespace

bool AtspiAccessibility::inFocusedWindow(AtspiAccessible* accessible, std::optional<long> owner)
{
    // Only a definite answer excludes the element: a query that times out on a loaded machine
    // must not cost the user the leading space.
    if (owner) {
        const auto process = processOf(accessible);
        return !process || process == owner;
    }
    // No process to compare: the element's top-level window (the child of its application)
    // must be the active one.
    g_object_ref(accessible);
    AtspiAccessible* node = accessible;
    bool inside = true;
    for (int depth = 0; node && depth < kMaxDepth; ++depth) {
        AtspiAccessible* parent = atspi_accessible_get_parent(node, nullptr);
        if (!parent)
            break;
        GError* error = nullptr;
        const bool top = atspi_accessible_get_role(parent, &error) == ATSPI_ROLE_APPLICATION;
        const bool failed = error != nullptr;
        if (error)
            g_error_free(error);
        if (top && !failed) {
            // A window without any state told us nothing (the call failed); one that has its
            // states but not "active" is not the focused one.
            AtspiStateSet* states = atspi_accessible_get_state_set(node);
            if (states) {
                GArray* all = atspi_state_set_get_states(states);
                inside = !all || all->len == 0 || atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
                if (all)
                    g_array_free(all, TRUE);
                g_object_unref(states);
            }
        }
        if (top || failed) {
            g_object_unref(parent);
            break;
        }
        g_object_unref(node);
        node = parent;
    }
    if (node)
        g_object_unref(node);
    return inside;
}

AtspiAccessible* AtspiAccessibility::searchFocused(std::optional<long> owner)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    int budget = kMaxSearchedElements;
    const auto deadline = std::chrono::steady_clock::now() + kSearchTimeLimit;
    auto spent = [&] { return budget <= 0 || std::chrono::steady_clock::now() > deadline; };
    // Depth first through each active window. Containers carry the focused state too (Writer's
    // document panel around its paragraph, Qt 5's frames around the editor): once inside the
    // outermost focused element the walk stays there and keeps the deepest focused element with
    // text, or the deepest one at all when none has text.
    struct Step {
        AtspiAccessible* node;
        int depth;
    };
    std::vector<Step> stack;
    const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint a = 0; a < apps && !spent(); ++a) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, nullptr);
        if (!app)
            continue;
        if (owner && processOf(app) != owner) {
            g_object_unref(app);
            continue;
        }
        const gint windows = atspi_accessible_get_child_count(app, nullptr);
        for (gint w = 0; w < windows && budget-- > 0; ++w) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
            if (window && hasState(window, ATSPI_STATE_ACTIVE)) {
                // A browser that was running before us: its page can be found from the next query on.
                wakeWebContent(window);
                stack.push_back({window, 0});
            } else if (window)
                g_object_unref(window);
        }
        g_object_unref(app);
    }
    AtspiAccessible* found = nullptr;
    int foundDepth = -1;
    bool foundText = false;
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        if (spent()) {
            g_object_unref(step.node);
            continue;
        }
        --budget;
        AtspiStateSet* states = atspi_accessible_get_state_set(step.node);
        const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        // A selectable element off screen (a closed menu's item: an office suite's menus hold
        // hundreds) is not walked into. The states decide, as the role may cost a call to the
        // program; GTK 4 sets "showing" on no element inside its windows, but its fields are no
        // selectable items.
        const bool closedItem = states && !atspi_state_set_contains(states, ATSPI_STATE_SHOWING) &&
                                atspi_state_set_contains(states, ATSPI_STATE_SELECTABLE);
        if (states)
            g_object_unref(states);
        if (focused) {
            if (!found) {
                // The focus is inside this element: the rest of the window does not matter.
                for (const Step& other : stack)
                    g_object_unref(other.node);
                stack.clear();
            }
            const bool text = hasText(step.node);
            if (!found || (text && !foundText) || (text == foundText && step.depth > foundDepth)) {
                if (found)
                    g_object_unref(found);
                found = static_cast<AtspiAccessible*>(g_object_ref(step.node));
                foundDepth = step.depth;
                foundText = text;
            }
        }
        if (!closedItem && step.depth < kMaxDepth) {
            const gint children = atspi_accessible_get_child_count(step.node, nullptr);
            for (gint c = children - 1; c >= 0 && !spent(); --c)
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(step.node, c, nullptr))
                    stack.push_back({child, step.depth + 1});
        }
        g_object_unref(step.node);
    }
    g_object_unref(desktop);
    return found;
}

bool AtspiAccessibility::focusedIsTerminal()
{
    AtspiAccessible* accessible = focusedText();
    if (!accessible)
        return false;
    g_object_ref(accessible);
    bool terminal = false;
    // A terminal widget is usually focused itself; a few wrap it in a scrolled pane or two.
    for (int depth = 0; accessible && depth < 3 && !terminal; ++depth) {
        GError* error = nullptr;
        terminal = atspi_accessible_get_role(accessible, &error) == ATSPI_ROLE_TERMINAL;
        if (error) {
            g_error_free(error);
            break;
        }
        AtspiAccessible* parent = terminal ? nullptr : atspi_accessible_get_parent(accessible, nullptr);
        g_object_unref(accessible);
        accessible = parent;
    }
    if (accessible)
        g_object_unref(accessible);
    return terminal;
}

std::optional<platform::TextRange> AtspiAccessibility::focusedSelectedTextRange()
{
    AtspiAccessible* accessible = focusedText();
    if (!accessible)
        return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (!text)
        return std::nullopt;
    std::optional<platform::TextRange> result;
    GError* error = nullptr;
    const gint selections = atspi_text_get_n_selections(text, &error);
    if (!error && selections > 0) {
        if (AtspiRange* range = atspi_text_get_selection(text, 0, &error)) {
            result = platform::TextRange{range->start_offset, range->end_offset - range->start_offset};
            g_free(range);
        }
    } else if (!error) {
        const gint caret = atspi_text_get_caret_offset(text, &error);
        if (!error && caret >= 0)
            result = platform::TextRange{caret, 0};
    }
    if (error) {
        // Mostly a time-out: the application is busy or gone. Forget it rather than wait again.
        setFocused(nullptr);
        g_error_free(error);
        result.reset();
    }
    g_object_unref(text);
    return result;
}

std::optional<std::string> AtspiAccessibility::focusedStringForRange(platform::TextRange range)
{
    AtspiAccessible* accessible = focusedText();
    if (!accessible || range.location < 0 || range.length < 0)
        return std::nullopt;
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    gchar* chars = atspi_text_get_text(text, static_cast<gint>(range.location),
                                       static_cast<gint>(range.location + range.length), &error);
    g_object_unref(text);
    std::optional<std::string> result;
    if (!error && chars)
        result = std::string(chars);
    if (error)
        g_error_free(error);
    g_free(chars);
    return result;
}

} // namespace velmora::linux_backend

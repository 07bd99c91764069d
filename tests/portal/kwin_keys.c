/* Presses and releases keys in KWin as a real keyboard would, through KWin's fake-input protocol
 * (KWin accepts it from any client when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1).
 * A key held here stays held for as long as the test wants: the program stays connected and
 * takes one command a line on stdin, answering each once KWin has taken it:
 *   press <evdev code>   ->  "pressed <code>"
 *   release <evdev code> ->  "released <code>"
 * It prints "ready" once bound, and exits 1 with a reason when KWin offers no fake input. */

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The first version with keyboard_key. */
#define KEYS_VERSION 4u

static struct org_kde_kwin_fake_input* fakeInput;
static uint32_t offeredVersion;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0 || version < KEYS_VERSION)
        return;
    offeredVersion = version;
    fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, KEYS_VERSION);
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwin_keys: no Wayland display to connect to\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    if (wl_display_roundtrip(display) < 0 || !fakeInput) {
        fprintf(stderr, "kwin_keys: the compositor offers no org_kde_kwin_fake_input of version %u\n",
                KEYS_VERSION);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "velmora tests", "presses the dictation shortcut");
    if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "kwin_keys: the compositor refused fake input\n");
        return 1;
    }
    printf("ready %u\n", offeredVersion);
    fflush(stdout);

    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        char command[16];
        unsigned code = 0;
        if (sscanf(line, "%15s %u", command, &code) != 2) {
            fprintf(stderr, "kwin_keys: not a command: %s", line);
            continue;
        }
        const int press = strcmp(command, "press") == 0;
        if (!press && strcmp(command, "release") != 0) {
            fprintf(stderr, "kwin_keys: unknown command %s\n", command);
            continue;
        }
        org_kde_kwin_fake_input_keyboard_key(
            fakeInput, code, press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "kwin_keys: the connection to the compositor broke\n");
            return 1;
        }
        printf("%s %u\n", press ? "pressed" : "released", code);
        fflush(stdout);
    }
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}

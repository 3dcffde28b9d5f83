/* Test-only. Makes a headless GNOME Shell usable by the end-to-end tests and tells them what
 * the shell did: which window has focus, which asked for attention, which notices it posted.
 * Each event is a JSON line appended to the file named by TESK_GNOME_EVENTS. The tests drive
 * the session through org.gnome.Shell.Eval, calling the methods of `global.teskTest`. */
'use strict';

const { Clutter, Gio, GLib } = imports.gi;
const Main = imports.ui.main;
const MessageTray = imports.ui.messageTray;

class TestSession {
    constructor() {
        this._signals = [];
        this._events = Gio.File.new_for_path(GLib.getenv('TESK_GNOME_EVENTS'));
    }

    enable() {
        // Eval and screenshots answer only in unsafe mode, which 43 has no flag for. Setting it
        // posts a notice of its own; no test is about that one.
        global.context.unsafe_mode = true;
        for (const source of Main.messageTray.getSources()) {
            if (source instanceof MessageTray.SystemNotificationSource)
                source.destroy();
        }

        // Headless mutter has no input devices, and without a keyboard no client gets
        // keyboard focus: the seat gets a virtual one of each.
        const seat = Clutter.get_default_backend().get_default_seat();
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);

        this._connect(global.display, 'notify::focus-window', () => this._report({
            event: 'focus', ...describe(global.display.focus_window),
        }));
        for (const signal of ['window-demands-attention', 'window-marked-urgent']) {
            this._connect(global.display, signal, (_display, window) => this._report({
                event: 'attention', signal, ...describe(window),
            }));
        }
        this._connect(Main.messageTray, 'source-added', (_tray, source) => {
            source.connect('notification-show', (_source, notification) => {
                this._report({
                    event: 'notice', source: source.title, title: notification.title,
                    body: notification.bannerBodyText,
                });
                // The shell's own notices about this session (a privileged user, no screen
                // lock) would queue in front of the ones under test: gone once reported.
                if (source instanceof MessageTray.SystemNotificationSource)
                    GLib.idle_add(GLib.PRIORITY_DEFAULT, () => notification.destroy());
            });
        });

        // GNOME starts in the overview; the tests want the desktop.
        const ready = () => {
            Main.overview.hide();
            this._report({ event: 'ready' });
        };
        if (Main.layoutManager._startingUp)
            this._connect(Main.layoutManager, 'startup-complete', ready);
        else
            ready();
        global.teskTest = this;
    }

    disable() {
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
        this._keyboard = this._pointer = null;
        delete global.teskTest;
    }

    _connect(object, signal, handler) {
        this._signals.push([object, object.connect(signal, handler)]);
    }

    _report(event) {
        const stream = this._events.append_to(Gio.FileCreateFlags.NONE, null);
        stream.write_all(`${JSON.stringify(event)}\n`, null);
        stream.close(null);
    }

    // What the tests call through Eval.

    windows() {
        return global.get_window_actors().map(actor => describe(actor.meta_window));
    }

    focus() {
        return describe(global.display.focus_window);
    }

    // A real click of the virtual pointer at a point of the stage. Returns at once; the
    // events are handled in the shell's main loop.
    click(x, y, button = Clutter.BUTTON_PRIMARY) {
        this.pointTo(x, y);
        return this.press(button);
    }

    pointTo(x, y) {
        this._pointer.notify_absolute_motion(GLib.get_monotonic_time(), x, y);
        return [x, y];
    }

    press(button = Clutter.BUTTON_PRIMARY) {
        const time = GLib.get_monotonic_time();
        this._pointer.notify_button(time, button, Clutter.ButtonState.PRESSED);
        this._pointer.notify_button(time + 1000, button, Clutter.ButtonState.RELEASED);
        return true;
    }

    // Points at the window where no other window's frame overlaps it, below its title bar: a
    // click there reaches it whatever the stacking order the compositor has got round to. The
    // pointer comes from a corner no window covers, so that the window sees it enter.
    pointToWindow(wmClass) {
        const windows = global.display.list_all_windows();
        const window = windows.find(w => w.get_wm_class() === wmClass);
        if (!window)
            throw new Error(`no window of class ${wmClass}`);
        const rect = window.get_frame_rect();
        const others = windows.filter(w => w !== window && w.showing_on_its_workspace())
            .map(w => w.get_frame_rect());
        const covered = (x, y) => others.some(o =>
            x >= o.x && x < o.x + o.width && y >= o.y && y < o.y + o.height);
        for (let y = rect.y + rect.height / 2; y < rect.y + rect.height - 10; y += 20) {
            for (let x = rect.x + 10; x < rect.x + rect.width - 10; x += 20) {
                if (!covered(x, y)) {
                    const [width, height] = global.display.get_size();
                    this.pointTo(width - 1, height - 1);
                    return this.pointTo(x, y);
                }
            }
        }
        throw new Error(`every point of ${wmClass} is under another window`);
    }

    // The AppIndicator extension's icon of the item whose Id is `id`, as the panel shows it.
    _indicator(id) {
        return Object.values(Main.panel.statusArea).find(button =>
            button?._indicator?.id === id);
    }

    // Where the item stands: null while the panel has no icon for it. `settled` once the
    // extension has finished setting the item up, which is when it drops an item it cannot
    // use; `visible` once the icon shows.
    indicator(id) {
        const button = this._indicator(id);
        return button ? state(button) : null;
    }

    // Every icon of items whose Id is `id`, a closing copy's included.
    indicators(id) {
        return Object.values(Main.panel.statusArea).filter(button =>
            button?._indicator?.id === id).map(state);
    }

    clickActor(actor, button) {
        return this.click(...centre(actor), button);
    }

    // Opens the item's menu as a secondary click does.
    openIndicatorMenu(id) {
        return this.clickActor(this._indicator(id), Clutter.BUTTON_SECONDARY);
    }

    // The labels of the open menu's items, once the menu is open and laid out.
    indicatorMenu(id) {
        const menu = this._indicator(id).menu;
        if (!menu.isOpen)
            return null;
        return menu._getMenuItems().filter(item => item.label && item.is_mapped())
            .map(item => item.label.text);
    }

    _menuItem(id, label) {
        return this._indicator(id).menu._getMenuItems().find(i => i.label?.text === label);
    }

    // The pointer goes onto the item; the item is `active` (highlighted) once the shell has
    // handled the move and the item takes a click.
    pointToIndicatorMenuItem(id, label) {
        return this.pointTo(...centre(this._menuItem(id, label)));
    }

    indicatorMenuItemActive(id, label) {
        const item = this._menuItem(id, label);
        if (item.active && !item._teskReported) {
            item._teskReported = true;
            item.connect('activate', () => this._report({ event: 'menu-item', label }));
        }
        return item.active;
    }

    // Clicks the banner on screen whose title is `title`, as a user would.
    clickBanner(title) {
        const banner = Main.messageTray._banner;
        if (!banner || banner.notification.title !== title ||
            Main.messageTray._notificationState !== MessageTray.State.SHOWN)
            return null;
        return this.clickActor(banner);
    }
}

function state(button) {
    const indicator = button._indicator;
    return {
        ready: Boolean(indicator.isReady),
        settled: indicator._commandLine !== undefined,
        visible: button.visible && button.is_mapped(),
        busName: indicator.busName,
    };
}

function centre(actor) {
    const [x, y] = actor.get_transformed_position();
    const [width, height] = actor.get_transformed_size();
    return [x + width / 2, y + height / 2];
}

function describe(window) {
    if (!window)
        return { window: null };
    const rect = window.get_frame_rect();
    return {
        frame: [rect.x, rect.y, rect.width, rect.height],
        window: window.get_id(), wmClass: window.get_wm_class(), title: window.get_title(),
        pid: window.get_pid(), focused: window.has_focus(), demandsAttention: window.demands_attention,
    };
}

function init() {
    return new TestSession();
}

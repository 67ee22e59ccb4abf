// The places where the parts of the player that are still being built plug into the main
// window: one interface per feature. PlayerServices owns at most one object per feature; while
// a feature is absent its accessor returns null and the window goes on without it. Each
// function names the moment the window calls it. Main thread.
#pragma once

#include <QString>

namespace vorn {

// The tray icon with its menu, hint and balloons.
class TrayFeature {
public:
    virtual ~TrayFeature() = default;
    // Start-up, before anything else: whether balloons may be shown on this desktop.
    virtual void checkBalloonSupport() = 0;
    // Show Tray Icon or Minimize To Tray was loaded or changed.
    virtual void applyOptions() = 0;
    // The desktop offers a tray; without one the window is never hidden into it.
    virtual bool available() const = 0;
    // Close To Tray turned a close request into hiding the window: the icon must be shown.
    virtual void showIcon() = 0;
    // The tray menu's entry naming the playing title was clicked.
    virtual void activateNowPlayingItem() = 0;
    // The close sequence: the icon goes away.
    virtual void remove() = 0;
    // The window was minimised / restored from minimised.
    virtual void windowMinimized() = 0;
    virtual void windowRestored() = 0;
};

// The system-wide hotkeys.
class HotkeyFeature {
public:
    virtual ~HotkeyFeature() = default;
    // Start-up and the Global Hotkeys option: grab the stored keys when on, release them when off.
    virtual void setEnabled(bool on) = 0;
    // The close sequence.
    virtual void releaseAll() = 0;
};

// Track submission to Last.fm (and every Audioscrobbler 1.2 server) and to ListenBrainz.
class ScrobblerFeature {
public:
    virtual ~ScrobblerFeature() = default;
    // Start-up: the unsent submissions kept from the last run.
    virtual void loadQueue() = 0;
    // End of the settings pass at start-up.
    virtual void startHandshake() = 0;
    // The Last.fm option.
    virtual void setEnabled(bool on) = 0;
    // The ListenBrainz option.
    virtual void setListenBrainzEnabled(bool on) = 0;
};

// The playing title published for other programs (the Now Playing file).
class NowPlayingFeature {
public:
    virtual ~NowPlayingFeature() = default;
    // End of start-up: publish the title when something already plays or is opening.
    virtual void publishIfPlaying() = 0;
    // The Now Playing option.
    virtual void setEnabled(bool on) = 0;
    // The close sequence: the published title is cleared.
    virtual void clear() = 0;
};

// Colour themes and the Theme submenu.
class ThemeFeature {
public:
    virtual ~ThemeFeature() = default;
    // First step of the settings pass: the stored theme is applied to the window.
    virtual void applyStoredTheme() = 0;
    // The settings pass: the submenu lists the theme files, the current one checked.
    virtual void fillMenu() = 0;
};

// The window that shows a file's tags.
class TagWindowFeature {
public:
    virtual ~TagWindowFeature() = default;
    // The popup menu opened with a selected entry: the file the window would show.
    virtual void setPath(const QString& path) = 0;
    virtual void show() = 0;
};

// The window that finds entries of the playlist. Only one is open at a time, whoever asks.
class SearchWindowFeature {
public:
    virtual ~SearchWindowFeature() = default;
    // Shows the window modally and returns when it closes; false at once, with nothing new
    // shown, when a search window is open already.
    virtual bool show() = 0;
    virtual bool isOpen() const = 0;
};

// Recording a playing radio stream to a file.
class RecordingFeature {
public:
    virtual ~RecordingFeature() = default;
    virtual bool recording() const = 0;
    // The Record item: starts a recording of the playing stream.
    virtual void start() = 0;
};

// The file types the desktop opens with the player.
class FileAssociationFeature {
public:
    virtual ~FileAssociationFeature() = default;
    // One type's item (objectName) was toggled, or Select All (all = true).
    virtual void apply(const QString& item, bool on, bool all) = 0;
};

} // namespace vorn
